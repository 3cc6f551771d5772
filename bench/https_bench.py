#!/usr/bin/env python3
"""Times extracting a .tar.gz over HTTPS from a local server: this program reading the URL
itself against `curl -s URL | tar xzf -` (GNU tar), with hyperfine.

Makes a .tar.gz of a source tree (default /usr/include, gzip -6) on tmpfs, a test
certificate authority and server certificate with openssl, and serves the file from a small
TLS server (Python's ssl module, one thread per connection, Content-Length set) on
127.0.0.1. Prints hyperfine's table and the ratio of the medians.

Usage: bench/https_bench.py [--tar PATH] [--runs N] [--tree DIR]
"""
import argparse
import json
import os
import shlex
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from tls_server import make_pki  # noqa: E402


def serve(listener, context, path, stop):
    """Answers every GET on `listener` with the file at `path`, until `stop` is set."""
    size = os.path.getsize(path)

    def answer(conn):
        with conn:
            try:
                tls = context.wrap_socket(conn, server_side=True)
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = tls.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n"
                            b"Connection: close\r\n\r\n" % size)
                with open(path, "rb") as f:
                    while chunk := f.read(1 << 18):
                        tls.sendall(chunk)
                tls.unwrap()
            except OSError:
                pass

    listener.settimeout(0.2)
    while not stop.is_set():
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        conn.settimeout(60)
        threading.Thread(target=answer, args=(conn,), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tar", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "release", "tar"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--tree", default="/usr/include")
    args = parser.parse_args()
    ours = os.path.abspath(args.tar)

    root = tempfile.mkdtemp(prefix="https-bench-", dir="/dev/shm")
    archive = os.path.join(root, "tree.tar.gz")
    parent, name = os.path.split(os.path.abspath(args.tree))
    subprocess.run(f"tar cf - -C {shlex.quote(parent)} {shlex.quote(name)} | gzip -6 > "
                   f"{shlex.quote(archive)}", shell=True, check=True)
    pki = make_pki(os.path.join(root, "pki"))
    context = pki.server_context()

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    stop = threading.Event()
    threading.Thread(target=serve, args=(listener, context, archive, stop), daemon=True).start()

    url = f"https://127.0.0.1:{port}/tree.tar.gz"
    out = os.path.join(root, "out")
    fresh = f"rm -rf {out} && mkdir -p {out} && sleep 0.2"
    env = dict(os.environ, SSL_CERT_FILE=pki.ca)
    commands = {
        "ours": shlex.join([ours, "xzf", url, "-C", out]),
        "curl | gnu tar": f"curl -s --cacert {pki.ca} {url} | tar xzf - -C {out}",
    }
    report = os.path.join(root, "hyperfine.json")
    hyperfine = ["hyperfine", "-w", "2", "-r", str(args.runs), "--prepare", fresh,
                 "--export-json", report]
    for label, command in commands.items():
        hyperfine += ["-n", label, command]
    print(f"archive: {os.path.getsize(archive) / 1e6:.1f} MB compressed, served at {url}")
    subprocess.run(hyperfine, check=True, env=env)
    with open(report) as f:
        medians = {r["command"]: r["median"] for r in json.load(f)["results"]}
    ratio = medians["ours"] / medians["curl | gnu tar"]
    print(f"medians: ours {medians['ours'] * 1000:.1f} ms, curl | gnu tar "
          f"{medians['curl | gnu tar'] * 1000:.1f} ms, ours/peer {ratio:.2f}")
    stop.set()
    subprocess.run(["rm", "-rf", root], check=False)


if __name__ == "__main__":
    main()
