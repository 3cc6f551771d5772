#!/usr/bin/env bash
# Writes the seed inputs of every fuzz target below OUT (default build/fuzz-corpus/seeds):
# real archives of a small tree made by GNU tar, bsdtar, busybox tar and Python's tarfile,
# their gzip and zlib copies, and the header blocks cut out of them. Peers that are not
# installed are left out with a note. Usage: fuzz/make_corpus.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/fuzz-corpus/seeds}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archives="$work/archives"
mkdir -p "$archives"

# The tree: every kind the archivers write, sizes around the block boundaries, a long name
# and a long link target (GNU records, pax headers), numbers that need base-256.
tree="$work/tree"
mkdir -p "$tree/d/sub" "$tree/empty-dir"
: > "$tree/d/empty"
printf x > "$tree/d/one"
head -c 511 /dev/zero | tr '\0' a > "$tree/d/b511"
head -c 513 /dev/zero | tr '\0' b > "$tree/d/sub/b513"
head -c 1025 /dev/zero | tr '\0' c > "$tree/d/sub/b1025"
long=$(printf 'n%.0s' $(seq 1 120))
printf long > "$tree/d/$long"
ln -s "d/one" "$tree/link"
ln -s "$(printf 't%.0s' $(seq 1 130))" "$tree/long-link"
ln "$tree/d/one" "$tree/hard"
mkfifo "$tree/fifo"
printf old > "$tree/old"
touch -d '1960-01-01 00:00:00 UTC' "$tree/old"
# A file with holes, for the sparse formats.
printf head > "$tree/d/holes"
printf tail | dd of="$tree/d/holes" bs=1 seek=40000 conv=notrunc 2> /dev/null
truncate -s 50000 "$tree/d/holes"
printf big-ids > "$tree/big-ids"
chown 3000000:3000000 "$tree/big-ids" 2>/dev/null || true
# ustar and v7 cannot hold the long names: a tree without them.
short="$work/short"
mkdir -p "$short/d"
cp -a "$tree/d/one" "$tree/d/b511" "$tree/d/empty" "$short/d/"
ln -s one "$short/d/link"
mkdir -p "$short/dir"

note() { echo "make_corpus: $*" >&2; }

(
    cd "$tree"
    if command -v tar > /dev/null && tar --version 2> /dev/null | grep -q GNU; then
        for format in gnu oldgnu posix; do
            tar -b 1 --format=$format -cf "$archives/gnutar-$format.tar" . 2> /dev/null || true
        done
        (cd "$short" && for format in ustar v7; do
            tar -b 1 --format=$format -cf "$archives/gnutar-$format.tar" . 2> /dev/null || true
        done)
        tar -b 1 --format=gnu -cf "$archives/gnutar-sparse.tar" --sparse d 2> /dev/null || true
        for version in 0.0 0.1 1.0; do
            tar -b 1 --format=pax --sparse --sparse-version=$version \
                -cf "$archives/gnutar-sparse-$version.tar" d 2> /dev/null || true
        done
    else
        note "no GNU tar"
    fi
    if command -v bsdtar > /dev/null; then
        for format in pax gnutar; do
            bsdtar -b 1 --format $format -cf "$archives/bsdtar-$format.tar" . 2> /dev/null || true
        done
        (cd "$short" && for format in ustar v7tar; do
            bsdtar -b 1 --format $format -cf "$archives/bsdtar-$format.tar" . 2> /dev/null || true
        done)
    else
        note "no bsdtar"
    fi
    if command -v busybox > /dev/null; then
        busybox tar -cf "$archives/busybox.tar" d link old 2> /dev/null || true
    else
        note "no busybox"
    fi
)

/usr/bin/python3 - "$tree" "$archives" "$out" << 'EOF'
import gzip, hashlib, io, os, sys, tarfile, zlib

tree, archives, out = sys.argv[1:]
for name, fmt in (("gnu", tarfile.GNU_FORMAT), ("ustar", tarfile.USTAR_FORMAT),
                  ("pax", tarfile.PAX_FORMAT)):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as tf:
        for root, dirs, files in os.walk(tree):
            dirs.sort()
            for entry in sorted(dirs + files):
                path = os.path.join(root, entry)
                arcname = os.path.relpath(path, tree)
                try:
                    tf.add(path, arcname, recursive=False)
                except ValueError:
                    pass  # a name the format cannot hold
    with open(os.path.join(archives, f"tarfile-{name}.tar"), "wb") as f:
        f.write(buf.getvalue())

# Keep each seed small; libFuzzer's mutations start from many small inputs best.
LIMIT = 64 * 1024
tars = {}
for name in sorted(os.listdir(archives)):
    with open(os.path.join(archives, name), "rb") as f:
        data = f.read()
    if 0 < len(data) <= LIMIT:
        tars[name] = data

def put(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

def headers(data):
    """Every block with an octal mode field: the headers, long-name and pax records."""
    for off in range(0, len(data) - 511, 512):
        block = data[off:off + 512]
        if block[0] and all(c in b" 01234567\0" for c in block[100:107]):
            yield off, block

for name, data in tars.items():
    base = name[:-4]
    put("list", name, data)
    put("inflate_listing", name, data)
    put("extract", name, data)
    gz = gzip.compress(data, mtime=0)
    put("list_inflate", base + ".tar.gz", gz)
    put("list_inflate", base + ".tar.z", zlib.compress(data))
    put("extract", base + ".tar.gz", gz)
    put("inflate_chunks", base + ".gz", b"\x05" + gz)
    put("inflate_chunks", base + ".z", b"\x22" + zlib.compress(data, 9))
    seen = set()
    for off, block in headers(data):
        digest = hashlib.sha1(block).hexdigest()[:12]
        if digest in seen:
            continue
        seen.add(digest)
        put("header_fields", f"{base}-{off}", block)
        # A long name read before the header: the record's text follows the block.
        put("path_assembly", f"{base}-{off}", block)
        if block[156:157] in (b"L", b"K"):
            put("path_assembly", f"{base}-{off}-carried", data[off + 512:off + 1024] + data[off + 1024:off + 1536])

# Two members, and a stream cut short, for the inflating paths.
first = next(iter(tars.values()), b"")
if first:
    half = len(first) // 2
    put("list_inflate", "two-members.tar.gz", gzip.compress(first[:half], mtime=0) +
        gzip.compress(first[half:], mtime=0))
    put("list_inflate", "cut.tar.gz", gzip.compress(first, mtime=0)[:-100])
    put("inflate_chunks", "two-members", b"\x01" + gzip.compress(first[:700], mtime=0) +
        gzip.compress(first[700:], mtime=0))
EOF
for target in "$out"/*; do
    echo "make_corpus: $(basename "$target"): $(find "$target" -type f | wc -l) seeds"
done
