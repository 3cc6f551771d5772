"""The program under test: how to run it, and what its platform changes in the expectations.

TAR_BIN names the binary, or holds a whole command line ("wine /path/tar.exe"); TAR_WRAPPER,
when set, is put in front of it (CMake sets it to the emulator of a cross build).
"""
import errno
import os
import shlex
import subprocess

_DEFAULT_BIN = os.path.join(os.path.dirname(__file__), "..", "..", "build", "dev", "tar")


def _command():
    binary = os.environ.get("TAR_BIN") or _DEFAULT_BIN
    parts = [binary] if os.path.exists(binary) else shlex.split(binary)
    return shlex.split(os.environ.get("TAR_WRAPPER", "")) + parts


TAR_COMMAND = _command()
TAR_BIN = TAR_COMMAND[-1]
UNDER_WINE = any(os.path.basename(p) in ("wine", "wine64") for p in TAR_COMMAND[:-1])


def on_windows():
    """Whether the program under test is the Windows build."""
    return TAR_BIN.lower().endswith(".exe")


def platform_env():
    """Environment the platform's runner needs on top of the test's own."""
    if not UNDER_WINE:
        return {}
    # No debug chatter on stderr; no offer to install Mono or Gecko into a new prefix.
    return {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def start_platform():
    """Makes sure the runner is ready before a case runs. Under wine: one wineserver kept
    for the whole run (it ends by itself 30 seconds after the last case), started with its
    helper processes before any case. Those helpers inherit the standard descriptors of the
    wine process that starts them, so a case that started them would wait for their end."""
    if not UNDER_WINE:
        return
    env = dict(os.environ, **platform_env())
    try:
        # Status 2: a server is running already (kept by the caller or an earlier case).
        started = subprocess.run(["wineserver", "-p30"], env=env, check=False,
                                 timeout=60).returncode == 0
    except FileNotFoundError:
        return
    if started:
        # Also creates the prefix on a first run, whose messages no case should see.
        subprocess.run(TAR_COMMAND, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
                       timeout=600)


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


def error_text(reason):
    """The text that ends a failure report for `reason` on the platform under test (bytes)."""
    posix, windows = _ERROR_TEXTS[reason]
    return (windows if on_windows() else posix).encode()
