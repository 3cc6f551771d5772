"""Downloads as users meet them: servers that stall, drop the connection, answer ranges or
not, change the file between requests; IPv6 hosts, credentials and the proxy of plain http.
Every server here is the test's own, on loopback, inside a private network namespace."""
import contextlib
import hashlib
import random
import select
import shutil
import socket
import threading
import time

import pytest

from conftest import run_tar
from loopback import TEST_HOSTS, enter_private_network, has_private_hosts
from tarblock import end_of_archive, entry
from tarenv import on_windows
from tls_server import make_pki


@pytest.fixture(scope="module", autouse=True)
def private_network():
    reason = enter_private_network(TEST_HOSTS)
    if reason:
        pytest.skip(f"not run outside a private network namespace: {reason}")


BODY = random.Random(27).randbytes(300_000)
TAR = entry(b"big.bin", BODY) + entry(b"small.txt", b"hello\n") + end_of_archive()
ETAG = b'"v1"'
SHA = hashlib.sha256(BODY).hexdigest()


def read_request(conn, deadline):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 16384 and time.monotonic() < deadline:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def range_from(request):
    for line in request.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"range":
            value = value.strip()
            assert value.startswith(b"bytes=") and value.endswith(b"-"), value
            return int(value[6:-1])
    return None


def response(data, *, start=0, etag=ETAG, honour_range=True, status206=True):
    """The response to a request for `data` from byte `start` (a range when start > 0)."""
    fields = b"Content-Type: application/x-tar\r\n"
    if etag is not None:
        fields += b"ETag: " + etag + b"\r\n"
    if start and honour_range and status206:
        return (b"HTTP/1.1 206 Partial Content\r\n" + fields
                + b"Content-Range: bytes %d-%d/%d\r\n" % (start, len(data) - 1, len(data))
                + b"Content-Length: %d\r\n\r\n" % (len(data) - start), data[start:])
    return (b"HTTP/1.1 200 OK\r\n" + fields + b"Content-Length: %d\r\n\r\n" % len(data), data)


@contextlib.contextmanager
def scripted_server(handlers, *, address="127.0.0.2", family=socket.AF_INET, port=80,
                    tls=None, timeout=20.0):
    """Serves one connection per handler, in order: each handler(conn, request) answers as it
    likes; with `tls` (a server ssl.SSLContext), over TLS. Yields the list of requests. Stops
    by itself after `timeout` seconds."""
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(8)
    listener.setblocking(False)
    requests = []
    stop = threading.Event()
    deadline = time.monotonic() + timeout

    def serve():
        for handler in handlers:
            conn = None
            while conn is None and not stop.is_set() and time.monotonic() < deadline:
                ready, _, _ = select.select([listener], [], [], 0.05)
                if ready:
                    try:
                        conn, _ = listener.accept()
                    except BlockingIOError:
                        pass
            if conn is None:
                return
            with conn:
                conn.setblocking(True)
                conn.settimeout(max(0.1, deadline - time.monotonic()))
                try:
                    if tls is not None:
                        conn = tls.wrap_socket(conn, server_side=True)
                    request = read_request(conn, deadline)
                    requests.append(request)
                    handler(conn, request, stop)
                except OSError:
                    pass  # the client may leave early

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        yield requests
    finally:
        stop.set()
        thread.join(timeout + 5)
        listener.close()


def reset(conn):
    if hasattr(conn, "unwrap"):  # TLS: the reset goes to the socket below it
        conn = socket.socket(fileno=conn.detach())
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")


def serve_part(cut, *, etag=ETAG, honour_range=True, how="reset"):
    """A handler that answers the request (a range when asked) but breaks the connection after
    `cut` bytes of the body (all of it when cut is None)."""
    def handler(conn, request, stop):
        start = range_from(request) or 0
        head, body = response(TAR, start=start, etag=etag, honour_range=honour_range)
        if not honour_range:
            start = 0
        conn.sendall(head + (body if cut is None else body[:cut]))
        if cut is not None:
            time.sleep(0.1)
            if how == "reset":
                reset(conn)
            else:
                conn.shutdown(socket.SHUT_WR)
    return handler


def stall(conn, request, stop):
    """Answers nothing and keeps the connection open."""
    stop.wait(15)


def stall_after(cut):
    def handler(conn, request, stop):
        head, body = response(TAR)
        conn.sendall(head + body[:cut])
        stop.wait(15)
    return handler


def extracted_sha(tmp_path):
    return hashlib.sha256((tmp_path / "big.bin").read_bytes()).hexdigest()


@pytest.mark.parametrize("how", ["reset", "close"])
def test_broken_download_is_resumed_with_the_same_bytes(tmp_path, how):
    handlers = [serve_part(100_000, how=how), serve_part(50_000, how=how), serve_part(None)]
    with scripted_server(handlers) as requests:
        r = run_tar("xf", "http://127.0.0.2/a.tar", cwd=tmp_path)
    assert r.rc == 0, r
    assert r.err == b"tar: 127.0.0.2: the connection broke; asking for the rest\n" * 2
    assert extracted_sha(tmp_path) == SHA
    assert (tmp_path / "small.txt").read_bytes() == b"hello\n"
    header_size = len(response(TAR)[0])
    assert [range_from(q) for q in requests] == [None, 100_000, 150_000]
    assert header_size > 0


@pytest.mark.parametrize("case,handlers", [
    # The server answers the whole file again: not joined, the archive reads as cut.
    ("no ranges", [serve_part(100_000), serve_part(None, honour_range=False)]),
    # The file changed between the requests.
    ("etag changed", [serve_part(100_000), serve_part(None, etag=b'"v2"')]),
    # A weak validator promises nothing about the bytes: no second request at all.
    ("weak etag", [serve_part(100_000, etag=b'W/"v1"')]),
    ("no validator", [serve_part(100_000, etag=None)]),
])
def test_download_not_joined_ends_as_a_cut_archive(tmp_path, case, handlers):
    with scripted_server(handlers) as requests:
        r = run_tar("tf", "http://127.0.0.2/a.tar", cwd=tmp_path)
    assert r.rc == 1
    assert r.err.endswith(b"unexpected end of tar file\n") or b"short read" in r.err, r
    assert len(requests) == len(handlers)
    if len(handlers) == 2:
        assert b"the server did not send the rest of the same file" in r.err


def test_resumed_at_most_five_times(tmp_path):
    handlers = [serve_part(20_000)] * 7
    with scripted_server(handlers) as requests:
        r = run_tar("tf", "http://127.0.0.2/a.tar", cwd=tmp_path)
    assert r.rc == 1
    assert len(requests) == 6
    assert r.err.count(b"asking for the rest") == 5


STALLED = b"tar: 127.0.0.2: no data received within the time-out (--timeout)\n"


# Inside the body the reader then reports the entry it was reading, as for any failed read.
@pytest.mark.parametrize("handler,message", [
    (stall, STALLED),
    (stall_after(5000), STALLED + b"short read: big.bin\n"),
])
def test_stalled_server_ends_the_run_within_the_timeout(tmp_path, handler, message):
    with scripted_server([handler]):
        started = time.monotonic()
        r = run_tar("tf", "http://127.0.0.2/a.tar", "--timeout=1", cwd=tmp_path, timeout=30)
        took = time.monotonic() - started
    assert (r.rc, r.err) == (1, message)
    assert took < 10


def test_connect_timeout(tmp_path):
    # A listener whose queue is full drops further connection requests: the connect hangs.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.2", 81))
    listener.listen(0)
    fillers = []
    try:
        for _ in range(4):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(("127.0.0.2", 81))
            fillers.append(s)
        time.sleep(0.2)
        started = time.monotonic()
        r = run_tar("tf", "http://127.0.0.2:81/a.tar", "--timeout=1", cwd=tmp_path, timeout=60)
        took = time.monotonic() - started
    finally:
        for s in fillers:
            s.close()
        listener.close()
    assert (r.rc, r.err) == (1, b"tar: 127.0.0.2:81: connection timed out (--timeout)\n")
    assert took < 10


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def test_ipv6_literal_host(tmp_path):
    if not ipv6_loopback():
        pytest.skip("no IPv6 loopback here")
    with scripted_server([serve_part(None)], address="::1", family=socket.AF_INET6,
                         port=8080) as requests:
        r = run_tar("tf", "http://[::1]:8080/a.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"big.bin\nsmall.txt\n", b"")
    assert b"\r\nHost: [::1]:8080\r\n" in requests[0]


def test_url_without_path_asks_for_the_root(tmp_path):
    with scripted_server([serve_part(None)], port=8080) as requests:
        r = run_tar("tf", "http://127.0.0.2:8080", cwd=tmp_path)
    assert (r.rc, r.out) == (0, b"big.bin\nsmall.txt\n")
    assert requests[0].startswith(b"GET / HTTP/1.0\r\n")


def test_credentials_sent_as_basic_authentication(tmp_path):
    with scripted_server([serve_part(None)]) as requests:
        r = run_tar("tf", "http://user:p%40ss@127.0.0.2/a.tar", cwd=tmp_path)
    assert (r.rc, r.out) == (0, b"big.bin\nsmall.txt\n")
    assert r.err == b"tar: warning: the password for 127.0.0.2 is sent unencrypted over http\n"
    # base64 of "user:p@ss"
    assert b"\r\nAuthorization: Basic dXNlcjpwQHNz\r\n" in requests[0]
    assert requests[0].startswith(b"GET /a.tar HTTP/1.0\r\n")


@pytest.mark.parametrize("no_proxy,proxied", [
    ("", True),
    ("other.test, example.org", True),
    ("127.0.0.2", False),
    ("*", False),
])
def test_http_proxy_from_the_environment(tmp_path, no_proxy, proxied):
    # The proxy and the server are the same test server on different addresses.
    address = "127.0.0.5" if proxied else "127.0.0.2"
    port = 3128 if proxied else 80
    env = {"http_proxy": "http://127.0.0.5:3128/", "no_proxy": no_proxy}
    with scripted_server([serve_part(None)], address=address, port=port) as requests:
        r = run_tar("tf", "http://127.0.0.2/a.tar", cwd=tmp_path, env=env)
    assert (r.rc, r.out, r.err) == (0, b"big.bin\nsmall.txt\n", b"")
    line = requests[0].split(b"\r\n", 1)[0]
    assert line == (b"GET http://127.0.0.2:80/a.tar HTTP/1.0" if proxied
                    else b"GET /a.tar HTTP/1.0")


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    if on_windows():
        pytest.skip("WinHTTP's transfers are not resumed")
    if not has_private_hosts():
        pytest.skip("no private mount namespace for a hosts file of the test's own")
    if shutil.which("openssl") is None:
        pytest.skip("openssl is not installed: no certificates for the test servers")
    return make_pki(str(tmp_path_factory.mktemp("pki")))


HTTPS_URL = "https://archive.test/a.tar"


def test_https_broken_download_is_resumed(tmp_path, pki):
    handlers = [serve_part(100_000), serve_part(None)]
    with scripted_server(handlers, port=443, tls=pki.server_context()) as requests:
        r = run_tar("xf", HTTPS_URL, cwd=tmp_path, env={"SSL_CERT_FILE": pki.ca})
    assert (r.rc, r.err) == (0, b"tar: archive.test: the connection broke; asking for the rest\n")
    assert extracted_sha(tmp_path) == SHA
    assert [range_from(q) for q in requests] == [None, 100_000]


def test_https_stall_and_credentials(tmp_path, pki):
    with scripted_server([stall_after(5000)], port=443, tls=pki.server_context()) as requests:
        started = time.monotonic()
        r = run_tar("tf", "https://user:pw@archive.test/a.tar", "--timeout=1", cwd=tmp_path,
                    env={"SSL_CERT_FILE": pki.ca}, timeout=30)
        took = time.monotonic() - started
    assert (r.rc, r.err) == (
        1, b"tar: archive.test: no data received within the time-out (--timeout)\n"
        b"short read: big.bin\n")
    assert took < 10
    # base64 of "user:pw"; over https without a warning
    assert b"\r\nAuthorization: Basic dXNlcjpwdw==\r\n" in requests[0]
