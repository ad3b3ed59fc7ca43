"""depletion-ensemble calibrate: rejection sampling on the hindcast distance.

The distance of a sample must be what depletion-hindcast says of that sample's own
run (materialized, run by the program, read back from its files); the kept
samples are those within the tolerance, and everything written about them
follows from that set."""

import csv
import math
import subprocess

import numpy as np
import pytest

from conftest import binary, make_ensemble, tool

TABLE = """factor,target,how,distribution,a,b,c
demand growth,kDD,set,uniform,0.02,0.04,
oil URR,Field.csv:resourceURR[Mineral=Oil],scale,triangular,0.7,1.0,1.4
"""
SAMPLES = 8


@pytest.fixture(scope="module")
def ensemble(tmp_path_factory):
    folder = make_ensemble(tmp_path_factory.mktemp("cal") / "ens", TABLE)
    tool("run", folder, "--samples", SAMPLES, "--seed", 3, "--threads", 4, check=0)
    return folder


def _csv(path):
    with open(path) as handle:
        return list(csv.DictReader(handle))


def _summary(folder):
    return {r["key"]: r["value"] for r in _csv(folder / "Results" / "Calibrated" / "summary.csv")}


def test_block_mape_is_the_hindcast_figure():
    # the world coal of the hand-made fixture of tests/history: 13.5185% (see there)
    from depletion.history.calibrate import block_mape

    years = np.arange(2002, 2012)
    run = np.array([[9.9, 9.9, 9.9, 15, 16, 17, 18, 19, 6.3, 7.2], [9, 9, 9, 18, 18, 18, 18, 18, 9, 9]])
    recorded = np.array([9, 9, 9, 18, 18, 18, 18, 18, 9, 9], dtype=float)
    assert block_mape(run, years, recorded) == pytest.approx([13.5185185, 0.0])


def test_distance_of_a_sample_is_its_hindcast(ensemble, depletion, tmp_path):
    tool("calibrate", ensemble, "--tolerance", "1000", check=0)
    rows = _csv(ensemble / "Results" / "Calibrated" / "calibration.csv")
    assert [int(r["sample"]) for r in rows] == list(range(SAMPLES))
    assert all(r["kept"] == "1" for r in rows)
    sample = 5
    dest = tmp_path / "sample"
    tool("materialize", ensemble, sample, dest, check=0)
    subprocess.run([binary(), str(dest)], check=True, stdout=subprocess.DEVNULL, timeout=120)
    from depletion.history import hindcast as hc
    table = hc.hindcast(dest, first_year=1950)
    world = table[table.country == "World"].set_index("mineral")["mape_percent"]
    for mineral in ("Coal", "Gas", "Oil"):
        # the files hold six digits, the ensemble the float32 values
        assert float(rows[sample]["mape_" + mineral]) == pytest.approx(world[mineral], rel=1e-4)
    assert float(rows[sample]["distance"]) == pytest.approx(world.max(), rel=1e-4)


def test_kept_samples_and_what_is_written_of_them(ensemble):
    # a tolerance between the samples' distances keeps exactly those below it
    tool("calibrate", ensemble, "--tolerance", "1000", check=0)
    distance = sorted(float(r["distance"]) for r in
                      _csv(ensemble / "Results" / "Calibrated" / "calibration.csv"))
    tolerance = (distance[2] + distance[3]) / 2
    done = tool("calibrate", ensemble, "--tolerance", repr(tolerance), check=0)
    out = ensemble / "Results" / "Calibrated"
    rows = _csv(out / "calibration.csv")
    kept = [int(r["sample"]) for r in rows if r["kept"] == "1"]
    assert kept == sorted(int(r["sample"]) for r in rows if float(r["distance"]) <= tolerance)
    assert len(kept) == 3
    assert "3 of %d samples kept (acceptance rate %.1f%%)" % (SAMPLES, 300 / SAMPLES) in done.stdout
    summary = _summary(ensemble)
    assert (summary["kept"], summary["ran"]) == ("3", str(SAMPLES))
    assert float(summary["acceptance_rate"]) == pytest.approx(3 / SAMPLES)
    assert [int(r["sample"]) for r in _csv(out / "samples.csv")] == kept
    assert {int(r["sample"]) for r in _csv(out / "metrics.csv")} == set(kept)
    prior = _csv(ensemble / "Results" / "samples.csv")
    posterior = {r["factor"]: r for r in _csv(out / "posterior.csv")}
    assert list(posterior) == ["demand growth", "oil URR"]
    for name, row in posterior.items():
        values = [float(r[name]) for r in prior]
        kept_values = [float(r[name]) for r in prior if int(r["sample"]) in kept]
        assert float(row["prior_min"]) == min(values) and float(row["prior_max"]) == max(values)
        assert float(row["kept_min"]) == min(kept_values) and float(row["kept_max"]) == max(kept_values)
        assert float(row["kept_median"]) == pytest.approx(np.median(kept_values))
    peaks = {int(r["sample"]): float(r["value"]) for r in _csv(ensemble / "Results" / "metrics.csv")
             if r["series"] == "Oil" and r["metric"] == "peak_year"}
    assert float(summary["oil_peak_year_kept_median"]) == np.median([peaks[k] for k in kept])
    assert float(summary["oil_peak_year_prior_median"]) == np.median(list(peaks.values()))
    assert (out / "Plots" / "fan.png").stat().st_size > 10000
    assert "fan.png" in (out / "Plots" / "index.html").read_text()


def test_nothing_kept_is_said(ensemble):
    done = tool("calibrate", ensemble, "--tolerance", "1e-9", check=0)
    assert "0 of %d samples kept" % SAMPLES in done.stdout
    assert "no sample is within the tolerance" in done.stdout
    assert math.isnan(float(_summary(ensemble)["oil_peak_year_kept_median"] or "nan"))


@pytest.mark.parametrize("args, words", [
    (["--tolerance", "0"], "--tolerance must be a percentage above 0"),
    (["--tolerance", "5", "--history", "/nonexistent"], "no history folder"),
    (["--tolerance", "5", "--from", "2100"], "no mineral of the ensemble has a world record"),
])
def test_bad_input(ensemble, args, words):
    done = tool("calibrate", ensemble, *args, check=2)
    assert words in done.stderr


def test_an_ensemble_not_run_yet(tmp_path):
    folder = make_ensemble(tmp_path / "fresh", TABLE)
    done = tool("calibrate", folder, "--tolerance", "5", check=2)
    assert "ensemble.nc: missing (run the ensemble first)" in done.stderr
