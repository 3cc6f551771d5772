"""A small HTTP (or HTTPS) server of one file that answers Range requests, for the tests and
benchmarks of ranged reading: it can refuse ranges, change the file's ETag between requests,
break a response part way, and throttle or delay each connection. It logs every request:
the range asked for and the body bytes it sent."""
import contextlib
import re
import socket
import threading
import time


class Request:
    """One request as the server saw it."""

    def __init__(self, first, last):
        self.first = first  # the Range's first byte, or None without a Range
        self.last = last    # its last byte, or None for the file's end
        self.sent = 0       # body bytes sent


class RangeServer:
    """Serves `data` (bytes) or the file at `path` for any GET, one thread per connection.

    accept_ranges: answer Range requests with 206 (else 200 with the whole file).
    etag(n): the ETag of the n-th request (0 on), or None for none; default a fixed one.
    cut(n, request): body bytes after which the n-th response breaks, or None.
    rate: bytes per second per connection (None: no limit); delay: seconds before each answer.
    stall(n, request): body bytes after which the n-th response stops sending (and keeps the
    connection open until the server stops), or None.
    """

    def __init__(self, *, data=None, path=None, accept_ranges=True, etag=None, cut=None,
                 rate=None, delay=0.0, tls=None, last_modified=None, stall=None):
        self.data = data
        self.path = path
        self.size = len(data) if data is not None else _size(path)
        self.accept_ranges = accept_ranges
        self.etag = etag or (lambda n: '"v1"')
        self.cut = cut or (lambda n, request: None)
        self.rate = rate
        self.delay = delay
        self.tls = tls
        self.last_modified = last_modified
        self.stall = stall or (lambda n, request: None)
        self.stopped = threading.Event()
        self.port = None
        self.requests = []
        self.lock = threading.Lock()

    def clear_log(self):
        with self.lock:
            self.requests = []

    def bytes_sent(self):
        with self.lock:
            return sum(r.sent for r in self.requests)

    def ranges(self):
        with self.lock:
            return [(r.first, r.last) for r in self.requests]

    def _body(self, first, end):
        if self.data is not None:
            view = memoryview(self.data)
            step = 1 << 16
            for at in range(first, end, step):
                yield view[at:min(end, at + step)]
            return
        with open(self.path, "rb") as f:
            f.seek(first)
            left = end - first
            while left > 0:
                chunk = f.read(min(left, 1 << 16))
                if not chunk:
                    return
                left -= len(chunk)
                yield chunk

    def answer(self, conn):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 16384:
            chunk = conn.recv(4096)
            if not chunk:
                return
            head += chunk
        match = re.search(rb"\r\nrange:\s*bytes=(\d+)-(\d*)\r\n", head, re.IGNORECASE)
        first = last = None
        if match:
            first = int(match.group(1))
            last = int(match.group(2)) if match.group(2) else None
        request = Request(first, last)
        with self.lock:
            number = len(self.requests)
            self.requests.append(request)
        if self.delay:
            time.sleep(self.delay)
        etag = self.etag(number)
        fields = b"Content-Type: application/x-tar\r\nConnection: close\r\n"
        if etag is not None:
            fields += b"ETag: " + etag.encode() + b"\r\n"
        if self.last_modified:
            fields += b"Last-Modified: " + self.last_modified.encode() + b"\r\n"
        if self.accept_ranges:
            fields += b"Accept-Ranges: bytes\r\n"
        if first is not None and self.accept_ranges and first < self.size:
            end = self.size if last is None else min(last + 1, self.size)
            status = (b"HTTP/1.1 206 Partial Content\r\n"
                      + b"Content-Range: bytes %d-%d/%d\r\n" % (first, end - 1, self.size))
        else:
            first, end = 0, self.size
            status = b"HTTP/1.1 200 OK\r\n"
        conn.sendall(status + fields + b"Content-Length: %d\r\n\r\n" % (end - first))
        cut = self.cut(number, request)
        stall = self.stall(number, request)
        if stall is not None:
            cut = stall if cut is None else min(cut, stall)
        started = time.monotonic()
        for piece in self._body(first, end):
            if cut is not None and request.sent + len(piece) > cut:
                piece = piece[:max(0, cut - request.sent)]
            conn.sendall(piece)
            with self.lock:
                request.sent += len(piece)
            if cut is not None and request.sent >= cut:
                if stall is not None and cut == stall:
                    self.stopped.wait(30)
                    return
                time.sleep(0.05)
                _reset(conn)
                return
            if self.rate:
                ahead = request.sent / self.rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
        if hasattr(conn, "unwrap"):
            conn.unwrap()


def _size(path):
    with open(path, "rb") as f:
        f.seek(0, 2)
        return f.tell()


def _reset(conn):
    if hasattr(conn, "unwrap"):
        conn = socket.socket(fileno=conn.detach())
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    conn.close()


@contextlib.contextmanager
def serving(server, *, address="127.0.0.2", port=80, timeout=60.0, sndbuf=None):
    """Serves `server` on address:port in threads of its own until the block ends (at most
    `timeout` seconds per connection). `sndbuf`: the send buffer of each connection, small
    so that a client that goes away leaves little sent into the kernel's buffers."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    server.port = listener.getsockname()[1]
    listener.listen(64)
    listener.settimeout(0.1)
    stop = threading.Event()
    threads = []

    def handle(conn):
        try:
            with conn:
                conn.settimeout(timeout)
                if server.tls is not None:
                    conn = server.tls.wrap_socket(conn, server_side=True)
                server.answer(conn)
        except OSError:
            pass  # the client left early

    def accept():
        while not stop.is_set():
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            if sndbuf:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, sndbuf)
            thread = threading.Thread(target=handle, args=(conn,), daemon=True)
            thread.start()
            threads.append(thread)

    acceptor = threading.Thread(target=accept, daemon=True)
    acceptor.start()
    try:
        yield server
    finally:
        stop.set()
        server.stopped.set()
        acceptor.join(5)
        listener.close()
        for thread in threads:
            thread.join(timeout)
