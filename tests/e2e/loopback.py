"""A private network of this test process, and small HTTP servers on its loopback addresses.

enter_private_network() moves the test process itself into a new network namespace, where
only the loopback interface exists and is up, so no name lookup or connection of the
programs it starts can leave the machine; with a new mount namespace too, /etc/hosts and
/etc/resolv.conf are our own. There is no way back, which is the point: a test that needs the
network runs after it, or is skipped.
"""
import contextlib
import ctypes
import os
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000

# The hosts file of the network tests: the names their servers answer for.
TEST_HOSTS = """127.0.0.1 localhost
127.0.0.2 archive.test
127.0.0.3 secure.test
127.0.0.21 refusing.test
127.0.0.22 refusing.test
127.0.0.23 refusing.test
"""

# Lookups of names that are not in the hosts file go here and are refused at once.
RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"

_entered = {}


def _run(*cmd):
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
    if proc.returncode != 0:
        return f"{' '.join(cmd)} failed: {proc.stderr.strip()}"
    return None


def _bind_file(text, target):
    fd, path = tempfile.mkstemp(prefix="netns-")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.chmod(path, 0o644)
    return _run("mount", "--bind", path, target)


def _enter(hosts):
    if os.geteuid() != 0:
        return "network tests need root to make a private network namespace"
    ip = shutil.which("ip") or shutil.which("ip", path="/usr/sbin:/sbin")
    mount = shutil.which("mount")
    if ip is None:
        return "network tests need 'ip' (iproute2) to bring up loopback in their namespace"
    if threading.active_count() != 1:
        return "network tests must enter their namespace before any thread starts"
    libc = ctypes.CDLL(None, use_errno=True)
    with_mounts = mount is not None and libc.unshare(CLONE_NEWNET | CLONE_NEWNS) == 0
    if not with_mounts and libc.unshare(CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        return f"cannot make a private network namespace: unshare: {os.strerror(err)}"
    # From here on this process is outside the machine's network for good.
    reason = _run(ip, "link", "set", "lo", "up")
    if reason:
        return reason
    names = [name for _, name in socket.if_nameindex()]
    if names != ["lo"]:
        return f"private network namespace has unexpected interfaces: {names}"
    # Mounts must not propagate back to the machine's mount namespace before anything is bound.
    if with_mounts and not (_run(mount, "--make-rprivate", "/")
                            or _bind_file(hosts, "/etc/hosts")
                            or _bind_file(RESOLV_CONF, "/etc/resolv.conf")):
        _entered["hosts"] = True
    return None


def enter_private_network(hosts):
    """Enters the private network once per process, with `hosts` as /etc/hosts where a
    private mount namespace can be made too. Returns None when the process is inside it,
    else the reason why it is not (then skip, never run)."""
    if "reason" not in _entered:
        _entered["reason"] = _enter(hosts)
    return _entered["reason"]


def trust_in_system_store(ca_file):
    """Makes `ca_file` the machine's certificate bundle inside the private mount namespace,
    for clients that read only the system's store (WinHTTP under wine imports it when its
    prefix is made). Returns None, or the reason why it cannot."""
    if not has_private_hosts():
        return "no private mount namespace"
    return _run("mount", "--bind", ca_file, "/etc/ssl/certs/ca-certificates.crt")


def has_private_hosts():
    """Whether /etc/hosts is the one given to enter_private_network()."""
    return _entered.get("hosts", False)


@contextlib.contextmanager
def http_server(address, response, *, port=80, tls=None, close_notify=True, delay=None,
                connections=1, timeout=20.0, reset=False):
    """Serves `response` (bytes, sent as they are, or a function of the request that gives
    them) on `address` and `port` to at most `connections` clients, then closes each
    connection. With `tls` (a server ssl.SSLContext), speaks TLS, and ends each connection
    with a TLS close_notify unless `close_notify` is false (the stream then looks cut). With
    `delay`, sends one byte per send() and sleeps `delay` seconds between them. With `reset`,
    ends the connection with a reset instead of a close, so the client's next receive fails.
    Yields the list of requests received. Stops by itself after `timeout` seconds at the
    latest."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(8)
    listener.setblocking(False)
    requests = []
    stop = threading.Event()
    deadline = time.monotonic() + timeout

    def read_request(conn):
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 8192 and time.monotonic() < deadline:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        return data

    def send_response(conn, request):
        data = response(request) if callable(response) else response
        if delay is None:
            conn.sendall(data)
            return
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i in range(len(data)):
            if stop.is_set() or time.monotonic() > deadline:
                return
            conn.sendall(data[i:i + 1])
            time.sleep(delay)

    def serve():
        served = 0
        while served < connections and not stop.is_set() and time.monotonic() < deadline:
            ready, _, _ = select.select([listener], [], [], 0.05)
            if not ready:
                continue
            try:
                conn, _ = listener.accept()
            except BlockingIOError:
                continue
            served += 1
            with conn:
                conn.setblocking(True)
                conn.settimeout(max(0.1, deadline - time.monotonic()))
                try:
                    if tls is not None:
                        conn = tls.wrap_socket(conn, server_side=True)
                    request = read_request(conn)
                    requests.append(request)
                    send_response(conn, request)
                    if tls is not None and close_notify and not reset:
                        conn = conn.unwrap()
                    if reset:
                        # Give the client time to take the bytes in, then abort.
                        time.sleep(0.2)
                        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                        struct.pack("ii", 1, 0))
                    else:
                        conn.shutdown(socket.SHUT_WR)
                except OSError:
                    pass  # the client may leave early: that is its business
                finally:
                    conn.close()  # the TLS or unwrapped socket, when it is another one

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        yield requests
    finally:
        stop.set()
        thread.join(timeout + 5)
        listener.close()


@contextlib.contextmanager
def connect_proxy(address, port, *, timeout=20.0):
    """An HTTP proxy on `address` and `port` for one client: it takes a CONNECT request,
    connects to its target (a loopback address only) and relays bytes both ways until one
    side closes. Yields the list of request heads received. Stops by itself after
    `timeout` seconds at the latest."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(4)
    listener.setblocking(False)
    requests = []
    stop = threading.Event()
    deadline = time.monotonic() + timeout

    def relay(client):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 8192:
            chunk = client.recv(4096)
            if not chunk:
                return
            head += chunk
        requests.append(head)
        words = head.split(b"\r\n", 1)[0].split()
        if len(words) != 3 or words[0] != b"CONNECT":
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\n\r\n")
            return
        host, _, target_port = words[1].decode().rpartition(":")
        target_address = socket.gethostbyname(host)
        if not target_address.startswith("127."):
            client.sendall(b"HTTP/1.1 403 Forbidden\r\n\r\n")
            return
        with socket.create_connection((target_address, int(target_port)), timeout=5) as server:
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            ends = {client: server, server: client}
            while time.monotonic() < deadline and not stop.is_set():
                ready, _, _ = select.select(list(ends), [], [], 0.05)
                for sock in ready:
                    data = sock.recv(65536)
                    if not data:
                        return
                    ends[sock].sendall(data)

    def serve():
        while not stop.is_set() and time.monotonic() < deadline:
            ready, _, _ = select.select([listener], [], [], 0.05)
            if ready:
                break
        else:
            return
        try:
            client, _ = listener.accept()
        except OSError:
            return
        with client:
            client.setblocking(True)
            client.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                relay(client)
            except OSError:
                pass  # either side may leave early

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        yield requests
    finally:
        stop.set()
        thread.join(timeout + 5)
        listener.close()
