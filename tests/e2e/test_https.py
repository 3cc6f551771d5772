"""Archives fetched over HTTPS (and redirects between HTTP and HTTPS) from servers of the
test's own, inside a private network, with certificates made at test time.

The Windows program (WinHTTP) trusts only the system's store: there the test authority is
made the machine's bundle inside the private mount namespace, which wine imports when it
makes the namespace's prefix; its failure texts are WinHTTP's, so only their start is
compared."""
import gzip
import random
import shutil

import pytest

from conftest import run_tar
from loopback import TEST_HOSTS, connect_proxy, enter_private_network, has_private_hosts, \
    http_server, trust_in_system_store
from tarblock import end_of_archive, entry, header
from tarenv import on_windows
from tls_server import make_pki


@pytest.fixture(scope="module", autouse=True)
def private_network():
    reason = enter_private_network(TEST_HOSTS)
    if reason:
        pytest.skip(f"not run outside a private network namespace: {reason}")
    if not has_private_hosts():
        pytest.skip("no private mount namespace for a hosts file of the test's own")
    if shutil.which("openssl") is None:
        pytest.skip("openssl is not installed: no certificates for the test servers")


@pytest.fixture(scope="module", autouse=True)
def pki(private_network, tmp_path_factory):
    made = make_pki(str(tmp_path_factory.mktemp("pki")))
    if on_windows():
        reason = trust_in_system_store(made.ca)
        if reason:
            pytest.skip(f"the test authority cannot be put in the system's store: {reason}")
    return made


@pytest.fixture
def trusted(pki):
    """The environment that makes the program trust the test authority."""
    return {} if on_windows() else {"SSL_CERT_FILE": pki.ca}


def assert_failure(result, err):
    """A run that ended with status 1 and `err`; of an HTTPS failure on Windows, whose reason
    is WinHTTP's, only the start is compared."""
    assert (result.rc, result.out) == (1, b"")
    if on_windows() and err.startswith(b"https failed: "):
        assert result.err.startswith(b"https failed: ") and result.err.count(b"\n") == 1
    else:
        assert result.err == err


# The machine's own trust store only: the test authority is not in it.
SYSTEM_STORE = {"SSL_CERT_FILE": "", "SSL_CERT_DIR": ""}

RANDOM = random.Random(5).randbytes(700)
TAR = (entry(b"f.txt", b"hello\n") + header(name=b"d/", typeflag=b"5", mode=0o755)
       + entry(b"d/data.bin", RANDOM) + end_of_archive())
GZ = gzip.compress(TAR, mtime=0)
LISTED = (0, b"f.txt\nd/\nd/data.bin\n", b"")
# An argument's "\u00e9" as the program gets it: UTF-8 on Linux, the ANSI code page (1252)
# on Windows.
E_ACUTE = b"%E9" if on_windows() else b"%C3%A9"
URL = "https://archive.test/x.tar"


def ok(body, length=True):
    head = b"HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\n"
    if length:
        head += b"Content-Length: %d\r\n" % len(body)
    return head + b"Connection: close\r\n\r\n" + body


def chunked(body, sizes):
    """`body` in chunks of the given sizes (the last one repeated), then the last chunk."""
    out, i, n = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 0, 0
    while i < len(body):
        size = min(sizes[min(n, len(sizes) - 1)], len(body) - i)
        out += b"%x;ext=1\r\n" % size + body[i:i + size] + b"\r\n"
        i, n = i + size, n + 1
    return out + b"0\r\nX-Trailer: t\r\n\r\n"


def redirect(status, location):
    return b"HTTP/1.1 %d Moved\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % (
        status, location)


def local_result(tmp_path, letters, data):
    path = tmp_path / "local.archive"
    path.write_bytes(data)
    r = run_tar(letters, str(path), cwd=tmp_path)
    return r.rc, r.out, r.err


def request_lines(requests):
    return [q.split(b"\r\n")[0] for q in requests]


CURL_ONLY = pytest.mark.posix_only("libcurl's trust settings; WinHTTP uses the system's store")


@CURL_ONLY
@pytest.mark.parametrize("how", ["SSL_CERT_FILE", "--cacert", "SSL_CERT_DIR"])
def test_trusted_certificate(tmp_path, pki, how):
    env, extra = dict(SYSTEM_STORE), []
    if how == "SSL_CERT_FILE":
        env["SSL_CERT_FILE"] = pki.ca
    elif how == "SSL_CERT_DIR":
        env["SSL_CERT_DIR"] = pki.ca_dir
    else:
        extra = ["--cacert", pki.ca]
    with http_server("127.0.0.2", ok(TAR), port=443, tls=pki.server_context()) as requests:
        r = run_tar("tf", URL, *extra, cwd=tmp_path, env=env)
    assert (r.rc, r.out, r.err) == LISTED
    assert requests == [b"GET /x.tar HTTP/1.1\r\nHost: archive.test\r\nAccept: */*\r\n\r\n"]


UNTRUSTED = b"https failed: SSL certificate problem: unable to get local issuer certificate\n"


def test_untrusted_certificate(tmp_path, pki, trusted):
    out = tmp_path / "out"
    out.mkdir()
    with http_server("127.0.0.2", ok(TAR), port=443, tls=pki.server_context(False)):
        r = run_tar("xf", URL, cwd=out, env=trusted)
    assert_failure(r, UNTRUSTED)
    assert list(out.iterdir()) == []  # nothing is made from a response that never came


@CURL_ONLY
@pytest.mark.parametrize("trusted_cert,env,extra,err", [
    # A certificate of an authority nobody named, with and without the trusted one named.
    (False, "ca", [], UNTRUSTED),
    (False, None, ["--cacert", "ca"], UNTRUSTED),
    # The trusted certificate, but the program was not told of its authority.
    (True, None, [], UNTRUSTED),
    # --cacert names the bundle: SSL_CERT_FILE does not add to it.
    (True, "ca", ["--cacert", "untrusted-ca"], UNTRUSTED),
    (True, None, ["--cacert", "missing"], None),
], ids=["untrusted", "untrusted-cacert", "not-told", "cacert-wins", "cacert-missing"])
def test_certificate_refused(tmp_path, pki, trusted_cert, env, extra, err):
    files = {"ca": pki.ca, "untrusted-ca": pki.untrusted_ca,
             "missing": str(tmp_path / "no-such.pem")}
    environment = dict(SYSTEM_STORE)
    if env:
        environment["SSL_CERT_FILE"] = files[env]
    extra = [files.get(a, a) for a in extra]
    out = tmp_path / "out"
    out.mkdir()
    with http_server("127.0.0.2", ok(TAR), port=443, tls=pki.server_context(trusted_cert)):
        r = run_tar("xf", URL, *extra, cwd=out, env=environment)
    assert (r.rc, r.out) == (1, b"")
    if err is None:
        assert r.err.startswith(b"https failed: ") and r.err.endswith(b"\n")
        assert r.err.count(b"\n") == 1
    else:
        assert r.err == err
    assert list(out.iterdir()) == []  # nothing is made from a response that never came


# --cacert names the authorities, on Windows too (the server's chain is checked against the
# file there, before the request is sent), whatever the system's store holds: under wine the
# test authority is in it as well.
@pytest.mark.parametrize("trusted_cert,bundle,accepted", [
    (True, "ca", True),
    (False, "untrusted-ca", True),  # an authority only the file knows
    (True, "untrusted-ca", False),  # the store's authority, but not the file's
    (False, "ca", False),
    (True, "missing", False),
    (True, "not-pem", False),
], ids=["trusted", "file-only", "store-only", "neither", "missing", "not-a-certificate"])
def test_cacert_decides(tmp_path, pki, trusted_cert, bundle, accepted):
    (tmp_path / "not-pem").write_bytes(b"no certificate here\n")
    files = {"ca": pki.ca, "untrusted-ca": pki.untrusted_ca,
             "missing": str(tmp_path / "no-such.pem"), "not-pem": str(tmp_path / "not-pem")}
    out = tmp_path / "out"
    out.mkdir()
    with http_server("127.0.0.2", ok(TAR), port=443,
                     tls=pki.server_context(trusted_cert)) as requests:
        r = run_tar("xf", URL, "--cacert", files[bundle], cwd=out, env=SYSTEM_STORE)
    if accepted:
        assert (r.rc, r.out, r.err) == (0, b"", b"")
        assert (out / "f.txt").read_bytes() == b"hello\n"
        return
    assert (r.rc, r.out) == (1, b"")
    assert r.err.startswith(b"https failed: ") and r.err.count(b"\n") == 1
    assert list(out.iterdir()) == []
    # Nothing is sent to a server the file does not vouch for; wine's WinHTTP sends the
    # request line even though the check closed the request (no response is read).
    assert requests == [] or (on_windows() and len(requests) == 1)


def test_name_not_in_the_certificate(tmp_path, pki, trusted):
    # 127.0.0.5 is not among the certificate's addresses.
    with http_server("127.0.0.5", ok(TAR), port=443, tls=pki.server_context()):
        r = run_tar("tf", "https://127.0.0.5/x.tar", cwd=tmp_path, env=trusted)
    assert (r.rc, r.out) == (1, b"")
    assert r.err.startswith(b"https failed: ") and r.err.count(b"\n") == 1
    assert on_windows() or b"127.0.0.5" in r.err


@pytest.mark.parametrize("name,letters,body", [
    ("plain", "tvf", TAR),
    ("gzip", "tzvf", GZ),
    ("gzip-cut", "tzvf", GZ[:len(GZ) // 2]),
    ("not-compressed", "tzvf", TAR),
], ids=["plain", "gzip", "gzip-cut", "not-compressed"])
@pytest.mark.parametrize("framing", ["length", "close", "chunked"])
def test_archive_reads_as_from_a_file(tmp_path, pki, trusted, name, letters, body, framing):
    if on_windows() and framing == "chunked" and name == "gzip-cut":
        pytest.skip("wine's WinHTTP hands on wrong bytes at the end of a cut chunked body")
    if framing == "chunked":
        response = chunked(body, [1, 7, 500, 4096])
    else:
        response = ok(body, length=framing == "length")
    with http_server("127.0.0.2", response, port=443, tls=pki.server_context()):
        r = run_tar(letters, URL, cwd=tmp_path, env=trusted)
    assert (r.rc, r.out, r.err) == local_result(tmp_path, letters, body)


def test_large_archive_is_extracted_whole(tmp_path, pki, trusted):
    # Much more than the buffer between libcurl and the reader: the transfer pauses and
    # resumes many times.
    rng = random.Random(6)
    files = {b"big/%d.bin" % i: rng.randbytes(rng.randrange(1, 3 << 20)) for i in range(6)}
    tar = b"".join(entry(name, data) for name, data in files.items()) + end_of_archive()
    out = tmp_path / "out"
    out.mkdir()
    with http_server("127.0.0.2", ok(gzip.compress(tar, compresslevel=1)), port=443,
                     tls=pki.server_context()):
        r = run_tar("xzf", URL, cwd=out, env=trusted, timeout=120)
    assert (r.rc, r.err) == (0, b"")
    for name, data in files.items():
        assert (out / name.decode()).read_bytes() == data


@pytest.mark.parametrize("close_notify", [True, False], ids=["close-notify", "cut-tls"])
@pytest.mark.parametrize("length", [True, False], ids=["length", "no-length"])
def test_body_cut_short(tmp_path, pki, trusted, close_notify, length):
    cut = TAR[:1000]
    response = ok(TAR, length)[:-len(TAR)] + cut
    with http_server("127.0.0.2", response, port=443, tls=pki.server_context(),
                     close_notify=close_notify):
        r = run_tar("tf", URL, cwd=tmp_path, env=trusted)
    assert (r.rc, r.out, r.err) == local_result(tmp_path, "tf", cut)


def test_chunked_body_cut_short(tmp_path, pki, trusted):
    whole = chunked(TAR, [3000])
    start = whole.index(b"ext=1\r\n") + 7
    with http_server("127.0.0.2", whole[:start + 2000], port=443, tls=pki.server_context()):
        r = run_tar("tf", URL, cwd=tmp_path, env=trusted)
    assert (r.rc, r.out, r.err) == local_result(tmp_path, "tf", TAR[:2000])


@pytest.mark.parametrize("response,err", [
    (b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nno such!\n", b"http error 404!\n"),
    (b"HTTP/1.1 500 Oops\r\n\r\n", b"http error 500!\n"),
    (b"HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n", b"http error 301!\n"),
    (b"", b"https failed: Empty reply from server\n"),
], ids=["404", "500", "301-no-location", "empty"])
def test_error_responses(tmp_path, pki, trusted, response, err):
    with http_server("127.0.0.2", response, port=443, tls=pki.server_context()):
        r = run_tar("tf", URL, cwd=tmp_path, env=trusted)
    assert_failure(r, err)


@pytest.mark.parametrize("url,err", [
    ("https://127.0.0.9/x.tar",
     b"https failed: Failed to connect to 127.0.0.9 port 443 after 0 ms: "
     b"Couldn't connect to server\n"),
    ("https://no-such-name.test/x.tar", b"https failed: Could not resolve host: no-such-name.test\n"),
    ("https://", b"invalid url syntax!\n"),
    ("https:///x.tar", b"invalid url syntax!\n"),
    ("https://127.0.0.2:70000/x.tar", b"invalid port in url!\n"),
])
def test_connection_failures(tmp_path, trusted, url, err):
    r = run_tar("tf", url, cwd=tmp_path, env=trusted)
    assert_failure(r, err)


@pytest.mark.parametrize("url,port,request_line,host", [
    ("HTTPS://archive.test/x.tar", 443, b"GET /x.tar HTTP/1.1", b"archive.test"),
    ("hTTps://archive.test:8443/x.tar", 8443, b"GET /x.tar HTTP/1.1", b"archive.test:8443"),
    ("https://archive.test/a b/caf\u00e9%41%zz?q=\"1\"#frag", 443,
     b"GET /a%20b/caf" + E_ACUTE + b"%41%25zz?q=%221%22 HTTP/1.1", b"archive.test"),
    ("https://archive.test/a/../b/./c.tar", 443, b"GET /a/../b/./c.tar HTTP/1.1",
     b"archive.test"),
])
def test_request_text(tmp_path, pki, trusted, url, port, request_line, host):
    with http_server("127.0.0.2", ok(TAR), port=port, tls=pki.server_context()) as requests:
        r = run_tar("tf", url, cwd=tmp_path, env=trusted)
    assert (r.rc, r.out, r.err) == LISTED
    if on_windows():
        # WinHTTP sends headers of its own (User-Agent, Connection) around the Host.
        assert request_lines(requests) == [request_line]
        assert b"\r\nHost: " + host + b"\r\n" in requests[0]
    else:
        assert requests == [request_line + b"\r\nHost: " + host + b"\r\nAccept: */*\r\n\r\n"]


def test_http_redirects_to_https(tmp_path, pki, trusted):
    with http_server("127.0.0.2", redirect(301, b"https://secure.test:8443/x.tar")) as plain, \
            http_server("127.0.0.3", ok(TAR), port=8443, tls=pki.server_context()) as secure:
        r = run_tar("tf", "http://archive.test/old.tar", cwd=tmp_path, env=trusted)
    assert (r.rc, r.out, r.err) == LISTED
    assert request_lines(plain) == [b"GET /old.tar HTTP/1.0"]
    assert request_lines(secure) == [b"GET /x.tar HTTP/1.1"]


def test_https_redirects_to_http(tmp_path, pki, trusted):
    # Relative: the scheme stays https; then an absolute one to plain HTTP.
    def secure_answer(request):
        if request.startswith(b"GET /a.tar "):
            return redirect(302, b"b/../c.tar")
        return redirect(307, b"http://archive.test/plain.tar")
    with http_server("127.0.0.3", secure_answer, port=443, tls=pki.server_context(),
                     connections=2) as secure, \
            http_server("127.0.0.2", b"HTTP/1.0 200 OK\r\n\r\n" + TAR) as plain:
        r = run_tar("tf", "https://secure.test/a.tar", cwd=tmp_path, env=trusted)
    assert (r.rc, r.out, r.err) == LISTED
    assert request_lines(secure) == [b"GET /a.tar HTTP/1.1", b"GET /c.tar HTTP/1.1"]
    assert plain == [b"GET /plain.tar HTTP/1.0\r\nHost: archive.test:80\r\n\r\n"]


def test_redirect_loop_across_schemes(tmp_path, pki, trusted):
    # http -> https -> http -> ...: redirects are counted across both.
    with http_server("127.0.0.2", redirect(302, b"https://secure.test/loop"),
                     connections=10) as plain, \
            http_server("127.0.0.3", redirect(302, b"http://archive.test/loop"), port=443,
                        tls=pki.server_context(), connections=10) as secure:
        r = run_tar("tf", "http://archive.test/loop", cwd=tmp_path, env=trusted)
    assert (r.rc, r.out, r.err) == (1, b"", b"too many redirects!\n")
    assert (len(plain), len(secure)) == (3, 3)


def test_redirect_to_untrusted_https(tmp_path, pki, trusted):
    with http_server("127.0.0.2", redirect(302, b"https://secure.test/x.tar")), \
            http_server("127.0.0.3", ok(TAR), port=443, tls=pki.server_context(False)):
        r = run_tar("tf", "http://archive.test/x.tar", cwd=tmp_path, env=trusted)
    assert_failure(r, UNTRUSTED)


@pytest.mark.posix_only("WinHTTP takes its proxy from the system's settings")
@pytest.mark.parametrize("bypass", [False, True], ids=["through-proxy", "no_proxy"])
def test_proxy_from_the_environment(tmp_path, pki, trusted, bypass):
    env = dict(trusted, https_proxy="http://127.0.0.4:3128")
    if bypass:
        env["no_proxy"] = "archive.test"
    with connect_proxy("127.0.0.4", 3128) as proxied, \
            http_server("127.0.0.2", ok(TAR), port=443, tls=pki.server_context()) as requests:
        r = run_tar("tf", URL, cwd=tmp_path, env=env)
    assert (r.rc, r.out, r.err) == LISTED
    assert len(requests) == 1
    if bypass:
        assert proxied == []
    else:
        assert request_lines(proxied) == [b"CONNECT archive.test:443 HTTP/1.1"]
