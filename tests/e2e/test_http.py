"""Archives fetched over HTTP from servers of the test's own, inside a private network."""
import gzip
import random
import socket
import zlib

import pytest

from conftest import run_tar
from loopback import TEST_HOSTS, enter_private_network, has_private_hosts, http_server
from tarblock import end_of_archive, entry, header
from tarenv import CONNECTION_REFUSED, error_text, on_windows

@pytest.fixture(scope="module", autouse=True)
def private_network():
    reason = enter_private_network(TEST_HOSTS)
    if reason:
        pytest.skip(f"not run outside a private network namespace: {reason}")


NAMES = ("archive.test", "refusing.test", "no-such-name.test")


def needs_names(url):
    """Skips a test whose URL names a host of our own hosts file when there is none."""
    if any(name in url for name in NAMES) and not has_private_hosts():
        pytest.skip("no private mount namespace for a hosts file of the test's own")


OK = b"HTTP/1.0 200 OK\r\nContent-Type: application/x-tar\r\n\r\n"
RANDOM = random.Random(4).randbytes(700)
TAR = (entry(b"f.txt", b"hello\n") + header(name=b"d/", typeflag=b"5", mode=0o755)
       + entry(b"d/data.bin", RANDOM) + end_of_archive())
GZ = gzip.compress(TAR, mtime=0)


def two_members(data):
    return gzip.compress(data[:1000], mtime=0) + gzip.compress(data[1000:], mtime=0)


def bad_crc(data):
    damaged = bytearray(data)
    damaged[-8] ^= 0x01
    return bytes(damaged)


ARCHIVES = {
    "plain": ("tvf", TAR),
    "gzip": ("tzvf", GZ),
    "zlib": ("tjvf", zlib.compress(TAR)),
    "two-members": ("tIvf", two_members(TAR)),
    "gzip-truncated": ("tzvf", GZ[:len(GZ) // 2]),
    "gzip-no-trailer": ("tzvf", GZ[:-8]),
    "gzip-bad-crc": ("tzvf", bad_crc(GZ)),
    "not-compressed": ("tzvf", TAR),
}


def local_result(tmp_path, letters, data):
    path = tmp_path / "local.archive"
    path.write_bytes(data)
    r = run_tar(letters, str(path), cwd=tmp_path)
    return r.rc, r.out, r.err


@pytest.mark.parametrize("one_byte_at_a_time", [False, True], ids=["whole", "bytewise"])
@pytest.mark.parametrize("name", ARCHIVES)
def test_archive_reads_as_from_a_file(tmp_path, name, one_byte_at_a_time):
    letters, data = ARCHIVES[name]
    if one_byte_at_a_time and name == "plain":
        data = data[:2560]  # keeps the byte-wise run short: two entries, no end blocks
    delay = 0.0002 if one_byte_at_a_time else None
    with http_server("127.0.0.2", OK + data, delay=delay) as requests:
        r = run_tar(letters, "http://127.0.0.2/a.tar", cwd=tmp_path, timeout=60)
    assert requests == [b"GET /a.tar HTTP/1.0\r\nHost: 127.0.0.2:80\r\n\r\n"]
    assert (r.rc, r.out, r.err) == local_result(tmp_path, letters, data)


def test_extract_compressed_over_http(tmp_path):
    needs_names("archive.test")
    with http_server("127.0.0.2", OK + two_members(TAR)):
        r = run_tar("xzvf", "http://archive.test/x.tar.gz", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (0, b"f.txt\nd/\nd/data.bin\n", b"")
    assert (tmp_path / "f.txt").read_bytes() == b"hello\n"
    assert (tmp_path / "d" / "data.bin").read_bytes() == RANDOM


@pytest.mark.parametrize("url,server,request_line,host", [
    ("http://127.0.0.2/", "127.0.0.2", b"GET / HTTP/1.0", b"127.0.0.2"),
    ("http://127.0.0.2/a/b//c.tar?x=1&y", "127.0.0.2", b"GET /a/b//c.tar?x=1&y HTTP/1.0",
     b"127.0.0.2"),
    # Bytes outside the URL character set are percent-encoded; escapes stay.
    ("http://127.0.0.2/with space%20", "127.0.0.2", b"GET /with%20space%20 HTTP/1.0",
     b"127.0.0.2"),
    ("http://127.0.0.2/caf\u00e9 \"q\"<>\\^`{|}%41%4%zz", "127.0.0.2",
     b"GET /caf" + (b"%E9" if on_windows() else b"%C3%A9")
     + b"%20%22q%22%3C%3E%5C%5E%60%7B%7C%7D%41%254%25zz HTTP/1.0", b"127.0.0.2"),
    ("http://127.0.0.2/tab\there", "127.0.0.2", b"GET /tab%09here HTTP/1.0", b"127.0.0.2"),
    # A fragment is not sent; the scheme is matched without case.
    ("http://127.0.0.2/x.tar#part", "127.0.0.2", b"GET /x.tar HTTP/1.0", b"127.0.0.2"),
    ("HTTP://127.0.0.2/x.tar", "127.0.0.2", b"GET /x.tar HTTP/1.0", b"127.0.0.2"),
    ("hTtP://archive.test/x.tar", "127.0.0.2", b"GET /x.tar HTTP/1.0", b"archive.test"),
    # Port 80 written out is the default one.
    ("http://127.0.0.2:80/x.tar", "127.0.0.2", b"GET /x.tar HTTP/1.0", b"127.0.0.2"),
    ("http://archive.test:/x.tar", "127.0.0.2", b"GET /x.tar HTTP/1.0", b"archive.test"),
    ("http://archive.test/dir/x.tar", "127.0.0.2", b"GET /dir/x.tar HTTP/1.0", b"archive.test"),
    # Not addresses to the lookup; read as numbers, the fifth is OR-ed into the low byte.
    ("http://127.0.0.2.0/x", "127.0.0.2", b"GET /x HTTP/1.0", b"127.0.0.2.0"),
    ("http://127.0.0.1.2/x", "127.0.0.3", b"GET /x HTTP/1.0", b"127.0.0.1.2"),
    ("http://127.0.2.256/x", "127.0.3.0", b"GET /x HTTP/1.0", b"127.0.2.256"),
    # An empty host reads as 0.0.0.0, which Linux connects to the machine itself.
    ("http:///x", "127.0.0.1", b"GET /x HTTP/1.0", b""),
])
def test_request_text(tmp_path, url, server, request_line, host):
    needs_names(url)
    with http_server(server, OK + TAR) as requests:
        r = run_tar("tf", url, cwd=tmp_path)
    assert requests == [request_line + b"\r\nHost: " + host + b":80\r\n\r\n"]
    assert (r.rc, r.out, r.err) == (0, b"f.txt\nd/\nd/data.bin\n", b"")


LISTED = (0, b"f.txt\nd/\nd/data.bin\n", b"")
READ_ERROR = (1, b"", b"read error!\n")


EMPTY_INPUT = b"tar: this is not a tar archive: empty input\n"


@pytest.mark.parametrize("response,expected", [
    (OK + TAR, LISTED),
    (b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * 5000 + b"\r\n\r\n" + TAR, LISTED),
    (b"HTTP/1.0 206 Partial Content\r\n\r\n" + TAR, LISTED),
    # CR CR LF CR LF is not an end: skipping goes on into the body to a real CR LF CR LF.
    (b"HTTP/1.0 200 OK\r\nA: b\r\r\n\r\n" + TAR, READ_ERROR),
    (b"HTTP/1.0 200 OK\r\nA: b\r\r\n\r\njunk\r\n\r\n" + TAR, LISTED),
    (b"HTTP/1.0 200 OK\n\n" + TAR, READ_ERROR),
    (b"HTTP/1.0 200 OK\r\nServer: closes-now\r\n", READ_ERROR),
    (b"HTTP/1.0 200 OK\r\n\r", READ_ERROR),
    (b"", READ_ERROR),
    # A body of nothing is an empty archive: an error, as in GNU tar.
    (b"HTTP/1.0 200 OK\r\n\r\n", (1, b"", EMPTY_INPUT)),
    (b"HTTP/1.1 204 No Content\r\n\r\n", (1, b"", EMPTY_INPUT)),
    (b"HTTP/1.0 404 Not Found\r\n\r\n<html>no such file</html>", (1, b"", b"http error 404!\n")),
    (b"HTTP/1.0 404 Not Found\r\n\r\n", (1, b"", b"http error 404!\n")),
    (b"HTTP/1.1 500 Internal Server Error\r\n\r\n" + TAR, (1, b"", b"http error 500!\n")),
    # Not redirects: no Location, or a status that is not one of the redirects.
    (b"HTTP/1.0 301 Moved\r\n\r\n", (1, b"", b"http error 301!\n")),
    (b"HTTP/1.0 304 Not Modified\r\nLocation: /x\r\n\r\n", (1, b"", b"http error 304!\n")),
    (b"HTTP/1.1 302 Found\r\nLocation: /" + b"a" * 9000 + b"\r\n\r\n",
     (1, b"", b"redirect location too long!\n")),
    (b"HTTP/1.0 199\r\n\r\n" + TAR, (1, b"", b"http error 199!\n")),
    (b"\r\n\r\n" + TAR, (1, b"", b"invalid http response!\n")),
    (b"ICY 200 OK\r\n\r\n" + TAR, (1, b"", b"invalid http response!\n")),
    (b"HTTP/1.0 2000 OK\r\n\r\n" + TAR, (1, b"", b"invalid http response!\n")),
    (b"HTTP/1.0 20\r\n\r\n" + TAR, (1, b"", b"invalid http response!\n")),
], ids=["ok", "long-line", "206", "cr-cr-lf", "cr-cr-lf-then-end", "bare-lf", "closed-in-header",
        "closed-after-cr", "closed-at-once", "empty-body", "204", "404-page", "404-empty", "500",
        "301-no-location", "304", "location-too-long", "199", "no-status-line", "not-http", "four-digit-status", "two-digit-status"])
def test_response_header(tmp_path, response, expected):
    with http_server("127.0.0.2", response):
        r = run_tar("tf", "http://127.0.0.2/x.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == expected


REFUSED = b"connect failed, error %d!\n" % CONNECTION_REFUSED


@pytest.mark.parametrize("url,err", [
    ("http://", b"invalid url syntax!\n"),
    ("http://127.0.0.2:8o/x.tar", b"invalid port in url!\n"),
    ("http://127.0.0.2:0/x.tar", b"invalid port in url!\n"),
    ("http://archive.test:65536/x.tar", b"invalid port in url!\n"),
    ("http://127.0.0.2:81/x.tar", REFUSED + b"open failed: 127.0.0.2:81: no address took the connection\n"),
    ("http://no-such-name.test/x.tar", b"getaddrinfo failed!\n"),
    ("http://127.0.0.9/x.tar", REFUSED + b"open failed: 127.0.0.9:80: no address took the connection\n"),
    ("http://refusing.test/x.tar", REFUSED * 3 + b"open failed: refusing.test:80: no address took the connection\n"),
    ("http:/127.0.0.2/x.tar", b"open failed: http:/127.0.0.2/x.tar: " + error_text("no such file") + b"\n"),
    ("httpx://127.0.0.2/x.tar", b"open failed: httpx://127.0.0.2/x.tar: " + error_text("no such file") + b"\n"),
])
def test_url_failures(tmp_path, url, err):
    needs_names(url)
    with http_server("127.0.0.2", OK + TAR) as requests:
        r = run_tar("tf", url, cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", err)
    assert requests == []


@pytest.mark.parametrize("path_length,fits", [(985, True), (986, False), (5000, False)])
def test_over_long_url(tmp_path, path_length, fits):
    # "127.0.0.2" and the path share the 994 characters the request leaves them.
    path = "p" * path_length
    with http_server("127.0.0.2", OK + TAR) as requests:
        r = run_tar("tf", f"http://127.0.0.2/{path}", cwd=tmp_path)
    if fits:
        assert (r.rc, r.out, r.err) == LISTED
        assert len(requests[0]) == 1023
        assert requests[0].startswith(b"GET /" + path.encode() + b" HTTP/1.0\r\n")
    else:
        assert (r.rc, r.out, r.err) == (1, b"", b"url too long!\n")
        assert requests == []


def test_namespace_has_only_loopback():
    assert [name for _, name in socket.if_nameindex()] == ["lo"]


@pytest.mark.parametrize("url,port,host", [
    ("http://127.0.0.2:8080/x.tar", 8080, b"127.0.0.2:8080"),
    ("http://archive.test:1/x.tar", 1, b"archive.test:1"),
    ("http://127.0.0.2:65535/x.tar", 65535, b"127.0.0.2:65535"),
])
def test_port(tmp_path, url, port, host):
    needs_names(url)
    with http_server("127.0.0.2", OK + TAR, port=port) as requests:
        r = run_tar("tf", url, cwd=tmp_path)
    assert requests == [b"GET /x.tar HTTP/1.0\r\nHost: " + host + b"\r\n\r\n"]
    assert (r.rc, r.out, r.err) == LISTED


def redirect(status, location):
    return b"HTTP/1.1 %d Moved\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % (
        status, location)


def by_target(routes):
    """A server's answer chosen by the request target: `routes` maps it to a response."""
    def respond(request):
        target = request.split(b" ")[1] if request.count(b" ") >= 2 else b""
        return routes.get(target, b"HTTP/1.0 404 Not Found\r\n\r\n")
    return respond


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
def test_redirect_statuses(tmp_path, status):
    routes = {b"/old.tar": redirect(status, b"/new.tar"), b"/new.tar": OK + TAR}
    with http_server("127.0.0.2", by_target(routes), connections=2) as requests:
        r = run_tar("tf", "http://127.0.0.2/old.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == LISTED
    assert [q.split(b"\r\n")[0] for q in requests] == [b"GET /old.tar HTTP/1.0",
                                                       b"GET /new.tar HTTP/1.0"]


@pytest.mark.parametrize("location,target", [
    (b"new.tar", b"/dir/new.tar"),
    (b"../up.tar", b"/up.tar"),
    (b"./sub/../x.tar?v=2", b"/dir/x.tar?v=2"),
    (b"?v=3", b"/dir/old.tar?v=3"),
    (b"/abs/a b.tar", b"/abs/a%20b.tar"),
    (b"http://127.0.0.2/full.tar", b"/full.tar"),
    (b"HTTP://127.0.0.2/upper.tar", b"/upper.tar"),
    (b"//127.0.0.2/scheme-relative.tar", b"/scheme-relative.tar"),
])
def test_relative_redirects(tmp_path, location, target):
    routes = {b"/dir/old.tar": redirect(302, location), target: OK + TAR}
    with http_server("127.0.0.2", by_target(routes), connections=2) as requests:
        r = run_tar("tf", "http://127.0.0.2/dir/old.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == LISTED
    assert requests[1] == b"GET " + target + b" HTTP/1.0\r\nHost: 127.0.0.2:80\r\n\r\n"


def test_redirect_to_another_host_and_port(tmp_path):
    needs_names("archive.test")
    with http_server("127.0.0.2", redirect(301, b"http://127.0.0.3:8080/moved.tar")), \
            http_server("127.0.0.3", OK + TAR, port=8080) as moved:
        r = run_tar("tf", "http://archive.test/x.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == LISTED
    assert moved == [b"GET /moved.tar HTTP/1.0\r\nHost: 127.0.0.3:8080\r\n\r\n"]


@pytest.mark.parametrize("hops,expected", [
    (5, LISTED),
    (6, (1, b"", b"too many redirects!\n")),
])
def test_redirect_limit(tmp_path, hops, expected):
    routes = {b"/%d" % i: redirect(302, b"/%d" % (i + 1)) for i in range(hops)}
    routes[b"/%d" % hops] = OK + TAR
    with http_server("127.0.0.2", by_target(routes), connections=hops + 1) as requests:
        r = run_tar("tf", "http://127.0.0.2/0", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == expected
    # The sixth redirect is not followed.
    assert len(requests) == min(hops + 1, 6)


def test_redirect_loop(tmp_path):
    (tmp_path / "out").mkdir()
    with http_server("127.0.0.2", redirect(307, b"/loop.tar"), connections=10) as requests:
        r = run_tar("xf", "http://127.0.0.2/loop.tar", cwd=tmp_path / "out")
    assert (r.rc, r.out, r.err) == (1, b"", b"too many redirects!\n")
    assert len(requests) == 6
    assert list((tmp_path / "out").iterdir()) == []


@pytest.mark.parametrize("location,err", [
    (b"ftp://127.0.0.2/x.tar", b"redirect to an unsupported url!\n"),
    (b"file:///etc/passwd", b"redirect to an unsupported url!\n"),
    (b"http:x.tar", b"redirect to an unsupported url!\n"),
    (b"http://127.0.0.2:99999/x.tar", b"invalid port in url!\n"),
    (b"http://127.0.0.9/x.tar", REFUSED + b"open failed: 127.0.0.9:80: no address took the connection\n"),
])
def test_redirect_failures(tmp_path, location, err):
    with http_server("127.0.0.2", redirect(302, location), connections=2) as requests:
        r = run_tar("tf", "http://127.0.0.2/x.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == (1, b"", err)
    assert len(requests) == 1


def test_content_length_shorter_than_promised(tmp_path):
    # The body ends where the file would: the reader reports the cut archive.
    cut = TAR[:1000]
    response = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(TAR) + cut
    with http_server("127.0.0.2", response):
        r = run_tar("tf", "http://127.0.0.2/x.tar", cwd=tmp_path)
    assert (r.rc, r.out, r.err) == local_result(tmp_path, "tf", cut)
