"""Shared fixtures of the tests of tools/ensemble.

The tools find the compiled `depletion` package through DEPLETION_PYTHONPATH
(set by CTest to the build's python folder) or the checkout's build/python.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "ensemble"
PYTHON = "/usr/bin/python3"
sys.path.insert(0, str(ROOT / "tools"))

from depletion_tools import use_depletion  # noqa: E402


def binary():
    return os.environ.get("DEPLETION_BINARY", str(ROOT / "build" / "depletion"))


@pytest.fixture(scope="session")
def depletion():
    return use_depletion()


def make_ensemble(folder, table, inputs=ROOT / "examples" / "ensemble" / "Inputs"):
    """An ensemble folder: a copy of `inputs` and the Uncertainty.csv text `table`."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copytree(inputs, folder / "Inputs")
    (folder / "Uncertainty.csv").write_text(table)
    return folder


def tool(*args, check=None):
    """Runs tools/ensemble; returns the CompletedProcess."""
    done = subprocess.run([PYTHON, str(TOOL)] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=300)
    if check is not None and done.returncode != check:
        raise AssertionError("tools/ensemble %s: exit %d, expected %d\n%s\n%s"
                             % (" ".join(map(str, args)), done.returncode, check, done.stdout, done.stderr))
    return done
