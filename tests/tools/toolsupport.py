"""Paths and helpers shared by the tests of the tools."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(ROOT, "tools")
FIXTURES = os.path.join(HERE, "fixtures")
FIXTURE_RUN = os.path.join(FIXTURES, "run")  # the tables of a finished run, made by hand
TINY_RUN = os.path.join(FIXTURES, "tinyrun")  # Inputs of a run of a few seconds

# The package's command-line tools, installed beside the interpreter.
COMMANDS = os.path.dirname(sys.executable)


def binary():
    """The depletion program given by the build (CTest sets DEPLETION_BINARY), or None."""
    path = os.environ.get("DEPLETION_BINARY", "")
    return path if path and os.access(path, os.X_OK) else None


def need_binary(test):
    if binary() is None:
        test.skipTest("DEPLETION_BINARY does not name the built depletion program "
                      "(CTest sets it; run the tests through ctest)")


def have_matplotlib():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return False
    return True


def need_matplotlib(test):
    if not have_matplotlib():
        test.skipTest(f"matplotlib is missing for {sys.executable} "
                      '(pip install "depletion[charts]")')


def snapshot(folder, skip=None):
    """{relative path: bytes} of every file under folder, leaving out the subfolder skip."""
    files = {}
    for base, dirs, names in os.walk(folder):
        if skip is not None:
            dirs[:] = [d for d in dirs if os.path.join(base, d) != skip]
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as handle:
                files[os.path.relpath(path, folder)] = handle.read()
    return files


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=600, **options)


class TempCase(unittest.TestCase):
    """A test case with a fresh temporary folder self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="depletion-tools-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def copy(self, source, name=None):
        target = os.path.join(self.tmp, name or os.path.basename(source))
        shutil.copytree(source, target)
        return target
