"""depletion-ensemble slurm and merge against a real one-node Slurm cluster.

tests/slurm/cluster starts munged, slurmctld and slurmd (Debian's slurm-wlm and
munge) with their files in a fresh temporary folder and free ports, and stops
exactly those daemons afterwards. The daemons run as root, so the test needs
root; CI runs it as root."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import netCDF4
import numpy as np
import pytest

from conftest import ROOT, make_ensemble, tool

CLUSTER = ROOT / "tests" / "slurm" / "cluster"
TABLE = """factor,target,how,distribution,a,b,c
demand growth,kDD,set,uniform,0.02,0.04,
oil URR,Field.csv:resourceURR[Mineral=Oil],scale,triangular,0.7,1.0,1.4
Asian coal URR,Mine.csv:resourceURR[Mineral=Coal;Continent=Asia],scale,lognormal,0,0.25,
"""
SAMPLING = ["--samples", 12, "--seed", 4]

# CI sets DEPLETION_REQUIRE_SLURM=1: there the test must run, never skip.
pytestmark = pytest.mark.skipif(os.geteuid() != 0 and not os.environ.get("DEPLETION_REQUIRE_SLURM"),
                                reason="the Slurm daemons of the test cluster run as root")


@pytest.fixture(scope="module")
def cluster():
    folder = Path(tempfile.mkdtemp(prefix="ensemble-slurm-")) / "cluster"
    done = subprocess.run([str(CLUSTER), "start", str(folder)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    line = [l for l in done.stdout.splitlines() if l.startswith("SLURM_CONF=")][0]
    old = os.environ.get("SLURM_CONF")
    os.environ["SLURM_CONF"] = line.split("=", 1)[1]
    try:
        yield folder
    finally:
        subprocess.run([str(CLUSTER), "stop", str(folder)], timeout=120)
        if not (folder / "pids").exists():  # every daemon stopped: its files can go
            shutil.rmtree(folder.parent, ignore_errors=True)
        if old is None:
            del os.environ["SLURM_CONF"]
        else:
            os.environ["SLURM_CONF"] = old


def _parts(folder):
    return sorted(p.name for p in (folder / "Results" / "parts").glob("part-*.nc"))


def _read(folder):
    with netCDF4.Dataset(folder / "Results" / "ensemble.nc") as ds:
        ds.set_auto_mask(False)
        return {k: ds[k][:] for k in ("rate", "year", "status", "factor_value", "metric_value")}


def test_job_array_merge_and_resubmission(cluster, tmp_path):
    folder = make_ensemble(tmp_path / "slurm" / "world", TABLE)
    # blocks of 2 samples: each of the 3 tasks runs 2 blocks of its own
    done = tool("slurm", folder, "--tasks", 3, *SAMPLING, "--block", 2, "--wait", check=0)
    assert "submitting 3 of 3 tasks" in done.stdout
    parts = _parts(folder)
    assert len(parts) == 6
    for task in range(3):
        log = (folder / "Results" / "slurm" / ("task-%d.out" % task)).read_text()
        assert "task %d of 3: samples %d-%d, 2 blocks run" % (task, 4 * task, 4 * task + 3) in log, log

    # a task that lost a part is the only one submitted again
    (folder / "Results" / "parts" / parts[3]).unlink()
    done = tool("slurm", folder, "--tasks", 3, *SAMPLING, "--block", 2, "--wait", check=0)
    assert "submitting 1 of 3 tasks (2 complete, skipped)" in done.stdout
    assert "--array=1 " in done.stdout
    assert _parts(folder) == parts
    done = tool("slurm", folder, "--tasks", 3, *SAMPLING, "--block", 2, check=0)
    assert "all 3 tasks are complete" in done.stdout

    tool("merge", folder, check=0)
    local = make_ensemble(tmp_path / "local" / "world", TABLE)
    tool("run", local, *SAMPLING, check=0)
    a, b = _read(folder), _read(local)
    for key in a:
        assert a[key].shape == b[key].shape, key
        assert np.array_equal(a[key], b[key], equal_nan=a[key].dtype.kind == "f"), key
    assert np.array_equal(a["rate"].view(np.uint32), b["rate"].view(np.uint32))
    for name in ("samples.csv", "metrics.csv", "percentiles.csv"):
        assert (folder / "Results" / name).read_bytes() == (local / "Results" / name).read_bytes(), name
    assert (folder / "Results" / "Plots" / "index.html").exists()


def test_merge_refuses_missing_parts(cluster, tmp_path):
    folder = make_ensemble(tmp_path / "world", TABLE)
    tool("slurm", folder, "--tasks", 2, "--samples", 4, "--block", 1, "--wait", check=0)
    (folder / "Results" / "parts" / _parts(folder)[0]).unlink()
    done = tool("merge", folder, check=2)
    assert "1 of 4 parts are missing (samples 0-0)" in done.stderr
    assert not (folder / "Results" / "ensemble.nc").exists()
