"""The archive index: --make-index, and t/x with member operands reading only the stretches
the members need, locally and from a local HTTP server that answers ranges (or not)."""
import bz2
import gzip
import io
import os
import random
import re
import shutil
import subprocess
import tarfile

import pytest

from conftest import run_tar
from loopback import TEST_HOSTS, enter_private_network, has_private_hosts
from ranged_files import range_server, ranged_bytes
from tarenv import on_windows
from tls_server import make_pki

# Small spans, so that a small archive has several gzip checkpoints and zstd frames.
SPAN = 65536
ENV = {"TINYTAR_INDEX_SPAN": str(SPAN)}
FAR = "tree/d2/f29"  # near the archive's end
NEAR = "tree/d0/f1"  # near its start


def tree_bytes():
    """A plain tar of about 1.5 MiB: text that compresses, bytes that do not, a directory
    of files per folder, a name given twice."""
    rng = random.Random(27)
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        def add(name, data, mtime=1_700_000_000):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = mtime
            tar.addfile(info, io.BytesIO(data))
        for d in range(3):
            info = tarfile.TarInfo(f"tree/d{d}")
            info.type = tarfile.DIRTYPE
            info.mode = 0o755
            tar.addfile(info)
            for i in range(30):
                if i % 3 == 0:
                    data = rng.randbytes(rng.randint(0, 30000))
                else:
                    data = (b"line %d of %d\n" % (i, d)) * rng.randint(1, 3000)
                add(f"tree/d{d}/f{i}", data)
        add("tree/twice", b"first\n")
        add("tree/d1/long-" + "n" * 150, b"a long name\n")
        add("tree/twice", b"second\n", mtime=1_700_000_100)
    return out.getvalue()


def zstd_frames(data, pieces):
    """`data` as `pieces` zstd frames one after another."""
    step = len(data) // pieces + 1
    return b"".join(subprocess.run(["zstd", "-q", "-c"], input=data[i:i + step],
                                   capture_output=True, check=True).stdout
                    for i in range(0, len(data), step))


def compressed(kind, data):
    if kind == "tar":
        return data
    if kind == "tar.gz":
        return gzip.compress(data, 6, mtime=0)
    if kind == "members.tar.gz":  # gzip members one after another, as --seekable writes
        step = 200_000
        return b"".join(gzip.compress(data[i:i + step], 6, mtime=0)
                        for i in range(0, len(data), step))
    if kind == "tar.bz2":
        return bz2.compress(data)
    tool = {"tar.xz": "xz", "tar.zst": "zstd"}[kind]
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is not installed")
    if kind == "tar.xz":
        return subprocess.run(["xz", "-T1", "--block-size=100KiB", "-c"], input=data,
                              capture_output=True, check=True).stdout
    return zstd_frames(data, 6)


@pytest.fixture(scope="module")
def plain():
    return tree_bytes()


# The archives' modification time, and the same as an HTTP date.
MTIME = 1_700_000_000
HTTP_MTIME = "Tue, 14 Nov 2023 22:13:20 GMT"


def make(tmp_path, kind, plain):
    path = tmp_path / f"a.{kind}"
    path.write_bytes(compressed(kind, plain))
    os.utime(path, (MTIME, MTIME))
    res = run_tar("--make-index", "-f", str(path), env=ENV)
    assert (res.rc, res.err) == (0, b"")
    return path


def index_head(text):
    """The head of an index of the current version: its lines through "end"."""
    match = re.match(rb"tinytar-index 2\nhead (\d+)\n", text)
    assert match, text[:40]
    head = text[:int(match[1])]
    assert head.endswith(b"\nend\n")
    return head


def index_lines(path, key):
    return [line for line in index_head(path.read_bytes()).split(b"\n")
            if line.startswith(key + b" ")]


def window_places(text):
    """Each checkpoint's (out, place of its window in the file, length) of an index's text."""
    head = index_head(text)
    places = []
    for line in head.split(b"\n"):
        if line.startswith(b"checkpoint "):
            out, _, _, at, length = (int(w) for w in line.split()[1:])
            places.append((out, len(head) + at, length))
    return places


def as_version_1(text):
    """An index of the current version written as version 1 wrote it: no head line, each
    window after its checkpoint line."""
    head = index_head(text)
    lines = []
    for line in head.split(b"\n")[:-1]:
        if line.startswith(b"head "):
            continue
        if line == b"tinytar-index 2":
            line = b"tinytar-index 1"
        if line.startswith(b"checkpoint "):
            out, into, bits, at, length = line.split()[1:]
            lines.append(b"checkpoint %s %s %s %s" % (out, into, bits, length))
            if int(length):
                start = len(head) + int(at)
                lines.append(text[start:start + int(length)])
            continue
        lines.append(line)
    return b"\n".join(lines) + b"\n"


DEBUG = {"TINYTAR_INDEX_DEBUG": "1"}


def bytes_read(err):
    """The archive's bytes an indexed run read, as it says with TINYTAR_INDEX_DEBUG set."""
    return int(re.search(rb"tar: index: (\d+) bytes of the archive read\n", err).group(1))


def without_index(path, *args, cwd=None):
    hidden = path.with_name(path.name + ".index")
    moved = hidden.with_name(hidden.name + ".away")
    hidden.rename(moved)
    try:
        return run_tar(*args, cwd=cwd)
    finally:
        moved.rename(hidden)


# Checkpoints beyond the start each format gives for this archive.
CHECKPOINTS = {"tar": 0, "tar.gz": 3, "members.tar.gz": 5, "tar.xz": 3, "tar.zst": 3,
               "tar.bz2": 0}


@pytest.mark.parametrize("kind", list(CHECKPOINTS))
def test_index_of_each_compression_lists_and_extracts_as_a_whole_read(tmp_path, kind, plain):
    path = make(tmp_path, kind, plain)
    text = path.with_name(path.name + ".index").read_bytes()
    assert index_head(text).startswith(b"tinytar-index 2\n")
    assert len(index_lines(path.with_name(path.name + ".index"), b"entry")) == 96
    assert len(index_lines(path.with_name(path.name + ".index"), b"checkpoint")) - 1 >= \
        CHECKPOINTS[kind]

    for args in (["tvf", str(path), FAR, NEAR, "--totals"],
                 ["tf", str(path), "tree/d1"],
                 ["xOf", str(path), FAR],
                 ["xOf", str(path), "--occurrence=2", "tree/twice"],
                 ["tf", str(path), "tree/nothing", NEAR]):
        used = run_tar(*args)
        whole = without_index(path, *args)
        assert (used.rc, used.out) == (whole.rc, whole.out), args
        assert re.sub(rb"Total bytes read.*", b"", used.err) == \
            re.sub(rb"Total bytes read.*", b"", whole.err), args

    # Without checkpoints past the start, decoding stops after the last member needed.
    measured = run_tar("xOf", str(path), FAR, NEAR, env=DEBUG)
    assert measured.rc == 0
    if CHECKPOINTS[kind] > 0 or kind == "tar":
        assert bytes_read(measured.err) * 3 < len(path.read_bytes()), kind
    else:
        assert bytes_read(measured.err) <= len(path.read_bytes())

    for where, use in (("with", True), ("without", False)):
        (tmp_path / where).mkdir()
        args = ["xf", str(path), FAR, "tree/d0"]
        res = run_tar(*args, cwd=tmp_path / where) if use else \
            without_index(path, *args, cwd=tmp_path / where)
        assert (res.rc, res.err) == (0, b"")
    listing = {p.relative_to(tmp_path / "with"): p.read_bytes()
               for p in (tmp_path / "with").rglob("*") if p.is_file()}
    assert listing == {p.relative_to(tmp_path / "without"): p.read_bytes()
                       for p in (tmp_path / "without").rglob("*") if p.is_file()}
    assert len(listing) == 31


def test_stale_or_foreign_index_falls_back_to_the_whole_read(tmp_path, plain):
    path = make(tmp_path, "tar.gz", plain)
    index = path.with_name(path.name + ".index")
    expected = without_index(path, "xOf", str(path), FAR).out
    os.utime(path, (1_600_000_000, 1_600_000_000))
    res = run_tar("xOf", str(path), FAR)
    assert (res.rc, res.out) == (0, expected)
    assert res.err == (f"tar: {index}: the index does not match the archive (its size or time "
                       "differs); reading the whole archive\n").encode()

    index.write_bytes(b"tinytar-index 3\nend\n")
    res = run_tar("xOf", str(path), FAR)
    assert (res.rc, res.out) == (0, expected)
    assert res.err == f"tar: {index}: not an archive index of this program; reading the " \
                      f"whole archive\n".encode()

    res = run_tar("xOf", str(path), FAR, f"--index={tmp_path}/none.index")
    assert (res.rc, res.out) == (0, expected)
    assert res.err == f"tar: {tmp_path}/none.index: cannot read the index; reading the " \
                      f"whole archive\n".encode()


def test_index_named_with_index_option(tmp_path, plain):
    path = tmp_path / "a.tar.gz"
    path.write_bytes(compressed("tar.gz", plain))
    other = tmp_path / "elsewhere.idx"
    assert run_tar("--make-index", "-f", str(path), f"--index={other}", env=ENV).rc == 0
    assert not path.with_name("a.tar.gz.index").exists()
    res = run_tar("tvf", str(path), FAR, f"--index={other}", env=DEBUG)
    assert res.rc == 0 and bytes_read(res.err) < len(path.read_bytes()) // 3


@pytest.mark.parametrize("args, message", [
    (["--make-index", "-f", "-"], b"tar: --make-index needs an archive named with -f"),
    (["--make-index", "-f", "a.tar", "x"], b"tar: --make-index takes no member operands\n"),
])
def test_make_index_refusals(tmp_path, args, message):
    res = run_tar(*args, cwd=tmp_path)
    assert res.rc == 1 and res.err.startswith(message)


# ---- remote ------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def private_network():
    reason = enter_private_network(TEST_HOSTS)
    if reason:
        pytest.skip(f"not run outside a private network namespace: {reason}")


@pytest.mark.parametrize("kind", ["tar", "tar.gz", "members.tar.gz", "tar.xz", "tar.zst"])
def test_remote_index_reads_ranges_only(tmp_path, kind, plain, private_network):
    path = make(tmp_path, kind, plain)
    index = path.with_name(path.name + ".index").read_bytes()
    archive = path.read_bytes()
    files = {f"/a.{kind}": archive, f"/a.{kind}.index": index}
    expected = run_tar("xOf", str(path), FAR, NEAR).out
    # The index made from a local copy: the server's Last-Modified gives the same time.
    with range_server(files, modified={f"/a.{kind}": HTTP_MTIME}) as server:
        res = run_tar("xOf", f"http://archive.test/a.{kind}", FAR, NEAR)
        requests = list(server.requests)
    assert (res.rc, res.err, res.out) == (0, b"", expected)
    # A small index comes whole with the first range asked for.
    assert [r for r in requests if r[0].endswith(".index")] == \
        [(f"/a.{kind}.index", "bytes=0-524287")]
    assert (f"/a.{kind}", "bytes=0-0") in requests
    asked, count = ranged_bytes(requests, f"/a.{kind}")
    # Stretches less than 256 KiB of compressed bytes apart are fetched in one.
    assert count >= 2 and asked < len(archive) // 2
    assert not [r for r in requests if r[0] == f"/a.{kind}" and r[1] is None]


def test_remote_server_without_ranges_is_streamed(tmp_path, plain, private_network):
    path = make(tmp_path, "tar.gz", plain)
    files = {"/a.tar.gz": path.read_bytes(),
             "/a.tar.gz.index": path.with_name("a.tar.gz.index").read_bytes()}
    expected = run_tar("xOf", str(path), FAR).out
    with range_server(files, ranges=False, modified={"/a.tar.gz": HTTP_MTIME}):
        res = run_tar("xOf", "http://archive.test/a.tar.gz", FAR)
    assert (res.rc, res.out) == (0, expected)
    assert res.err == b"tar: archive.test: the server takes no range requests; reading the " \
                      b"whole archive\n"


def test_remote_index_of_a_changed_file_is_refused(tmp_path, plain, private_network):
    path = make(tmp_path, "tar", plain)
    files = {"/a.tar": path.read_bytes(), "/a.tar.index": path.with_name("a.tar.index").read_bytes()}
    expected = run_tar("xOf", str(path), FAR).out
    with range_server(files, etags={"/a.tar": '"v1"'}) as server:
        # An index made from the server has its ETag; then the file changes.
        made = run_tar("--make-index", "-f", "http://archive.test/a.tar", cwd=tmp_path)
        assert (made.rc, made.err) == (0, b"")
        server.files["/a.tar.index"] = (tmp_path / "a.tar.index").read_bytes()
        used = run_tar("xOf", "http://archive.test/a.tar", FAR, env=DEBUG)
        server.etags["/a.tar"] = '"v2"'
        stale = run_tar("xOf", "http://archive.test/a.tar", FAR)
    assert b'etag "v1"\n' in (tmp_path / "a.tar.index").read_bytes()
    assert (used.rc, used.out) == (0, expected)
    assert bytes_read(used.err) < len(plain) // 3
    assert (stale.rc, stale.out) == (0, expected)
    assert stale.err == b"tar: http://archive.test/a.tar.index: the index does not match the " \
                        b"archive (its size or time differs); reading the whole archive\n"


def test_index_made_from_a_url_finds_the_xz_blocks(tmp_path, plain, private_network):
    local = make(tmp_path, "tar.xz", plain)
    (tmp_path / "remote").mkdir()
    with range_server({"/a.tar.xz": local.read_bytes()}) as server:
        res = run_tar("--make-index", "-f", "http://archive.test/a.tar.xz", cwd=tmp_path / "remote",
                      env=ENV)
        requests = list(server.requests)
    assert (res.rc, res.err) == (0, b"")
    made = tmp_path / "remote" / "a.tar.xz.index"
    assert index_lines(made, b"checkpoint") == index_lines(
        local.with_name("a.tar.xz.index"), b"checkpoint")
    assert len(index_lines(made, b"checkpoint")) > 3
    # The blocks come from the stream's index at the end, asked for by ranges.
    assert ranged_bytes(requests, "/a.tar.xz")[1] >= 3


@pytest.mark.parametrize("option", ["-R", "-i"])
def test_options_of_the_whole_archive_read_it_whole(tmp_path, plain, option):
    path = make(tmp_path, "tar", plain)
    used = run_tar("tf", str(path), option, FAR, env=DEBUG)
    whole = without_index(path, "tf", str(path), option, FAR)
    assert (used.rc, used.out, used.err) == (whole.rc, whole.out, whole.err)


@pytest.mark.parametrize("index_body", [None, b"<html>no such page</html>\n" * 1000])
def test_remote_archive_without_an_index_is_read_whole_quietly(tmp_path, plain, index_body,
                                                               private_network):
    path = tmp_path / "a.tar"
    path.write_bytes(plain)
    files = {"/a.tar": plain}
    if index_body is not None:
        files["/a.tar.index"] = index_body  # a server's page for any path
    with range_server(files) as server:
        res = run_tar("xOf", "http://archive.test/a.tar", FAR)
        requests = list(server.requests)
    assert (res.rc, res.err) == (0, b"")
    assert res.out == run_tar("xOf", str(path), FAR).out
    # The archive was probed while its index was asked for, then read whole once.
    assert [r for r in requests if r[0] == "/a.tar" and r[1] != "bytes=0-0"] == \
        [("/a.tar", None)]


def test_remote_index_over_https(tmp_path, plain, private_network):
    if on_windows():
        pytest.skip("WinHTTP asks for no ranges")
    if not has_private_hosts() or shutil.which("openssl") is None:
        pytest.skip("no hosts file of the test's own, or no openssl for certificates")
    pki = make_pki(str(tmp_path / "pki"))
    path = make(tmp_path, "tar.gz", plain)
    files = {"/a.tar.gz": path.read_bytes(),
             "/a.tar.gz.index": path.with_name("a.tar.gz.index").read_bytes()}
    expected = run_tar("xOf", str(path), FAR).out
    with range_server(files, port=443, tls=pki.server_context(),
                      modified={"/a.tar.gz": HTTP_MTIME}) as server:
        res = run_tar("xOf", "https://archive.test/a.tar.gz", FAR,
                      env={"SSL_CERT_FILE": pki.ca, **DEBUG})
        requests = list(server.requests)
    assert (res.rc, res.out) == (0, expected)
    # What the program counts is what it asked for by ranges, less the first byte's probe.
    assert bytes_read(res.err) == ranged_bytes(requests, "/a.tar.gz")[0] - 1
    assert bytes_read(res.err) < len(files["/a.tar.gz"]) // 3


def test_ranges_that_fail_end_the_run_with_a_message(tmp_path, plain, private_network):
    path = make(tmp_path, "tar", plain)
    files = {"/a.tar": plain, "/a.tar.index": path.with_name("a.tar.index").read_bytes()}
    with range_server(files, modified={"/a.tar": HTTP_MTIME}, refuse_ranges_after_probe=True):
        res = run_tar("xOf", "http://archive.test/a.tar", FAR, NEAR, timeout=60)
    assert res.rc != 0
    assert b"tar: archive.test: the server did not send the range asked for\n" in res.err


# ---- reading the index in parts ------------------------------------------------------------

LAST = "big/f47"


@pytest.fixture(scope="module")
def big_gz():
    """A .tar.gz of random files (about 4 MiB) whose index, with a checkpoint every 64 KiB
    of windows that do not compress, is far larger than the first read of one."""
    rng = random.Random(28)
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for i in range(48):
            data = rng.randbytes(80_000)
            info = tarfile.TarInfo(f"big/f{i}")
            info.size = len(data)
            info.mtime = MTIME
            tar.addfile(info, io.BytesIO(data))
    return gzip.compress(out.getvalue(), 1, mtime=0)


def make_big(tmp_path, big_gz):
    path = tmp_path / "big.tar.gz"
    path.write_bytes(big_gz)
    os.utime(path, (MTIME, MTIME))
    res = run_tar("--make-index", "-f", str(path), env=ENV)
    assert (res.rc, res.err) == (0, b"")
    index = path.with_name("big.tar.gz.index").read_bytes()
    assert len(index) > 3 * 524288
    return path, index


def window_of(index, name):
    """The place and length in the file of the window an indexed read of `name` starts from."""
    entry = [line for line in index_head(index).split(b"\n")
             if line.startswith(b"entry ") and line.endswith(b" " + name.encode())]
    header = int(entry[0].split()[1])
    _, place, length = [p for p in window_places(index) if p[0] <= header][-1]
    assert length > 0
    return place, length


def test_large_index_reads_its_head_and_one_window(tmp_path, big_gz, private_network):
    path, index = make_big(tmp_path, big_gz)
    expected = without_index(path, "xOf", str(path), LAST)
    assert expected.rc == 0 and len(expected.out) == 80_000
    local = run_tar("xOf", str(path), LAST, env=DEBUG)
    assert (local.rc, local.out) == (0, expected.out)
    assert bytes_read(local.err) < len(big_gz) // 10

    place, length = window_of(index, LAST)
    assert place > 524288  # beyond the first read
    files = {"/big.tar.gz": big_gz, "/big.tar.gz.index": index}
    with range_server(files, modified={"/big.tar.gz": HTTP_MTIME}) as server:
        res = run_tar("xOf", "http://archive.test/big.tar.gz", LAST, env=DEBUG)
        requests = list(server.requests)
    assert (res.rc, res.out) == (0, expected.out)
    assert sorted(r for r in requests if r[0].endswith(".index")) == sorted([
        ("/big.tar.gz.index", "bytes=0-524287"),
        ("/big.tar.gz.index", f"bytes={place}-{place + length - 1}")])
    assert ranged_bytes(requests, "/big.tar.gz")[0] < len(big_gz) // 10


def test_index_of_version_1_is_still_read_and_refused_when_stale(tmp_path, big_gz,
                                                                 private_network):
    path, index = make_big(tmp_path, big_gz)
    old = as_version_1(index)
    assert old.startswith(b"tinytar-index 1\nsize ")
    path.with_name("big.tar.gz.index").write_bytes(old)
    expected = without_index(path, "xOf", str(path), LAST).out
    local = run_tar("xOf", str(path), LAST, env=DEBUG)
    assert (local.rc, local.out) == (0, expected)
    assert bytes_read(local.err) < len(big_gz) // 10

    files = {"/big.tar.gz": big_gz, "/big.tar.gz.index": old}
    with range_server(files, modified={"/big.tar.gz": HTTP_MTIME}) as server:
        res = run_tar("xOf", "http://archive.test/big.tar.gz", LAST)
        requests = list(server.requests)
    assert (res.rc, res.err, res.out) == (0, b"", expected)
    # An old index is read whole: its first part, then the rest.
    assert [r for r in requests if r[0].endswith(".index")] == [
        ("/big.tar.gz.index", "bytes=0-524287"),
        ("/big.tar.gz.index", f"bytes=524288-{len(old) - 1}")]

    os.utime(path, (MTIME + 1, MTIME + 1))
    stale = run_tar("xOf", str(path), LAST)
    assert (stale.rc, stale.out) == (0, expected)
    assert stale.err == (f"tar: {path}.index: the index does not match the archive (its size "
                         "or time differs); reading the whole archive\n").encode()


@pytest.mark.parametrize("damage", ["head", "window"])
def test_damaged_index_of_the_current_version_is_refused(tmp_path, big_gz, damage):
    path, index = make_big(tmp_path, big_gz)
    expected = without_index(path, "xOf", str(path), LAST).out
    if damage == "head":  # a head that says another length
        text = re.sub(rb"^(tinytar-index 2\nhead )(\d+)", lambda m: m[1] + b"%d" % (int(m[2]) + 1),
                      index)
        message = b"not an archive index of this program"
    else:  # the windows cut off
        text = index[:window_of(index, LAST)[0]]
        message = b"not an archive index of this program"
    path.with_name("big.tar.gz.index").write_bytes(text)
    res = run_tar("xOf", str(path), LAST)
    assert (res.rc, res.out) == (0, expected)
    assert res.err == b"tar: %s.index: %s; reading the whole archive\n" % (
        str(path).encode(), message)


# ---- the seek table of a seekable zstd archive ----------------------------------------------


def seek_table_length(data):
    """The length of the seek table's frame at the end of a seekable .tar.zst."""
    frames = int.from_bytes(data[-9:-5], "little")
    return 8 + frames * (12 if data[-5] & 0x80 else 8) + 9


@pytest.mark.parametrize("damage", [None, "stripped", "sizes"])
def test_seekable_zstd_index_takes_the_frames_from_the_seek_table(tmp_path, plain, damage,
                                                                  private_network):
    if shutil.which("zstd") is None:
        pytest.skip("zstd is not installed")
    (tmp_path / "plain.tar").write_bytes(plain)
    (tmp_path / "src").mkdir()
    assert run_tar("xf", str(tmp_path / "plain.tar"), cwd=tmp_path / "src").rc == 0
    made = run_tar("cf", "s.tar.zst", "--zstd", f"--seekable={SPAN}", "-C", "src", "tree",
                   cwd=tmp_path)
    assert (made.rc, made.err) == (0, b"")
    data = (tmp_path / "s.tar.zst").read_bytes()
    table = seek_table_length(data)
    if damage == "stripped":
        data = data[:-table]
    elif damage == "sizes":  # the first frame's compressed size: the frames no longer add up
        at = len(data) - table + 8
        data = data[:at] + (int.from_bytes(data[at:at + 4], "little") + 1).to_bytes(
            4, "little") + data[at + 4:]
    # Frames found by decoding, for comparison.
    (tmp_path / "found.tar.zst").write_bytes(data[:-table] if damage is None else data)
    assert run_tar("--make-index", "-f", str(tmp_path / "found.tar.zst"), env=ENV).rc == 0
    found = index_lines(tmp_path / "found.tar.zst.index", b"checkpoint")
    assert len(found) > 5

    with range_server({"/s.tar.zst": data}) as server:
        res = run_tar("--make-index", "-f", "http://archive.test/s.tar.zst", cwd=tmp_path,
                      env=ENV)
        requests = list(server.requests)
    assert (res.rc, res.err) == (0, b"")
    assert index_lines(tmp_path / "s.tar.zst.index", b"checkpoint") == found
    # The table is read by ranges from the end: its footer, then the whole frame.
    footer = ("/s.tar.zst", f"bytes={len(data) - 9}-{len(data) - 1}")
    whole_table = ("/s.tar.zst", f"bytes={len(data) - table}-{len(data) - 1}")
    assert footer in requests
    assert (whole_table in requests) == (damage != "stripped")
    index = (tmp_path / "s.tar.zst.index").read_bytes()
    with range_server({"/s.tar.zst": data, "/s.tar.zst.index": index}):
        used = run_tar("xOf", "http://archive.test/s.tar.zst", FAR, env=DEBUG)
    assert (used.rc, used.out) == (0, run_tar("xOf", str(tmp_path / "plain.tar"), FAR).out)
    assert bytes_read(used.err) < len(data) // 3


def test_remote_index_with_a_long_head_asks_for_the_rest_of_it(tmp_path, private_network):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for i in range(6000):
            info = tarfile.TarInfo(f"many/{'n' * 90}{i:05d}")
            info.mtime = MTIME
            tar.addfile(info, io.BytesIO(b""))
        info = tarfile.TarInfo("many/last")
        info.size = 5
        tar.addfile(info, io.BytesIO(b"last\n"))
    path = tmp_path / "many.tar"
    path.write_bytes(out.getvalue())
    assert run_tar("--make-index", "-f", str(path)).rc == 0
    index = path.with_name("many.tar.index").read_bytes()
    head = len(index_head(index))
    assert head > 524288
    files = {"/many.tar": out.getvalue(), "/many.tar.index": index}
    with range_server(files, etags={"/many.tar": '"m"'}) as server:
        made = run_tar("--make-index", "-f", "http://archive.test/many.tar", cwd=tmp_path)
        assert made.rc == 0
        remote_index = (tmp_path / "many.tar.index").read_bytes()
        head = len(index_head(remote_index))
        server.files["/many.tar.index"] = remote_index
        server.requests.clear()
        res = run_tar("xOf", "http://archive.test/many.tar", "many/last")
        requests = list(server.requests)
    assert (res.rc, res.err, res.out) == (0, b"", b"last\n")
    assert [r for r in requests if r[0].endswith(".index")] == [
        ("/many.tar.index", "bytes=0-524287"), ("/many.tar.index", f"bytes=524288-{head - 1}")]
