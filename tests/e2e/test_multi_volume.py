"""Multi-volume archives (M, -L, several -f) in GNU tar's format: written here and read by
GNU tar, written by GNU tar and read here, and the volumes that do not suffice."""
import os

import pytest

from update_peer import gnu

LONG = "n" * 150


def make_files(root, sizes):
    names = []
    for name, size in sizes:
        (root / name).write_bytes(os.urandom(size))
        names.append(name)
    return names


# (files and sizes, volume size in KiB): splits inside data, on an entry's boundary, inside
# a long name's entry, and a volume size that is no whole record.
CASES = {
    "inside data": ([("s", 6), ("big", 30000), ("mid", 3000)], "20"),
    "on a boundary": ([("a", 9728), ("b", 100)], "10"),
    "long name": ([("s", 6), (LONG, 25000), ("t", 10)], "20"),
    "odd size": ([("a", 5000), ("b", 7000)], "3"),
}


def volume_args(names):
    """The options that name the volumes after the first, for GNU tar and the program alike."""
    args = []
    for name in names[1:]:
        args += ["-f", name]
    return args


@pytest.mark.parametrize("case", CASES.keys())
def test_written_here_read_by_gnu_tar(tar, tmp_path, case):
    sizes, length = CASES[case]
    names = make_files(tmp_path, sizes)
    volumes = [f"v{i}.tar" for i in range(1, 13)]
    r = tar("cMf", volumes[0], *volume_args(volumes), "-L", length, *names, cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    used = [v for v in volumes if (tmp_path / v).exists()]
    assert len(used) > 1
    assert all(os.path.getsize(tmp_path / v) == int(length) * 1024 for v in used[:-1])
    listed = gnu("-M", "-tf", used[0], *volume_args(used), cwd=tmp_path).stdout
    assert listed == "".join(n + "\n" for n in names).encode()
    os.mkdir(tmp_path / "x")
    gnu("-M", "-xf", *[a if a == "-f" else f"../{a}" for a in [used[0]] + volume_args(used)],
        cwd=tmp_path / "x")
    for name in names:
        assert (tmp_path / "x" / name).read_bytes() == (tmp_path / name).read_bytes()


@pytest.mark.parametrize("case", CASES.keys())
def test_written_by_gnu_tar_read_here(tar, tmp_path, case):
    sizes, length = CASES[case]
    names = make_files(tmp_path, sizes)
    volumes = [f"g{i}.tar" for i in range(1, 13)]
    # GNU tar wants a volume of one record at least: smaller records for small volumes.
    blocking = ["-b", "2"] if int(length) < 10 else []
    gnu("-M", *blocking, "-L", length, "-cf", volumes[0], *volume_args(volumes), *names,
        cwd=tmp_path)
    used = [v for v in volumes if (tmp_path / v).exists()]
    r = tar("tMf", used[0], *volume_args(used), cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, "".join(n + "\n" for n in names).encode(), b"")
    os.mkdir(tmp_path / "x")
    r = tar("xMf", f"../{used[0]}", *[a if a == "-f" else f"../{a}"
                                      for a in volume_args(used)], cwd=tmp_path / "x")
    assert (r.rc, r.err) == (0, b"")
    for name in names:
        assert (tmp_path / "x" / name).read_bytes() == (tmp_path / name).read_bytes()
    r = tar("dMf", used[0], *volume_args(used), cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"", b"")


def test_labeled_volumes_of_gnu_tar(tar, tmp_path):
    names = make_files(tmp_path, [("big", 40000)])
    volumes = [f"g{i}.tar" for i in range(1, 6)]
    gnu("-M", "-L", "20", "-V", "backup", "-cf", volumes[0], *volume_args(volumes), *names,
        cwd=tmp_path)
    used = [v for v in volumes if (tmp_path / v).exists()]
    r = tar("-V", "backup*", "-tMf", used[0], *volume_args(used), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    assert r.out.endswith(b"big\n")


def test_volumes_out_of_order(tar, tmp_path):
    names = make_files(tmp_path, [("big", 30000)])
    volumes = [f"v{i}.tar" for i in range(1, 9)]
    assert tar("cMf", volumes[0], *volume_args(volumes), "-L", "10", *names, cwd=tmp_path).rc == 0
    used = [v for v in volumes if (tmp_path / v).exists()]
    swapped = [used[0], used[2], used[1], *used[3:]]
    r = tar("tMf", swapped[0], *volume_args(swapped), cwd=tmp_path)
    assert (r.rc, r.err) == (1, b"tar: v3.tar does not continue big: volumes out of order?\n")
    assert r.out == b"big\n"


def test_a_later_volume_alone(tar, tmp_path):
    """Read without M, a volume shows the rest of the file it begins with as GNU tar shows it,
    and never makes it a file of its own."""
    names = make_files(tmp_path, [("big", 30000), ("s", 10)])
    volumes = [f"v{i}.tar" for i in range(1, 9)]
    assert tar("cMf", volumes[0], *volume_args(volumes), "-L", "10", *names, cwd=tmp_path).rc == 0
    listed = tar("tvf", "v2.tar", cwd=tmp_path, preexec_fn=os.setsid).out
    assert listed.startswith(b"M--------- 0/0") and b" big\n" in listed
    os.mkdir(tmp_path / "x")
    r = tar("xf", "../v2.tar", cwd=tmp_path / "x", preexec_fn=os.setsid)
    assert r.rc == 1
    assert r.err.startswith(b"tar: big: Cannot extract -- file is continued from another volume\n")
    assert os.listdir(tmp_path / "x") == []


def test_too_few_volumes(tar, tmp_path):
    names = make_files(tmp_path, [("big", 30000)])
    # Without a terminal (a session of its own) nobody can be asked for more.
    r = tar("cMf", "v1.tar", "-f", "v2.tar", "-L", "10", *names, cwd=tmp_path,
            preexec_fn=os.setsid)
    assert (r.rc, r.out, r.err) == (
        1, b"", b"tar: no archive name for volume 3 (give one more -f)\n")
    # What the volumes hold reads back as far as it goes.
    r = tar("tMf", "v1.tar", "-f", "v2.tar", cwd=tmp_path, preexec_fn=os.setsid)
    assert r.rc == 1 and r.out == b"big\n"


@pytest.mark.parametrize("args,err", [
    (["czMf", "v1.tar", "-L", "10", "f"], b"tar: cannot use multi-volume compressed archives\n"),
    (["cMf", "-", "-L", "10", "f"], b'tar: a multi-volume archive needs files, not "-" or a URL\n'),
    (["cf", "v1.tar", "-f", "v2.tar", "f"], None),
    (["cMf", "v1.tar", "-L", "0", "f"], None),
    (["cMf", "v1.tar", "-L", "10x", "f"], None),
])
def test_refused(tar, tmp_path, args, err):
    (tmp_path / "f").write_bytes(b"f\n")
    r = tar(*args, cwd=tmp_path)
    assert r.rc == 1 and r.out == b""
    if err is not None:
        assert r.err == err
    else:
        assert r.err.startswith(b"tar: invalid value in ")
    assert not (tmp_path / "v1.tar").exists()


def run_on_terminal(args, cwd, answers):
    """Runs the program on a terminal of its own, giving `answers` (lines) one per prompt.
    Returns (status, what it wrote on the terminal)."""
    import pty
    import select
    import signal
    import time
    from conftest import TAR_BIN
    pid, fd = pty.fork()
    if pid == 0:  # the child: the program, in `cwd`, with the terminal
        try:
            os.chdir(cwd)
            os.execv(TAR_BIN, [TAR_BIN, *args])
        finally:
            os._exit(127)
    seen = b""
    prompts = 0
    deadline = time.monotonic() + 30
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break  # the program ended and the terminal went with it
            if not chunk:
                break
            seen += chunk
            while seen.count(b"hit return: ") > prompts:
                os.write(fd, (answers[prompts] if prompts < len(answers) else "q").encode()
                         + b"\n")
                prompts += 1
    finally:
        if time.monotonic() >= deadline:
            os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    return os.waitstatus_to_exitcode(status), seen


def test_next_volume_asked_on_the_terminal(tmp_path):
    names = make_files(tmp_path, [("big", 30000)])
    answers = [f"n v{i}.tar" for i in range(2, 8)]
    rc, seen = run_on_terminal(["cMf", "v1.tar", "-L", "10", *names], tmp_path, answers)
    assert rc == 0, seen
    assert b"Prepare volume #2 for 'v1.tar' and hit return: " in seen
    used = sorted(v for v in os.listdir(tmp_path) if v.startswith("v"))
    # Read back without the names: the terminal gives them again; "q" gives up.
    rc, seen = run_on_terminal(["tMf", "v1.tar"], tmp_path, answers[:len(used) - 1])
    assert rc == 0 and seen.startswith(b"big\r\n"), seen
    assert b"Prepare volume #4 for 'v3.tar'" in seen
    rc, seen = run_on_terminal(["tMf", "v1.tar"], tmp_path, ["what?", "q"])
    assert rc == 1 and b" n NAME  give a new file name" in seen, seen


# -F SCRIPT: run at the end of each volume with GNU tar's variables; here it renames the
# full volume, and reading, it names the next one on TAR_FD.
RENAME = 'echo "$TAR_VOLUME $TAR_SUBCOMMAND $TAR_ARCHIVE $TAR_FD $TAR_BLOCKING_FACTOR ' \
         '$TAR_FORMAT" >> {log}; mv "$TAR_ARCHIVE" "$TAR_ARCHIVE.$((TAR_VOLUME - 1))"'
NAME_NEXT = 'echo "$TAR_VOLUME $TAR_SUBCOMMAND $TAR_ARCHIVE" >> {log}; ' \
            'echo "{dir}/a.tar.$TAR_VOLUME" >&$TAR_FD'


@pytest.mark.posix_only("a shell script")
@pytest.mark.parametrize("option", ["-F", "--info-script", "--new-volume-script"])
def test_volume_script_renames_and_names_volumes(tar, tmp_path, option):
    names = make_files(tmp_path, [("s", 6), ("big", 30000)])
    script = RENAME.format(log=tmp_path / "log")
    # The script implies -M.
    r = tar("-c", "-L", "10", option, script, "--volno-file=volno", "-f", "a.tar", *names,
            cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"")
    lines = (tmp_path / "log").read_text().splitlines()
    assert lines[0] == "2 -c a.tar 3 20 oldgnu"
    last = len(lines) + 1
    assert lines[-1].startswith(f"{last} -c a.tar")
    assert (tmp_path / "volno").read_text() == f"{last}\n"
    os.rename(tmp_path / "a.tar", tmp_path / f"a.tar.{last}")
    volumes = [f"a.tar.{n}" for n in range(1, last + 1)]
    assert all((tmp_path / v).exists() for v in volumes)
    # Read back here, and by GNU tar, the script naming each next volume.
    for reader in ("here", "gnu"):
        out = tmp_path / reader
        out.mkdir()
        log = tmp_path / f"{reader}.log"
        args = ["-x", "-M", "-F", NAME_NEXT.format(log=log, dir=tmp_path), "-f",
                str(tmp_path / "a.tar.1"), "-C", str(out)]
        if reader == "here":
            r = tar(*args, cwd=tmp_path)
            assert (r.rc, r.err) == (0, b"")
        else:
            gnu(*args, cwd=tmp_path)
        for name in names:
            assert (out / name).read_bytes() == (tmp_path / name).read_bytes()
        if reader == "here":
            assert log.read_text().splitlines()[0] == f"2 -x {tmp_path}/a.tar.1"


@pytest.mark.posix_only("a shell script")
def test_volume_script_that_fails_ends_the_run(tar, tmp_path):
    names = make_files(tmp_path, [("big", 30000)])
    r = tar("-c", "-M", "-L", "10", "-F", "exit 4", "-f", "a.tar", *names, cwd=tmp_path)
    assert (r.rc, r.err) == (1, b"tar: exit 4: exited with status 4\n")
