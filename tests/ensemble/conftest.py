"""Shared fixtures of the tests of depletion-ensemble, run with the
interpreter that has the package installed (CTest's DEPLETION_TEST_PYTHON);
the command is the console script installed beside it."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(sys.executable).parent / "depletion-ensemble"


def binary():
    return os.environ.get("DEPLETION_BINARY", str(ROOT / "build" / "depletion"))


@pytest.fixture(scope="session")
def depletion():
    import depletion

    return depletion


def make_ensemble(folder, table, inputs=ROOT / "examples" / "ensemble" / "Inputs"):
    """An ensemble folder: a copy of `inputs` and the Uncertainty.csv text `table`."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copytree(inputs, folder / "Inputs")
    (folder / "Uncertainty.csv").write_text(table)
    return folder


def tool(*args, check=None):
    """Runs depletion-ensemble; returns the CompletedProcess."""
    done = subprocess.run([str(TOOL)] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=300)
    if check is not None and done.returncode != check:
        raise AssertionError("depletion-ensemble %s: exit %d, expected %d\n%s\n%s"
                             % (" ".join(map(str, args)), done.returncode, check, done.stdout, done.stderr))
    return done
