"""Shared pieces of the tests of the Python package `depletion`.

CTest runs them with the interpreter that has the package installed
(DEPLETION_TEST_PYTHON) and DEPLETION_BINARY naming the build's command-line
program; both are built from the same sources with the same flags.
"""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent
BINARY = os.environ.get("DEPLETION_BINARY", str(ROOT / "build" / "depletion"))


def case_inputs(case):
    """A golden case's Inputs folder: its own, or the one its inputs.txt names."""
    if (case / "Inputs").is_dir():
        return case / "Inputs"
    named = case / "inputs.txt"
    return ROOT / named.read_text().strip() if named.is_file() else None


# The golden runs of tests/e2e/cases (the world example among them), each
# with the files the command line writes for it (checked as their tests say).
GOLDEN = {path.name: (case_inputs(path), path / "expected")
          for path in sorted((ROOT / "tests" / "e2e" / "cases").iterdir())
          if case_inputs(path) is not None}


def tree(folder):
    """Every file below folder: relative path -> bytes. The completion marker
    manifest.json at the top of Outputs/ is left out: it holds the hashes of
    the input files of the folder written to (test_golden compares it where
    both write into folders with the same inputs)."""
    folder = Path(folder)
    return {str(p.relative_to(folder)): p.read_bytes()
            for p in sorted(folder.rglob("*"))
            if p.is_file() and p.relative_to(folder) != Path("manifest.json")}


def run_folder(tmp_path, inputs, name="run"):
    """A fresh run folder holding a copy of inputs (a folder of input files)."""
    folder = tmp_path / name
    shutil.copytree(inputs, folder / "Inputs")
    return folder


def command_line(folder):
    """Runs `depletion run` in folder's parent: (status, stdout, stderr)."""
    folder = Path(folder)
    done = subprocess.run([BINARY, folder.name], cwd=folder.parent, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


@pytest.fixture(scope="session")
def world_inputs():
    import depletion
    return depletion.read_inputs(ROOT / "examples" / "world")
