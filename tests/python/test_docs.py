"""Every code block of the docs runs as written, from a scratch folder outside
the checkout, with the installed package and its commands (the interpreter's
own bin/ first on PATH): the Python blocks of a page one after the other in
one namespace, each shell block in bash with -e. The walk-through of
docs/python.md also gives the numbers it shows.

Shell blocks about the checkout itself (tools/, the CMake build) are what CI
runs as the README's commands; a block that needs a Slurm cluster runs in
tests/ensemble/test_slurm.py. Those are named in CHECKOUT_OR_CLUSTER."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT

PAGES = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md")) + \
    sorted((ROOT / "examples").glob("*/README.md"))
# A shell block that holds one of these is about the checkout or a cluster;
# the blocks of the policy experiment of ensembles.md run, with the numbers
# they give, in tests/discovery/test_world_discovery.py.
CHECKOUT_OR_CLUSTER = re.compile(
    r"tools/|cmake |build/|\.venv/|\bslurm\b|sbatch|RUNFOLDER|/path/to|~/venvs|CHECKOUT"
    r"|run/policies")


def blocks(page, language):
    return re.findall(r"^```%s\n(.*?)^```" % language, page.read_text(), re.S | re.M)


def page_blocks(page):
    """(language, text) of the page's Python and shell blocks in their order,
    leaving out the shell blocks about the checkout or a cluster."""
    found = re.findall(r"^```(python|sh)\n(.*?)^```", page.read_text(), re.S | re.M)
    return [(lang, text) for lang, text in found
            if not CHECKOUT_OR_CLUSTER.search(text)
            or (lang == "python" and "run/policies" not in text)]


def environment():
    bin_folder = str(Path(sys.executable).parent)
    return dict(os.environ, PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""),
                MPLBACKEND="Agg")


def run_page(page, folder):
    """Runs the blocks of a page in folder; returns the Python namespace."""
    names = {"__name__": "__docs__"}
    here = os.getcwd()
    os.chdir(folder)
    try:
        for k, (lang, block) in enumerate(page_blocks(page)):
            where = "%s, block %d" % (page.name, k + 1)
            if lang == "python":
                exec(compile(block, where, "exec"), names)
                continue
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=folder,
                                  env=environment(), capture_output=True, text=True, timeout=600)
            assert done.returncode == 0, "%s:\n%s\n%s%s" % (
                where, block, done.stdout[-2000:], done.stderr[-2000:])
    finally:
        os.chdir(here)
    return names


@pytest.mark.parametrize("page", [p for p in PAGES if page_blocks(p) and p.name != "python.md"],
                         ids=lambda p: p.name)
def test_code_blocks_run(page, tmp_path):
    run_page(page, tmp_path)


def test_walk_through_gives_its_numbers(tmp_path):
    page = ROOT / "docs" / "python.md"
    names = run_page(page, tmp_path)
    text = page.read_text()
    assert (tmp_path / "python-saudi-oil.png").stat().st_size > 10000
    assert (names["base"].status, names["bigger"].status) == (0, 0)
    shown = re.search(r"# \((100), (\d+), (\d+)\)", text).groups()
    runs, peaks = names["runs"], names["peaks"]
    assert ([r.status for r in runs].count(0), min(peaks), max(peaks)) == tuple(map(int, shown))
    assert names["r"].status == 0
    assert set(names["charts"]) >= {"world", "continents"}
    assert names["data"].sizes["sample"] == 256 or names["data"].sizes["sample"] == 200
    assert set(names["oil_peak"]["factor"]) == {"demand ceiling", "oil URR"}
    assert list(names["errors"].columns[:2]) == ["mineral", "country"]
