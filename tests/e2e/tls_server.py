"""Certificates for the HTTPS tests, made with openssl at test time, and TLS contexts of
servers that present them.

make_pki(folder) makes two certificate authorities: a trusted one, whose certificate the
tests hand to the program (through SSL_CERT_FILE or --cacert), and an untrusted one, which
the program is never told about. Each signs a server certificate for the test names and
loopback addresses below.
"""
import os
import ssl
import subprocess

# The names and addresses the server certificates are good for.
SERVER_NAMES = ("localhost", "archive.test", "secure.test")
SERVER_ADDRESSES = ("127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4")


class Pki:
    """Paths of the files make_pki() made."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = os.path.join(folder, "ca.pem")
        self.server_cert = os.path.join(folder, "server.pem")
        self.server_key = os.path.join(folder, "server.key")
        self.untrusted_ca = os.path.join(folder, "untrusted-ca.pem")
        self.untrusted_cert = os.path.join(folder, "untrusted.pem")
        self.untrusted_key = os.path.join(folder, "untrusted.key")
        self.ca_dir = os.path.join(folder, "ca-dir")

    def server_context(self, trusted=True):
        """A TLS server context with the trusted or the untrusted server certificate."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if trusted:
            context.load_cert_chain(self.server_cert, self.server_key)
        else:
            context.load_cert_chain(self.untrusted_cert, self.untrusted_key)
        return context


def _openssl(*args, cwd):
    proc = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True,
                          timeout=60)
    if proc.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)} failed: {proc.stderr.strip()}")
    return proc.stdout


# RSA keys, not elliptic-curve ones: wine's certificate chain check refuses an ECDSA
# signature whose r or s is shorter than the curve's size (about one certificate in a
# hundred), which made the Windows suite fail now and then for nothing the program did.
KEY = ("-newkey", "rsa:2048")


def _authority(folder, name):
    _openssl("req", "-x509", *KEY, "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem",
             "-days", "2", "-subj", f"/CN=tinytar test {name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def _server(folder, name, ca):
    alt = ",".join([f"DNS:{n}" for n in SERVER_NAMES] + [f"IP:{a}" for a in SERVER_ADDRESSES])
    with open(os.path.join(folder, f"{name}.ext"), "w") as f:
        f.write(f"subjectAltName={alt}\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    _openssl("req", *KEY, "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
             "-subj", f"/CN={SERVER_NAMES[0]}", cwd=folder)
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
             "-CAcreateserial", "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext",
             cwd=folder)


def make_pki(folder):
    """Makes both authorities and their server certificates in `folder`; also a directory
    of the trusted authority's certificate under its hash name (for SSL_CERT_DIR)."""
    os.makedirs(folder, exist_ok=True)
    _authority(folder, "ca")
    _server(folder, "server", "ca")
    _authority(folder, "untrusted-ca")
    _server(folder, "untrusted", "untrusted-ca")
    pki = Pki(folder)
    os.makedirs(pki.ca_dir, exist_ok=True)
    subject_hash = _openssl("x509", "-hash", "-noout", "-in", pki.ca, cwd=folder).strip()
    with open(pki.ca) as src, open(os.path.join(pki.ca_dir, f"{subject_hash}.0"), "w") as dst:
        dst.write(src.read())
    return pki
