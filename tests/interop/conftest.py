"""Shared pieces of the interoperability tests: the package as installed
(CTest's DEPLETION_TEST_PYTHON) against the real pyam, xarray, SALib, EMA
workbench and CF checker of the `test` extra."""

import subprocess
import sys
from pathlib import Path

import pytest

BIN = Path(sys.executable).parent


def command(name, *args, check=0):
    """Runs a console command installed beside this interpreter."""
    done = subprocess.run([str(BIN / name)] + [str(a) for a in args], capture_output=True,
                          text=True, timeout=300)
    if check is not None and done.returncode != check:
        raise AssertionError("%s %s: exit %d, expected %d\n%s\n%s" % (
            name, " ".join(map(str, args)), done.returncode, check, done.stdout, done.stderr))
    return done


# The factors of the bundled ensemble example, one row of Uncertainty.csv each.
FACTORS = """\
factor,target,how,distribution,a,b,c
demand growth,kDD,set,uniform,0.02,0.04,
demand ceiling,demandupper,scale,triangular,0.8,1.0,1.25
oil URR,Field.csv:resourceURR[Mineral=Oil],scale,triangular,0.7,1.0,1.4
Saudi capacity,Field.csv:capacity[Country=SaudiArabia],set,uniform,15,35,
Asian coal URR,Mine.csv:resourceURR[Mineral=Coal;Continent=Asia],scale,lognormal,0,0.25,
gas well decline,Field.csv:declinefraction[Mineral=Gas],add,normal,0,0.03,
"""


def copy_ensemble(dest, factors=FACTORS):
    """An ensemble folder of the world example with the factors `factors` (a table's text)."""
    import depletion
    from depletion.ensemble import Ensemble

    table = Path(dest).parent / (Path(dest).name + "-Uncertainty.csv")
    table.write_text(factors)
    Ensemble.create(dest, depletion.example("world"), table)
    return Path(dest)


@pytest.fixture(scope="module")
def saltelli_ensemble(tmp_path_factory):
    """The ensemble example run with the Saltelli design, N = 32 (256 samples)."""
    folder = copy_ensemble(tmp_path_factory.mktemp("saltelli") / "ensemble")
    command("depletion-ensemble", "run", folder, "--design", "saltelli", "--samples", 32,
            "--seed", 3, "--threads", 4)
    return folder
