#!/usr/bin/env bash
# Builds the Debian package from the release preset, installs it with apt-get, runs the
# installed tinytar on a small archive, checks that man finds its page, then removes the
# package and checks that none of its files is left. Runs as root (it installs a package);
# a tinytar that is installed already is left alone and the test refuses to run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

fail() {
    echo "package-test: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root, to install and remove the package"
export DEBIAN_FRONTEND=noninteractive
# Waits for another apt or dpkg run to end instead of failing at once.
apt=(apt-get -o DPkg::Lock::Timeout=600)
package_status() { dpkg-query -W -f='${Status}' tinytar 2>/dev/null || true; }
case "$(package_status)" in
    *"ok installed"* | *config-files*) fail "tinytar is installed already; remove it first" ;;
esac

# The manual page is dated by the last commit, so that two builds of one commit agree.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse HEAD >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi

echo "=== build and package (release preset) ==="
cmake --preset release -DTAR_INSTALL_AS_TAR=OFF
cmake --build --preset release -j 4
rm -f build/release/tinytar_*.deb
cpack --preset release
debs=(build/release/tinytar_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=$root/${debs[0]}
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
# The program links libc only; it loads the codec libraries (and libcurl) by their names when
# first needed, so the package names them itself: ISA-L's where the build inflates with it.
linked=$(ldd build/release/tar | grep -v -E 'linux-vdso|ld-linux|libc\.so' || true)
[ -z "$linked" ] || fail "the program links more than libc: $linked"
packages=(libc6 zlib1g libbz2-1.0 liblzma5 libzstd1 libcurl4)
isal=$(sed -n 's/^ISAL_LIBRARY:FILEPATH=//p' build/release/CMakeCache.txt)
backend=$(sed -n 's/^TAR_INFLATE_BACKEND:STRING=//p' build/release/CMakeCache.txt)
if [ -n "$isal" ] && [[ "$isal" != *NOTFOUND ]] && [ "$backend" != zlib ]; then
    packages+=(libisal2)
fi
for lib in "${packages[@]}"; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends ($depends) does not name $lib"
done
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "section is not utils"

work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" -eq 1 ]; then
        echo "package-test: removing the package after a failure" >&2
        "${apt[@]}" remove -y -qq tinytar >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "=== install ==="
# A copy that apt's unprivileged fetcher can read, wherever the work tree lies.
chmod 755 "$work"
cp "$deb" "$work/"
chmod 644 "$work/$(basename "$deb")"
"${apt[@]}" install -y --no-install-recommends "$work/$(basename "$deb")"
installed=1
hash -r
[ "$(command -v tinytar)" = /usr/bin/tinytar ] || fail "tinytar is not /usr/bin/tinytar"
dpkg-query -L tinytar > "$work/files"

echo "=== run the installed tinytar ==="
mkdir -p "$work/src/tree/sub/deeper" "$work/out" "$work/out-gz" "$work/out-peer"
cd "$work/src"
printf 'hello\n' > tree/a.txt
: > tree/empty
head -c 100000 /dev/urandom > tree/sub/random.bin
long=tree/sub/deeper/$(printf 'n%.0s' {1..120}).txt  # a name that needs a long-name record
printf 'long\n' > "$long"
tinytar cf ../t.tar tree
tinytar tf ../t.tar | sort > ../listed
# The directory operand has an entry of its own; directories are listed with their '/'.
find tree \( -type d -printf '%p/\n' \) -o -print | sort > ../expected
diff -u ../expected ../listed || fail "the listing differs from the tree"
tinytar xf ../t.tar -C ../out
diff -r tree ../out/tree || fail "the extracted tree differs"
gzip -c ../t.tar > ../t.tar.gz
tinytar xzf ../t.tar.gz -C ../out-gz
diff -r tree ../out-gz/tree || fail "the tree extracted from the gzip archive differs"
# Each codec library is found by the name the installed program loads it by.
for letters in czf cjf cJf; do
    tinytar "$letters" "../t.$letters" tree || fail "tinytar $letters fails"
    rm -rf ../out-codec && mkdir ../out-codec
    tinytar xf "../t.$letters" -C ../out-codec || fail "the archive of $letters is not read"
    diff -r tree ../out-codec/tree || fail "the tree extracted from the $letters archive differs"
done
tinytar cf ../t.zst --zstd tree || fail "tinytar --zstd fails"
zstd -q -t ../t.zst || fail "the zstd archive does not test"
tar -xf ../t.tar -C ../out-peer
diff -r tree ../out-peer/tree || fail "the system's tar reads the archive differently"
cd "$root"

echo "=== manual page ==="
page=$(man -w tinytar) || fail "man -w tinytar finds no page"
[ "$page" = /usr/share/man/man1/tinytar.1.gz ] || fail "man -w tinytar gives $page"
MANWIDTH=80 LC_ALL=C man --warnings tinytar > "$work/page.txt" 2> "$work/page.err"
[ ! -s "$work/page.err" ] || fail "man warns: $(cat "$work/page.err")"
grep -q "EXIT STATUS" "$work/page.txt" || fail "the page does not render"

echo "=== remove ==="
"${apt[@]}" remove -y tinytar
installed=0
case "$(package_status)" in
    *"ok installed"* | *config-files*) fail "tinytar is still known to dpkg: $(package_status)" ;;
esac
while read -r file; do
    [ "$file" = /. ] && continue
    if [ -L "$file" ] || { [ -e "$file" ] && [ ! -d "$file" ]; }; then
        fail "$file is left after the removal"
    fi
    # A directory may stay only while another package still owns it.
    if [ -d "$file" ] && ! dpkg-query -S "$file" >/dev/null 2>&1; then
        fail "the directory $file is left after the removal"
    fi
done < "$work/files"
hash -r
! command -v tinytar >/dev/null || fail "tinytar is still on the PATH"
! man -w tinytar >/dev/null 2>&1 || fail "man still finds a tinytar page"

echo "package-test: passed in $((SECONDS - started)) s"
