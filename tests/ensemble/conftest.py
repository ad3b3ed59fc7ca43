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


def same_netcdf(a, b):
    """Asserts that two netCDF files hold the same variables: names, dimensions,
    types, attributes and every byte of the values."""
    import netCDF4

    def attributes(item):  # repr: a NaN fill value equals itself
        return {k: repr(item.getncattr(k)) for k in item.ncattrs()}

    with netCDF4.Dataset(a) as x, netCDF4.Dataset(b) as y:
        assert attributes(x) == attributes(y)
        assert {k: len(d) for k, d in x.dimensions.items()} == {k: len(d) for k, d in y.dimensions.items()}
        assert list(x.variables) == list(y.variables)
        for name, u in x.variables.items():
            v = y.variables[name]
            assert (u.dimensions, u.dtype) == (v.dimensions, v.dtype), name
            assert attributes(u) == attributes(v), name
            u.set_auto_maskandscale(False)
            v.set_auto_maskandscale(False)
            step = 1000  # rows at a time: the series of 20,000 samples are 0.7 GB unpacked
            for first in range(0, max(u.shape[0] if u.shape else 1, 1), step):
                p = u[first:first + step] if u.shape else u[...]
                q = v[first:first + step] if v.shape else v[...]
                if u.dtype == str or p.dtype == object:
                    assert list(p) == list(q), name
                else:
                    assert p.tobytes() == q.tobytes(), "%s, samples from %d" % (name, first)


def same_results(a, b):
    """Asserts that two ensembles' Results/ hold the same ensemble.nc and tables."""
    same_netcdf(Path(a) / "Results" / "ensemble.nc", Path(b) / "Results" / "ensemble.nc")
    for name in ("samples.csv", "metrics.csv", "percentiles.csv"):
        assert (Path(a) / "Results" / name).read_bytes() == (Path(b) / "Results" / name).read_bytes(), name
