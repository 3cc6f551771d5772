"""Tests that wait for a behaviour still to be built: they use the fixtures of tests/e2e
(its conftest, loaded here under another name) and move there, as they are, once the
program passes them. Run with: /usr/bin/python3 -m pytest tests/pending"""
import importlib.util
import os
import sys

E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
sys.path.insert(0, E2E)

_spec = importlib.util.spec_from_file_location("e2e_conftest", os.path.join(E2E, "conftest.py"))
_e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_e2e)

tar = _e2e.tar
pytest_configure = _e2e.pytest_configure
pytest_collection_modifyitems = _e2e.pytest_collection_modifyitems
