"""The manual page: it renders without warnings, carries the project's version, and
documents every message that the program can write."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PAGE = Path(os.environ.get("TAR_MANUAL") or ROOT / "build" / "dev" / "docs" / "tinytar.1")

# The one table of the program's messages and report actions.
TABLE = ROOT / "src" / "common" / "message_table.h"
ENTRY = re.compile(r'\b(MESSAGE|ACTION)\(\s*\w+\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def needs(tool):
    path = shutil.which(tool)
    if path is None:
        pytest.skip(f"{tool} is not installed")
    return path


def c_text(literal):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), literal)


def source_messages():
    """(table, text, is_report_action) for every entry of the message table."""
    found = []
    text = TABLE.read_text().replace("\\\n", "\n")
    for kind, literals in ENTRY.findall(text):
        message = "".join(c_text(part) for part in STRING.findall(literals))
        if message:
            found.append((TABLE.name, message, kind == "ACTION"))
    return found


@pytest.fixture(scope="module")
def rendered():
    """The page as plain text, on lines long enough that nothing is broken or hyphenated."""
    groff = needs("groff")
    proc = subprocess.run([groff, "-mandoc", "-Tascii", "-rLL=2000n", "-P-cbou", str(PAGE)],
                          capture_output=True, text=True, check=True)
    return proc.stdout


def test_groff_finds_nothing_to_warn_about():
    groff = needs("groff")
    proc = subprocess.run([groff, "-wall", "-mandoc", "-Tutf8", "-z", str(PAGE)],
                          capture_output=True, text=True)
    assert (proc.returncode, proc.stderr) == (0, "")


def test_mandoc_lint_is_clean():
    mandoc = needs("mandoc")
    proc = subprocess.run([mandoc, "-T", "lint", str(PAGE)], capture_output=True, text=True)
    assert (proc.returncode, proc.stdout + proc.stderr) == (0, "")


def test_man_renders_it_without_warnings():
    man = needs("man")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C")
    proc = subprocess.run([man, "--warnings", "-l", str(PAGE)], capture_output=True, text=True,
                          env=env)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert "EXIT STATUS" in proc.stdout


def test_page_carries_the_project_version():
    project = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", project).group(1)
    text = PAGE.read_text()
    title = next(line for line in text.splitlines() if line.startswith(".TH "))
    assert f'"{PAGE.stem} {version}"' in title
    assert re.search(r"@[A-Z_]+@", text) is None, "a placeholder was left unconfigured"


def test_every_message_of_the_program_is_documented(rendered):
    messages = source_messages()
    assert len(messages) > 30, "the message scan no longer finds the program's messages"
    flat = " ".join(rendered.split())
    missing = []
    for source, text, is_action in messages:
        if is_action:
            # Reports read: Could not <action> "<path>": ...; an action's own trailing
            # blank shows as a second blank before the quote.
            if f'Could not {text} "' not in rendered:
                missing.append((source, f"Could not {text} ..."))
            continue
        for part in text.strip("\n").split("\n"):
            pattern = re.escape(" ".join(part.split()))
            pattern = pattern.replace("%d", r"\S+").replace("%s", r".+?").replace("%c", r"\S")
            if not re.search(pattern, flat):
                missing.append((source, part))
    assert missing == []


def test_messages_are_written_only_from_the_table():
    """No source writes to standard error but the message writer, so every text the program
    can show is one of the table's."""
    direct = re.compile(r"fprintf\(\s*stderr|std::cerr|\bperror\(|platform_write\(\s*2\s*,")
    offenders = []
    for path in sorted((ROOT / "src").rglob("*.cpp")):
        if path.name == "messages.cpp":
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if direct.search(line):
                offenders.append(f"{path.relative_to(ROOT)}:{number}: {line.strip()}")
    assert offenders == []
