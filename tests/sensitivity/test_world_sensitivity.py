"""depletion-ensemble run --design saltelli|morris and depletion-ensemble analyze on
the real model: the world example with recycling switched off.

With recyclelag = 0 the run never recycles, so a factor on the recycled share
(recyclehigh) changes nothing: a dummy, whose indices must be exactly 0 with
an interval holding 0. The demand ceiling (demandupper) caps the demand the
world production follows, so it must dominate the world's peak rate.

Runs the installed package's command (the interpreter's depletion-ensemble)."""

import csv
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(sys.executable).parent / "depletion-ensemble"

# Demand ceiling, recycled share (a dummy here) and demand growth rate. The
# demand ceiling's range is wide against the others' so that its dominance
# does not hang on the sample size.
UNCERTAINTY = """\
factor,target,how,distribution,a,b,c
demand ceiling,demandupper,set,uniform,400,800,
recycled share,recyclehigh,set,uniform,0.01,0.1,
demand rate,demandrate,scale,uniform,0.95,1.05,
"""


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    folder = tmp_path_factory.mktemp("world") / "ensemble"
    shutil.copytree(ROOT / "examples" / "world" / "Inputs", folder / "Inputs")
    interaction = folder / "Inputs" / "Interaction.csv"
    lines = interaction.read_text().splitlines(keepends=True)
    lines = [("recyclelag,0," + line.split(",", 2)[2]) if line.startswith("recyclelag,") else line
             for line in lines]
    interaction.write_text("".join(lines))
    (folder / "Uncertainty.csv").write_text(UNCERTAINTY)
    return folder


def tool(*args):
    env = dict(os.environ, MPLBACKEND="Agg")
    return subprocess.run([str(TOOL)] + [str(a) for a in args], env=env,
                          capture_output=True, text=True)


def table(path):
    with open(path, newline="") as handle:
        return list(csv.DictReader(handle))


def indices(rows, series, metric):
    return {r["factor"]: r for r in rows if r["series"] == series and r["metric"] == metric}


def test_saltelli_dummy_and_demand_ceiling(world):
    run = tool("run", world, "--design", "saltelli", "--samples", 32, "--replicates", 4,
               "--second-order", "--seed", 3, "--threads", 4)
    assert run.returncode == 0, run.stderr
    samples = table(world / "Results" / "samples.csv")
    assert len(samples) == 4 * 32 * 8
    # The recorded roles are the design's rows in order, replicate by
    # replicate; AB_i is A with factor i from B, BA_i B with factor i from A.
    assert [s["block"] for s in samples[:256:32]] == ["A", "B", "AB1", "AB2", "AB3",
                                                      "BA1", "BA2", "BA3"]
    assert [int(s["block_row"]) for s in samples[:32]] == list(range(32))
    assert [int(s["replicate"]) for s in samples[::256]] == [0, 1, 2, 3]
    names = ["demand ceiling", "recycled share", "demand rate"]
    values = np.array([[float(s[n]) for n in names] for s in samples]).reshape(4, 8, 32, 3)
    for i in range(3):
        for first, second, block in ((0, 1, 2 + i), (1, 0, 5 + i)):
            expected = values[:, first].copy()
            expected[:, :, i] = values[:, second, :, i]
            np.testing.assert_array_equal(values[:, block], expected)
    assert not np.array_equal(values[0, 0], values[1, 0])

    analyze = tool("analyze", world, "--series", "World", "--metric", "peak_rate", "peak_year")
    assert analyze.returncode == 0, analyze.stderr
    rows = table(world / "Results" / "sensitivity.csv")
    assert {(r["series"], r["metric"]) for r in rows} == {("World", "peak_rate"),
                                                           ("World", "peak_year")}
    peak = indices(rows, "World", "peak_rate")
    dummy = peak["recycled share"]
    assert float(dummy["ST"]) == 0 and float(dummy["S1"]) == 0
    assert float(dummy["ST_conf"]) == 0 and float(dummy["S1_conf"]) == 0
    ceiling = peak["demand ceiling"]
    assert float(ceiling["ST"]) > 0.8 and float(ceiling["S1"]) > 0.7
    assert float(ceiling["ST"]) - float(ceiling["ST_conf"]) > max(
        float(peak[n]["ST"]) + float(peak[n]["ST_conf"]) for n in names[1:])
    # The second-order indices of the pairs with the dummy are 0 within
    # their intervals.
    pairs = [r for r in table(world / "Results" / "sensitivity_s2.csv")
             if (r["series"], r["metric"]) == ("World", "peak_rate")]
    assert [(r["factor_i"], r["factor_j"]) for r in pairs] == [
        (names[0], names[1]), (names[0], names[2]), (names[1], names[2])]
    for r in pairs:
        if "recycled share" in (r["factor_i"], r["factor_j"]):
            assert abs(float(r["S2"])) <= float(r["S2_conf"]) + 1e-12, r
    by_year = table(world / "Results" / "sensitivity_years.csv")
    assert {r["series"] for r in by_year} == {"World"}
    assert all(float(r["ST"]) == 0 for r in by_year
               if r["factor"] == "recycled share" and r["ST"] != "")
    plots = world / "Results" / "Plots"
    index = (plots / "index.html").read_text()
    for chart in ("sensitivity/sensitivity-world.png", "sensitivity/sensitivity-years.png"):
        assert (plots / chart).exists() and chart in index
    # Redrawing the other charts keeps the section.
    assert tool("plot", world).returncode == 0
    assert "sensitivity/sensitivity-world.png" in (plots / "index.html").read_text()


def test_morris_dummy_and_demand_ceiling(world):
    run = tool("run", world, "--design", "morris", "--trajectories", 8, "--levels", 4,
               "--seed", 2, "--threads", 4)
    assert run.returncode == 0, run.stderr
    samples = table(world / "Results" / "samples.csv")
    assert len(samples) == 8 * 4
    # Levels of the uniform demand ceiling: the centres of 4 equal slices of
    # [400, 800].
    assert {float(s["demand ceiling"]) for s in samples} <= {450.0, 550.0, 650.0, 750.0}
    assert [int(s["moved"]) for s in samples[:4]][0] == -1
    assert tool("analyze", world, "--series", "World").returncode == 0
    peak = indices(table(world / "Results" / "sensitivity.csv"), "World", "peak_rate")
    assert float(peak["recycled share"]["mu_star"]) == 0
    assert float(peak["recycled share"]["sigma"]) == 0
    ceiling = float(peak["demand ceiling"]["mu_star"])
    assert ceiling > 5 * max(float(peak[n]["mu_star"]) for n in ("recycled share", "demand rate"))
    assert (world / "Results" / "Plots" / "sensitivity" / "morris-world.png").exists()


@pytest.mark.parametrize("args, message", [
    (("--design", "saltelli", "--samples", 100), "power of two"),
    (("--design", "morris",), "--trajectories"),
    (("--design", "morris", "--trajectories", 4, "--levels", 5), "even number of levels"),
    (("--design", "morris", "--trajectories", 4, "--levels", 0), "even number of levels"),
    (("--design", "lhs", "--trajectories", 4), "--design morris only"),
    (("--design", "saltelli", "--samples", 8, "--levels", 4), "--design morris only"),
    (("--design", "saltelli", "--samples", 8, "--replicates", 0), "--replicates must be"),
    (("--design", "lhs", "--replicates", 4), "--design saltelli only"),
    (("--design", "morris", "--trajectories", 4, "--second-order"), "--design saltelli only"),
])
def test_bad_design_options(world, args, message):
    run = tool("run", world, *args)
    assert run.returncode == 2 and message in run.stderr, run.stderr


def test_analyze_refuses_other_designs(world, tmp_path):
    # The results of an lhs ensemble have no design roles in samples.csv:
    # analyze refuses and writes nothing.
    folder = tmp_path / "lhs"
    shutil.copytree(world / "Inputs", folder / "Inputs")
    shutil.copy(world / "Uncertainty.csv", folder / "Uncertainty.csv")
    assert tool("run", folder, "--samples", 3, "--no-charts").returncode == 0
    before = sorted(p.name for p in (folder / "Results").iterdir())
    run = tool("analyze", folder)
    assert run.returncode == 2 and "--design saltelli" in run.stderr
    assert sorted(p.name for p in (folder / "Results").iterdir()) == before


def test_failed_samples_are_named_not_dropped(world, tmp_path):
    # A Saudi capacity scaled to 0.0001 leaves no room for one well: those
    # runs stop (status 2). Every index that needs one of them is empty and
    # its note names it; the others are computed; analyze exits with 1.
    folder = tmp_path / "failing"
    shutil.copytree(world / "Inputs", folder / "Inputs")
    (folder / "Uncertainty.csv").write_text(
        "factor,target,how,distribution,a,b,c\n"
        "Saudi capacity,Field.csv:capacity[Country=SaudiArabia],scale,choice,1;1;1;0.0001,,\n"
        "demand ceiling,demandupper,set,uniform,400,800,\n")
    run = tool("run", folder, "--design", "saltelli", "--samples", 4, "--replicates", 1,
               "--seed", 4, "--threads", 4)
    assert run.returncode == 1, run.stderr
    samples = table(folder / "Results" / "samples.csv")
    failed = {int(s["sample"]) for s in samples if s["status"] != "0"}
    assert failed
    analyze = tool("analyze", folder, "--series", "World", "--metric", "peak_rate")
    assert analyze.returncode == 1, analyze.stderr
    assert "%d of 16 samples failed" % len(failed) in analyze.stderr
    rows = indices(table(folder / "Results" / "sensitivity.csv"), "World", "peak_rate")
    for i, name in enumerate(["Saudi capacity", "demand ceiling"]):
        needed = set(range(8)) | set(range(8 + 4 * i, 12 + 4 * i))
        lost = sorted(needed & failed)
        row = rows[name]
        if lost:
            assert row["ST"] == "" and row["S1_conf"] == "" and "failed" in row["note"]
            assert all(str(s) in row["note"] for s in lost[:5])
        else:
            # (one replicate: the index, but no interval)
            assert row["ST"] != "" and row["ST_conf"] == ""
            assert row["note"] == "one replicate: no confidence interval"
