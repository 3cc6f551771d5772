"""A small HTTP/1.0 server of files that answers `Range: bytes=A-B` requests (or not) and
notes every request, for the tests of ranged reading. Threaded, bounded: it serves until
the `with` block ends, and each connection waits at most a few seconds."""
import contextlib
import http.server
import re
import threading
import time

RANGE = re.compile(r"bytes=(\d+)-(\d*)$")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    timeout = 5

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        asked = self.headers.get("Range")
        if server.delay:
            time.sleep(server.delay)
        with server.lock:
            server.requests.append((self.path, asked))
        data = server.files.get(self.path)
        if data is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        etag = server.etags.get(self.path, '"%d"' % len(data))
        modified = server.modified.get(self.path)
        match = RANGE.match(asked or "")
        if match and server.refuse_ranges_after_probe and asked != "bytes=0-0" and \
                not self.path.endswith(".index"):
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if match and server.ranges:
            first = int(match[1])
            last = int(match[2]) if match[2] else len(data) - 1
            last = min(last, len(data) - 1)
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))
            self.send_header("Content-Length", str(last - first + 1))
            self.send_header("ETag", etag)
            if modified:
                self.send_header("Last-Modified", modified)
            self.end_headers()
            self.wfile.write(data[first:last + 1])
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("ETag", etag)
        if modified:
            self.send_header("Last-Modified", modified)
        self.end_headers()
        self.wfile.write(data)


@contextlib.contextmanager
def range_server(files, *, address="127.0.0.2", port=80, ranges=True, etags=None,
                 modified=None, delay=0.0, tls=None, refuse_ranges_after_probe=False):
    """Serves `files` (path -> bytes); with `ranges` false every request gets the whole
    file; `etags` and `modified` give paths their ETag and Last-Modified fields. Yields the
    server: its `requests` list holds (path, Range header or None); its `files`, `etags` and
    `modified` may be changed while it serves. `delay`: seconds each answer waits (a
    network's round trip). With `tls` (a server ssl.SSLContext), speaks HTTPS. With
    `refuse_ranges_after_probe`, every range but the first byte's gets a 500 (an index's
    ranges excepted)."""
    server = http.server.ThreadingHTTPServer((address, port), _Handler)
    server.daemon_threads = True
    if tls is not None:
        server.socket = tls.wrap_socket(server.socket, server_side=True)
    server.files = dict(files)
    server.etags = dict(etags or {})
    server.modified = dict(modified or {})
    server.ranges = ranges
    server.delay = delay
    server.refuse_ranges_after_probe = refuse_ranges_after_probe
    server.requests = []
    server.lock = threading.Lock()
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                              daemon=True)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()
        thread.join(10)


def ranged_bytes(requests, path):
    """The bytes asked for by closed ranges of `path`, and the count of those requests."""
    total = 0
    count = 0
    for asked_path, asked in requests:
        match = RANGE.match(asked or "")
        if asked_path == path and match and match[2]:
            total += int(match[2]) - int(match[1]) + 1
            count += 1
    return total, count
