"""Link tricks: whatever links an archive makes or finds, nothing outside the extraction
directory is created or changed; what would leave it is refused ("Could not ...", status
1), and links that stay inside work as archived (status 0). The table is
link_cases.CASES; tests/hostile/run_peers.py runs it against other tars."""
import pytest

from link_cases import CASES, run_case
from tarenv import TAR_BIN

pytestmark = pytest.mark.posix_only("symbolic links, hard links and FIFOs")


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_link_case(case, tmp_path):
    # The cases hold an ordinary user's rules (the umask, no set-id bits, no owners),
    # which root asks for by name.
    r = run_case(case, lambda archive: [TAR_BIN, "xf", archive, "--no-same-owner",
                                        "--no-same-permissions"], tmp_path)
    assert r.outside == [], "changed outside the destination: " + "; ".join(r.outside)
    assert r.note is None, r.note
    assert r.problems == [], r.err
    assert r.rc == case.status, r.err
    if case.status == 0:
        assert r.err == b""
        return
    lines = r.err.splitlines()
    assert lines and all(line.startswith(b"Could not ") for line in lines), r.err
    for name in case.refused:
        assert b'"' + name.encode() in r.err, f"no report for {name}: {r.err!r}"
