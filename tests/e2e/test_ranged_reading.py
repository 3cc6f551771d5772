"""Remote archives read by ranges: a listing (or an extraction of some members) of a plain
tar hops over large entries' data, and a large archive is downloaded over several
connections; both give what reading the whole stream gives. Every server is the test's own,
on loopback, inside a private network namespace."""
import hashlib
import time
import io
import os
import random
import shutil
import tarfile

import pytest

from conftest import run_tar
from loopback import TEST_HOSTS, enter_private_network, has_private_hosts
from range_server import RangeServer, serving
from tarenv import on_windows
from tls_server import make_pki


@pytest.fixture(scope="module", autouse=True)
def private_network():
    reason = enter_private_network(TEST_HOSTS)
    if reason:
        pytest.skip(f"not run outside a private network namespace: {reason}")


def make_tar(entries, mode="w"):
    """A tar of (name, size) entries with bytes of their own, as bytes."""
    out = io.BytesIO()
    rng = random.Random(1)
    with tarfile.open(fileobj=out, mode=mode, format=tarfile.GNU_FORMAT) as tar:
        for name, size in entries:
            info = tarfile.TarInfo(name)
            info.size = size
            info.mtime = 1_700_000_000
            tar.addfile(info, io.BytesIO(rng.randbytes(size)))
    return out.getvalue()


# Large entries (hopped over) among small ones (read), one large entry last.
MIB = 1 << 20
HOP_ENTRIES = [("big1", 2 * MIB), ("s1", 100), ("dir/s2", 700), ("big2", 3 * MIB + 5),
               ("s3", 64 * 1024), ("big3", 2 * MIB), ("last", 10)]
HOP_TAR = make_tar(HOP_ENTRIES)
LARGE_DATA = sum(size for name, size in HOP_ENTRIES if name.startswith("big"))

# Larger than the least archive read in parallel.
PARALLEL_TAR = make_tar([(f"part{i}", 3 * MIB + i) for i in range(6)] + [("tail", 10)])
PARALLEL_TGZ = make_tar([(f"part{i}", 3 * MIB + i) for i in range(6)], mode="w:gz")


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    if on_windows():
        pytest.skip("WinHTTP asks for no ranges")
    if not has_private_hosts():
        pytest.skip("no private mount namespace for a hosts file of the test's own")
    if shutil.which("openssl") is None:
        pytest.skip("openssl is not installed: no certificates for the test servers")
    return make_pki(str(tmp_path_factory.mktemp("pki")))


def scheme_setup(scheme, pki_factory):
    """The URL prefix, the server's TLS context and the environment of the client."""
    if scheme == "http":
        return "http://127.0.0.2", None, {}
    pki = pki_factory()
    return "https://archive.test", pki.server_context(), {"SSL_CERT_FILE": pki.ca}


@pytest.fixture
def lazy_pki(request):
    return lambda: request.getfixturevalue("pki")


def local_run(tmp_path, data, letters, *operands):
    local = tmp_path / "local"
    local.mkdir(exist_ok=True)
    (local / "a.tar").write_bytes(data)
    return run_tar(letters, "a.tar", *operands, cwd=local)


def remote_run(server, url, tmp_path, letters, *operands, env=None, extra=()):
    """Runs `letters URL operands` against `server` in tmp_path/remote."""
    remote = tmp_path / "remote"
    remote.mkdir(exist_ok=True)
    port = 443 if url.startswith("https") else 80
    # A small send buffer: what a hop leaves behind in the kernel stays small.
    with serving(server, port=port, sndbuf=64 * 1024):
        return run_tar(letters, url + "/a.tar", *operands, *extra, cwd=remote, env=env,
                       timeout=60)


def same_run(a, b):
    assert (a.rc, a.out, a.err) == (b.rc, b.out, b.err)


@pytest.mark.parametrize("scheme", ["http", "https"])
@pytest.mark.parametrize("args", [("tf",), ("tvf",), ("xf", "dir/s2", "last"), ("tf", "s3")])
def test_hops_over_large_entries(tmp_path, lazy_pki, scheme, args):
    url, tls, env = scheme_setup(scheme, lazy_pki)
    server = RangeServer(data=HOP_TAR, tls=tls)
    remote = remote_run(server, url, tmp_path, *args, env=env)
    same_run(remote, local_run(tmp_path, HOP_TAR, *args))
    # The large entries' data were not sent: each hop asked for the next headers.
    assert server.bytes_sent() < len(HOP_TAR) - LARGE_DATA // 2, server.ranges()
    offsets = [first for first, last in server.ranges() if first is not None]
    assert len(offsets) >= 3, server.ranges()
    for name in args[1:]:
        if args[0] == "xf":
            assert (tmp_path / "remote" / name).read_bytes() == \
                (tmp_path / "local" / name).read_bytes()


@pytest.mark.parametrize("cut", [2 * MIB, 3 * MIB, 7 * MIB, len(HOP_TAR) - 1024])
def test_hops_in_a_cut_archive_say_what_streaming_says(tmp_path, cut):
    # Cut inside a large entry's data (before and after hops), and inside the end blocks.
    data = HOP_TAR[:cut]
    server = RangeServer(data=data)
    same_run(remote_run(server, "http://127.0.0.2", tmp_path, "tvf"),
             local_run(tmp_path, data, "tvf"))


@pytest.mark.parametrize("server_args", [
    {"accept_ranges": False},   # no ranges: streamed
    {"etag": lambda n: None},   # nothing to check a range against: streamed
])
def test_streamed_where_ranges_cannot_be_used(tmp_path, server_args):
    server = RangeServer(data=HOP_TAR, **server_args)
    remote = remote_run(server, "http://127.0.0.2", tmp_path, "tvf")
    same_run(remote, local_run(tmp_path, HOP_TAR, "tvf"))
    assert server.ranges() == [(None, None)]
    assert server.bytes_sent() == len(HOP_TAR)


def test_hop_to_a_changed_file_ends_the_run(tmp_path):
    server = RangeServer(data=HOP_TAR, etag=lambda n: '"v1"' if n == 0 else '"v2"')
    r = remote_run(server, "http://127.0.0.2", tmp_path, "tf")
    assert r.rc == 1
    assert r.out == b"big1\n"
    assert r.err == (b'tar: 127.0.0.2: the archive changed on the server while it was read '
                     b'(ETag "v1", now "v2")\n')


def test_hop_window_resumed_after_a_break(tmp_path):
    # The window after the first hop breaks part way: asked for again from the byte reached.
    server = RangeServer(data=HOP_TAR, cut=lambda n, request: 1000 if n == 1 else None)
    remote = remote_run(server, "http://127.0.0.2", tmp_path, "tvf")
    local = local_run(tmp_path, HOP_TAR, "tvf")
    assert (remote.rc, remote.out) == (local.rc, local.out)
    assert remote.err == b"tar: 127.0.0.2: the connection broke; asking for the rest\n"
    first, last = server.ranges()[1]
    assert server.ranges()[2] == (first + 1000, last)


def digest(data):
    return hashlib.sha256(data).hexdigest()


@pytest.mark.parametrize("scheme", ["http", "https"])
@pytest.mark.parametrize("archive,args", [("tar", ("-xOf",)), ("tgz", ("tvf",)), ("tar", ("xf",))])
def test_parallel_download_gives_the_stream(tmp_path, lazy_pki, scheme, archive, args):
    data = PARALLEL_TAR if archive == "tar" else PARALLEL_TGZ
    url, tls, env = scheme_setup(scheme, lazy_pki)
    server = RangeServer(data=data, tls=tls)
    remote = remote_run(server, url, tmp_path, *args, env=env)
    local = local_run(tmp_path, data, *args)
    assert (remote.rc, digest(remote.out), remote.err) == (local.rc, digest(local.out), local.err)
    if args == ("xf",):
        for i in range(6):
            name = f"part{i}"
            assert digest((tmp_path / "remote" / name).read_bytes()) == \
                digest((tmp_path / "local" / name).read_bytes())
    closed = [(first, last) for first, last in server.ranges() if last is not None]
    # Chunks of 4 MiB after the first one, which the first answer's connection serves.
    chunk = 4 << 20
    assert sorted(closed) == [(at, min(at + chunk, len(data)) - 1)
                              for at in range(chunk, len(data), chunk)]


@pytest.mark.parametrize("extra,server_args", [
    (("--connections=1",), {}),
    (("--threads=1",), {}),  # the sequential program: one stream
    ((), {"accept_ranges": False}),
    ((), {"etag": lambda n: None}),
])
def test_one_stream(tmp_path, extra, server_args):
    server = RangeServer(data=PARALLEL_TAR, **server_args)
    remote = remote_run(server, "http://127.0.0.2", tmp_path, "-xOf", extra=extra)
    assert remote.rc == 0 and digest(remote.out) == digest(local_run(tmp_path, PARALLEL_TAR, "-xOf").out)
    assert server.ranges() == [(None, None)]


def test_dropped_chunk_is_asked_for_again(tmp_path):
    # The third request (a chunk) breaks after 100 000 bytes; its rest is asked for.
    server = RangeServer(data=PARALLEL_TAR, cut=lambda n, request: 100_000 if n == 2 else None)
    remote = remote_run(server, "http://127.0.0.2", tmp_path, "-xOf")
    assert (remote.rc, remote.err) == (0, b"tar: 127.0.0.2: the connection broke; asking for the rest\n")
    assert digest(remote.out) == digest(local_run(tmp_path, PARALLEL_TAR, "-xOf").out)
    first, last = server.ranges()[2]
    assert (first + 100_000, last) in server.ranges()[3:]


def test_chunk_of_a_changed_file_ends_the_run(tmp_path):
    server = RangeServer(data=PARALLEL_TAR, etag=lambda n: '"v1"' if n < 3 else '"v2"')
    r = remote_run(server, "http://127.0.0.2", tmp_path, "xf")
    assert r.rc == 1
    assert b'tar: 127.0.0.2: the archive changed on the server while it was read (ETag "v1", now "v2")\n' in r.err
    # What was extracted is the first version's only: never a file of both.
    local = local_run(tmp_path, PARALLEL_TAR, "xf")
    assert local.rc == 0
    for path in (tmp_path / "remote").iterdir():
        whole = (tmp_path / "local" / path.name).read_bytes()
        assert whole.startswith(path.read_bytes())


def test_chunk_refused_ends_the_run(tmp_path):
    # A server that stops taking ranges after the first chunk.
    server = RangeServer(data=PARALLEL_TAR)
    original = server.answer

    def answer(conn):
        if len(server.requests) >= 2:
            server.accept_ranges = False
        original(conn)
    server.answer = answer
    r = remote_run(server, "http://127.0.0.2", tmp_path, "-xOf")
    assert r.rc == 1
    assert b"tar: 127.0.0.2: the server did not send the range asked for\n" in r.err


@pytest.mark.parametrize("scheme", ["http", "https"])
def test_stall_after_a_burst_ends_within_the_timeout(tmp_path, lazy_pki, scheme):
    # The time-out counts from the last byte, not from a speed averaged over the burst.
    url, tls, env = scheme_setup(scheme, lazy_pki)
    server = RangeServer(data=PARALLEL_TAR, tls=tls, stall=lambda n, request: 2 * MIB)
    started = time.monotonic()
    r = remote_run(server, url, tmp_path, "-xOf", env=env, extra=("--timeout=1",
                                                                  "--connections=1"))
    took = time.monotonic() - started
    host = url.split("//")[1]
    assert r.rc == 1
    assert r.err.startswith(b"tar: %s: no data received within the time-out (--timeout)\n"
                            % host.encode())
    assert took < 3.5
