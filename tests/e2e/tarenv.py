"""The program under test: how to run it, and what its platform changes in the expectations.

TAR_BIN names the binary, or holds a whole command line ("wine /path/tar.exe"); TAR_WRAPPER,
when set, is put in front of it (CMake sets it to the emulator of a cross build). A program
that needs a runner is started through a small generated script, so that TAR_BIN is always
one executable that tests may also start by themselves.
"""
import atexit
import errno
import glob
import os
import shlex
import shutil
import subprocess
import tempfile

from tarblock import end_of_archive, header

_DEFAULT_BIN = os.path.join(os.path.dirname(__file__), "..", "..", "build", "dev", "tar")

# Under wine: no debug chatter on stderr, and no offer to install Mono or Gecko into a new
# prefix. One wineserver is kept for the whole run (it ends by itself 30 seconds after the
# last case) and is started, with its helper processes, before the case runs: the helpers
# inherit the standard descriptors of the wine process that starts them, so a case that
# started them would wait for their end. The first run also makes the prefix, whose
# messages no case should see.
#
# Wine makes sockets in its server, so a program in a network namespace of its own (the
# network tests make one) needs a server in that namespace, and so a prefix of its own.
_WINE_SCRIPT = """#!/bin/sh
export WINEDEBUG="${WINEDEBUG--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=}"
net=$(readlink /proc/self/ns/net)
if [ "$net" != %(home_net)s ]; then
    export WINEPREFIX=%(folder)s/wineprefix-$(echo "$net" | tr -dc 0-9)
fi
mkdir -p "${WINEPREFIX:-$HOME/.wine}"
if wineserver -p30 >/dev/null 2>&1; then
    %(command)s </dev/null >/dev/null 2>&1
fi
exec %(command)s "$@"
"""

_PLAIN_SCRIPT = """#!/bin/sh
exec %(command)s "$@"
"""


def _command():
    binary = os.environ.get("TAR_BIN") or _DEFAULT_BIN
    parts = [binary] if os.path.exists(binary) else shlex.split(binary)
    return shlex.split(os.environ.get("TAR_WRAPPER", "")) + parts


def _remove_runner(folder):
    # Prefixes made for network namespaces: end their servers, then remove everything.
    for prefix in glob.glob(os.path.join(folder, "wineprefix-*")):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                       capture_output=True, check=False, timeout=60)
    shutil.rmtree(folder, ignore_errors=True)


def _script_for(command):
    """An executable script that runs `command` with its own arguments."""
    wine = any(os.path.basename(p) in ("wine", "wine64") for p in command[:-1])
    folder = tempfile.mkdtemp(prefix="tar-runner-")
    atexit.register(_remove_runner, folder)
    path = os.path.join(folder, "tar")
    text = (_WINE_SCRIPT if wine else _PLAIN_SCRIPT) % {
        "command": shlex.join(command), "folder": shlex.quote(folder),
        "home_net": shlex.quote(os.readlink("/proc/self/ns/net"))}
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


_COMMAND = _command()
# The program itself, and the one executable that runs it.
PROGRAM = os.path.abspath(_COMMAND[-1])
TAR_BIN = _COMMAND[0] if len(_COMMAND) == 1 else _script_for(_COMMAND)


def on_windows():
    """Whether the program under test is the Windows build."""
    return PROGRAM.lower().endswith(".exe")


# The C runtime's error texts, where Windows and Linux differ or Windows has its own cause.
_ERROR_TEXTS = {
    # Links, devices and FIFOs are not created: Linux says ENOTSUP, Windows ENOSYS.
    "not supported": (os.strerror(errno.ENOTSUP), "Function not implemented"),
    # A file over an existing directory: CreateFileA fails with access denied.
    "is a directory": (os.strerror(errno.EISDIR), "Permission denied"),
    "not permitted": (os.strerror(errno.EPERM), "Operation not permitted"),
    "exists": (os.strerror(errno.EEXIST), "File exists"),
    "no such file": (os.strerror(errno.ENOENT), "No such file or directory"),
}


# The socket layer's number for a refused connection: Winsock's WSAECONNREFUSED, or errno.
CONNECTION_REFUSED = 10061 if on_windows() else errno.ECONNREFUSED


def error_text(reason):
    """The text that ends a failure report for `reason` on the platform under test (bytes)."""
    posix, windows = _ERROR_TEXTS[reason]
    return (windows if on_windows() else posix).encode()


_SYMLINKS_MADE = []


def symlinks_made():
    """Whether the program under test makes symbolic links: always on Linux; on Windows only
    where the system lets it (developer mode or the privilege; never under wine, whose call
    answers success without making one). Found out once, by extracting one link."""
    if not on_windows():
        return True
    if not _SYMLINKS_MADE:
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "a.tar"), "wb") as f:
                f.write(header(name=b"link", typeflag=b"2", linkname=b"target") +
                        end_of_archive())
            subprocess.run([TAR_BIN, "xf", "a.tar"], cwd=folder, capture_output=True,
                           timeout=120)
            _SYMLINKS_MADE.append(os.path.lexists(os.path.join(folder, "link")))
    return _SYMLINKS_MADE[0]
