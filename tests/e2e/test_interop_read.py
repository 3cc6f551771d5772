"""Archives written by other tar programs (GNU tar, bsdtar, busybox tar, Python's tarfile),
built at test time from one source tree, listed and extracted."""
import os
import random
import re
import subprocess
import tarfile
import time

import pytest

T0 = 1142328413
PRE_POSIX = b"tar: warning: pre-POSIX tar file!\n"

# Capabilities a writer must have for an entry: "split" a path of 101 to 256 bytes that
# fits prefix and name, "long" a last component of more than 100 bytes, "deep" a path of
# more than 256 bytes, "longlink" a symbolic link target of more than 100 bytes.
ALL = {"split", "long", "deep", "longlink"}


def source_entries():
    """(kind, name, payload, needs): D directory, F file, S symbolic link, H hard link."""
    rnd = random.Random(2006)

    def blob(n):
        return bytes(rnd.randrange(256) for _ in range(n))

    split_dir = "top/" + "s" * 90
    deep1 = "top/" + "p" * 100
    deep2 = deep1 + "/" + "q" * 100
    return [
        ("D", "top", None, set()),
        ("F", "top/a.txt", b"hello\n", set()),
        ("F", "top/empty.txt", b"", set()),
        ("D", "top/emptydir", None, set()),
        ("D", "top/sub", None, set()),
        ("F", "top/sub/f511", blob(511), set()),
        ("F", "top/sub/f512", blob(512), set()),
        ("F", "top/sub/f513", blob(513), set()),
        ("F", "top/sub/f1025", blob(1025), set()),
        ("F", "top/grüße € 日本.txt", "grüße\n".encode(), set()),
        ("D", split_dir, None, set()),
        ("F", split_dir + "/" + "n" * 90, b"a name split into prefix and name\n", {"split"}),
        ("F", "top/" + "L" * 150, b"a long last component\n", {"long"}),
        ("D", deep1, None, {"deep"}),
        ("D", deep2, None, {"deep"}),
        ("F", deep2 + "/" + "r" * 60, b"a path of more than 256 bytes\n", {"deep"}),
        ("S", "top/link", "a.txt", set()),
        ("S", "top/longlink", "t" * 150, {"longlink"}),
        ("H", "top/hard", "top/a.txt", set()),
    ]


def build_tree(root, caps):
    chosen = [e for e in source_entries() if e[3] <= caps]
    for kind, name, payload, _ in chosen:
        path = os.path.join(root, name)
        if kind == "D":
            os.mkdir(path)
        elif kind == "F":
            with open(path, "wb") as f:
                f.write(payload)
        elif kind == "S":
            os.symlink(payload, path)
        else:
            os.link(os.path.join(root, payload), path)
    for i, (kind, name, _, _) in enumerate(chosen):
        if kind != "H":
            os.utime(os.path.join(root, name), (T0 + 1000 * i,) * 2, follow_symlinks=False)
    return [(k, n, p, T0 + 1000 * i) for i, (k, n, p, _) in enumerate(chosen)]


def gnu(fmt):
    return lambda src, out, names: ["tar", f"--format={fmt}", "--no-recursion", "-cf", out,
                                    "-C", src, *names]


def bsd(fmt):
    opts = [f"--format={fmt}"] if fmt else []
    return lambda src, out, names: ["bsdtar", *opts, "-n", "-cf", out, "-C", src, *names]


def busybox(src, out, names):
    return ["busybox", "tar", "--no-recursion", "-cf", out, "-C", src, *names]


def python(fmt):
    def write(src, out, names):
        with tarfile.open(out, "w", format=fmt) as t:
            for name in names:
                t.add(os.path.join(src, name), arcname=name, recursive=False)
    return write


# id: (command or function, capabilities, pax extended headers, pre-POSIX magic)
WRITERS = {
    "gnu-gnu": (gnu("gnu"), ALL, False, False),
    "gnu-ustar": (gnu("ustar"), {"split"}, False, False),
    "gnu-posix": (gnu("posix"), {"split", "long", "longlink"}, True, False),
    "gnu-v7": (gnu("v7"), set(), False, True),
    "bsdtar-default": (bsd(None), ALL, True, False),
    "bsdtar-pax": (bsd("pax"), ALL, True, False),
    "bsdtar-ustar": (bsd("ustar"), {"split"}, False, False),
    "bsdtar-gnutar": (bsd("gnutar"), ALL, False, False),
    "bsdtar-v7": (bsd("v7"), set(), False, True),
    "busybox": (busybox, ALL, False, False),
    "python-ustar": (python(tarfile.USTAR_FORMAT), {"split"}, False, False),
    "python-gnu": (python(tarfile.GNU_FORMAT), ALL, False, False),
    "python-pax": (python(tarfile.PAX_FORMAT), {"split", "long", "longlink"}, True, False),
}


def make_archive(tmp_path, writer, dot=False):
    make, caps, pax, pre_posix = WRITERS[writer]
    src = tmp_path / "src"
    src.mkdir()
    entries = build_tree(src, caps)
    names = [n for _, n, _, _ in entries]
    if dot:
        names = ["."] + ["./" + n for n in names]
        entries = [(k, "./" + n, p, t) for k, n, p, t in entries]
    out = str(tmp_path / "peer.tar")
    command = make(str(src), out, names)
    if command is not None:
        subprocess.run(command, check=True, capture_output=True)
    return out, entries, pax, pre_posix


def kind_letter(kind):
    return {"D": "d", "F": "-", "S": "l", "H": "-"}[kind]


LINE = re.compile(rb"^(.)[-rwxs]{9} \S+ +(\S+) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (.*)$")


CASES = [pytest.param(w, False, id=w) for w in WRITERS] + [
    pytest.param("gnu-gnu", True, id="gnu-gnu-dot"),
    pytest.param("gnu-ustar", True, id="gnu-ustar-dot"),
]


@pytest.mark.parametrize("writer,dot", CASES)
def test_list(tar, tmp_path, writer, dot):
    # Extended headers are read, not listed: every entry is listed once, by its whole name.
    archive, entries, pax, pre_posix = make_archive(tmp_path, writer, dot)
    r = tar("tvf", archive)
    assert (r.rc, r.err) == (0, PRE_POSIX if pre_posix else b"")
    lines = [LINE.match(line) for line in r.out.splitlines()]
    assert all(lines), r.out
    listed = [(m.group(1), m.group(2), m.group(3), m.group(4)) for m in lines]
    if dot:
        assert listed[0][0] == b"d" and listed[0][3] == b"./"
        listed = listed[1:]
    assert len(listed) == len(entries)
    for (letter, size, when, name), (kind, path, payload, mtime) in zip(listed, entries):
        assert letter.decode() == kind_letter(kind), path
        if kind == "S":
            assert name == b"%s -> %s" % (path.encode(), payload.encode())
        elif kind == "H":
            assert name == b"%s link to %s" % (path.encode(), (("./" if dot else "") + payload).encode())
        else:
            assert name.rstrip(b"/") == path.encode()
        if kind == "F":
            assert int(size) == len(payload)
        if kind != "H":
            assert when.decode() == time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(mtime)), path
        if kind in "DS":
            assert size == b"0"


@pytest.mark.parametrize("writer,dot", CASES)
def test_extract(tar, tmp_path, writer, dot):
    archive, entries, pax, pre_posix = make_archive(tmp_path, writer, dot)
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", archive, cwd=out)
    assert (r.rc, r.out) == (0, b"")
    assert r.err == (PRE_POSIX if pre_posix else b"")

    made = set()
    for dirpath, dirnames, filenames in os.walk(out):
        for d in dirnames:
            made.add(os.path.relpath(os.path.join(dirpath, d), out) + "/")
        for f in filenames:
            made.add(os.path.relpath(os.path.join(dirpath, f), out))
    expected = set()
    for kind, name, payload, mtime in entries:
        name = os.path.normpath(name)
        path = out / name
        st = os.lstat(path)
        expected.add(name + "/" if kind == "D" else name)
        if kind == "F":
            assert path.read_bytes() == payload, name
        elif kind == "D":
            assert path.is_dir(), name
        elif kind == "S":
            assert os.readlink(path) == payload, name
        else:
            assert st.st_ino == os.lstat(out / payload).st_ino, name
        if kind != "H":
            # Directory times survive the files made inside them.
            assert st.st_mtime == mtime, name
    assert made == expected


def test_gnu_negative_time_and_large_ids(tar, tmp_path):
    # GNU tar writes what octal cannot hold in base-256.
    src = tmp_path / "src"
    src.mkdir()
    (src / "old").write_bytes(b"from 1960\n")
    os.utime(src / "old", (-315619200,) * 2)
    archive = tmp_path / "a.tar"
    subprocess.run(["tar", "--format=gnu", "--numeric-owner", "--owner=3000000",
                    "--group=4000000", "-cf", str(archive), "-C", str(src), "old"], check=True)
    block = archive.read_bytes()[:512]
    assert (block[108], block[116], block[136]) == (0x80, 0x80, 0xff)
    r = tar("tvf", str(archive))
    assert (r.rc, r.err) == (0, b"")
    assert r.out == b"-rw-r--r-- 3000000/4000000    10 1960-01-01 00:00:00 old\n"
    out = tmp_path / "out"
    out.mkdir()
    r = tar("xf", str(archive), cwd=out)
    assert (r.rc, r.err) == (0, b"")
    assert (out / "old").read_bytes() == b"from 1960\n"
    assert os.stat(out / "old").st_mtime == -315619200
