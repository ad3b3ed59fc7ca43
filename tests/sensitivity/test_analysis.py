"""depletion.sensitivity.analysis on hand-made ensemble results (the files
`depletion-ensemble run` writes, filled from a known function): the tables hold
the estimators' numbers, flags and notes, the options pick outputs, and the
index section is replaced, not repeated. No simulation needed."""

import csv
import io
import numpy as np
import pytest

from depletion.ensemble import designs
from depletion.plot import sensitivity as sensitivity_charts
from depletion.sensitivity import analysis
from depletion.sensitivity import estimators as sensitivity

FACTORS = ["a", "b", "dummy"]
# The metrics of the hand-made results: peak_rate = 4a + b for the world, b
# for oil, a constant, and the shortfall year that no world reaches.
METRICS = ["peak_rate", "constant", "shortfall_year"]


class Design:
    def __init__(self, unit, meta):
        self.unit, self.meta = unit, meta


def write_results(folder, design, failed=()):
    """Results/ of an ensemble whose outputs are known functions of the unit
    values: World peak_rate = 4a + b (dummy ignored), a constant metric, and
    production series over three years."""
    import netCDF4

    unit = design.unit
    rows = len(unit)
    status = np.zeros(rows, dtype=int)
    status[list(failed)] = 2
    years = np.array([2000, 2001, 2002])
    rate = np.empty((rows, 2, 3))
    rate[:, 0, :] = (4 * unit[:, 0] + unit[:, 1])[:, None] * [1, 2, 3]
    rate[:, 1, :] = unit[:, 1][:, None] + [0, 0, 1]
    rate[status != 0] = np.nan
    results = folder / "Results"
    (results / "Plots").mkdir(parents=True)
    with netCDF4.Dataset(results / "ensemble.nc", "w") as ds:
        for name, size in (("sample", rows), ("series", 2), ("year", 3), ("factor", 3)):
            ds.createDimension(name, size)
        for name, values in (("factor", FACTORS), ("series", ["World|Production", "Mineral|Oil"])):
            v = ds.createVariable(name, str, (name,))
            for i, x in enumerate(values):
                v[i] = x
        ds.createVariable("year", "i4", ("year",))[:] = years
        ds.createVariable("rate", "f4", ("sample", "series", "year"))[:] = rate
        ds.createVariable("status", "i4", ("sample",))[:] = status
        # The metrics as the merge writes them beside metrics.csv (which has
        # no shortfall year of a mineral; NaN where a run failed).
        ds.createDimension("metric_series", 2)
        ds.createDimension("metric", len(METRICS))
        for name, values in (("metric_series", ["World", "Oil"]), ("metric", METRICS)):
            v = ds.createVariable(name, str, (name,))
            for i, x in enumerate(values):
                v[i] = x
        metric = np.full((rows, 2, len(METRICS)), np.nan)
        metric[:, 0, 0] = 4 * unit[:, 0] + unit[:, 1]
        metric[:, 0, 1] = 1.0
        metric[:, 1, 0] = unit[:, 1]
        metric[status != 0] = np.nan
        ds.createVariable("metric_value", "f8", ("sample", "metric_series", "metric"))[:] = metric
    meta = sorted(design.meta)
    with open(results / "samples.csv", "w", newline="") as out:
        w = csv.writer(out, lineterminator="\n")
        w.writerow(["sample"] + FACTORS + meta + ["status", "message"])
        for i in range(rows):
            w.writerow([i] + [repr(float(x)) for x in unit[i]] + [design.meta[m][i] for m in meta]
                       + [status[i], "stopped" if status[i] else ""])
    with open(results / "metrics.csv", "w") as out:
        out.write("sample,series,metric,value\n")
        for i in np.flatnonzero(status == 0):
            out.write("%d,World,peak_rate,%r\n" % (i, float(4 * unit[i, 0] + unit[i, 1])))
            out.write("%d,World,constant,1.0\n" % i)
            out.write("%d,Oil,peak_rate,%r\n" % (i, float(unit[i, 1])))
    (results / "Plots" / "index.html").write_text("<html><body><h1>fans</h1></body></html>\n")
    return results


def read(path):
    with open(path, newline="") as handle:
        return list(csv.DictReader(handle))


def test_saltelli_tables(tmp_path):
    # N = 512 (two chunks of rows of every block), 3 replicates, with the
    # second-order blocks.
    design = designs.saltelli_design(512, 3, 7, {"replicates": 3, "second_order": True})
    results = write_results(tmp_path / "e", design)
    assert analysis.analyze(tmp_path / "e", stream=io.StringIO()) == 0
    rows = read(results / "sensitivity.csv")
    assert list(rows[0]) == ["series", "metric", "factor", "S1", "S1_conf", "ST", "ST_conf",
                             "wide", "note"]
    assert [(r["series"], r["metric"]) for r in rows[::3]] == [
        ("World", "peak_rate"), ("World", "constant"), ("World", "shortfall_year"),
        ("Oil", "peak_rate"), ("Oil", "constant")]
    # The table holds the estimators' numbers for the same outputs.
    y = 4 * design.unit[:, 0] + design.unit[:, 1]
    direct = sensitivity.sobol_indices(y, 3, replicates=3, second_order=True)
    for i, r in enumerate(rows[:3]):
        # The same estimator on the same numbers, up to the order numpy sums
        # them in (which follows the arrays' layout).
        for name in ("S1", "S1_conf", "ST", "ST_conf"):
            np.testing.assert_allclose(float(r[name]), getattr(direct, name)[i], rtol=1e-12,
                                       atol=1e-13)
        expected = " ".join(x for x in ("S1", "ST") if 2 * float(r[x + "_conf"]) > 0.1)
        assert r["wide"] == expected and r["note"] == ""
    assert float(rows[2]["ST"]) == 0 and rows[2]["factor"] == "dummy"
    assert all(r["S1"] == "" and "constant" in r["note"] for r in rows[3:6])
    assert all(r["S1"] == "" and r["note"] == "no value in any sample" for r in rows[6:9])
    pairs = read(results / "sensitivity_s2.csv")
    assert list(pairs[0]) == ["series", "metric", "factor_i", "factor_j", "S2", "S2_conf",
                              "wide", "note"]
    world = [r for r in pairs if (r["series"], r["metric"]) == ("World", "peak_rate")]
    assert [(r["factor_i"], r["factor_j"]) for r in world] == [
        ("a", "b"), ("a", "dummy"), ("b", "dummy")]
    upper = np.triu_indices(3, 1)
    np.testing.assert_allclose([float(r["S2"]) for r in world], direct.S2[upper], rtol=1e-12,
                               atol=1e-15)
    # (a half-width is a difference of nearly equal replicates: equal up to
    # the rounding of the indices)
    np.testing.assert_allclose([float(r["S2_conf"]) for r in world], direct.S2_conf[upper],
                               rtol=0, atol=1e-13)
    years = read(results / "sensitivity_years.csv")
    assert {(r["series"], r["year"]) for r in years} == {
        (s, y) for s in ("World", "Oil") for y in ("2000", "2001", "2002")}
    # World production in 2001 is twice the peak rate: the same indices, up
    # to the float32 in which ensemble.nc keeps the series.
    w2001 = [r for r in years if r["series"] == "World" and r["year"] == "2001"]
    np.testing.assert_allclose([float(r["ST"]) for r in w2001], direct.ST, rtol=1e-5)
    index = (results / "Plots" / "index.html").read_text()
    assert "sensitivity/sensitivity-world.png" in index and "<h1>fans</h1>" in index
    for chart in ("sensitivity-world.png", "sensitivity-oil.png", "sensitivity-years.png"):
        assert (results / "Plots" / "sensitivity" / chart).exists()

    # Again, restricted: one section in index.html, the tables hold only the
    # chosen outputs, and a redraw of the fan charts gets the section back.
    assert analysis.analyze(tmp_path / "e", metrics=["peak_rate"], series=["Mineral|Oil"],
                            stream=io.StringIO()) == 0
    assert {(r["series"], r["metric"]) for r in read(results / "sensitivity.csv")} == {
        ("Oil", "peak_rate")}
    assert {r["series"] for r in read(results / "sensitivity_years.csv")} == {"Oil"}
    index = (results / "Plots" / "index.html").read_text()
    assert index.count(sensitivity_charts.SECTION_START) == 1 and "sensitivity-world.png" not in index
    (results / "Plots" / "index.html").write_text("<html><body>redrawn</body></html>\n")
    sensitivity_charts.restore_section(tmp_path / "e")
    assert "sensitivity/sensitivity-oil.png" in (results / "Plots" / "index.html").read_text()


@pytest.mark.parametrize("metrics, series, message", [
    (["peak_year"], None, "no metric 'peak_year'"),
    (None, ["Gas"], "no series 'Gas'"),
])
def test_unknown_outputs_are_refused(tmp_path, metrics, series, message):
    results = write_results(tmp_path / "e", designs.saltelli_design(8, 3, 1, {}))
    with pytest.raises(analysis.AnalysisError, match=message):
        analysis.analyze(tmp_path / "e", metrics=metrics, series=series)
    assert not (results / "sensitivity.csv").exists()


def test_unreadable_store_is_refused(tmp_path):
    results = write_results(tmp_path / "e", designs.saltelli_design(8, 3, 1, {}))
    (results / "ensemble.nc").write_text("not netCDF\n")
    with pytest.raises(analysis.AnalysisError, match="ensemble.nc: not a netCDF file"):
        analysis.analyze(tmp_path / "e")


def test_morris_tables_with_a_failed_sample(tmp_path):
    design = designs.morris_design(10, 3, 3, {"levels": 4})
    # Level l sits at the quantile (l + 1/2) / P; steps as fractions of the grid.
    assert set(np.unique(design.unit)) <= {0.125, 0.375, 0.625, 0.875}
    assert set(np.abs(design.meta["step"][design.meta["moved"] >= 0])) == {2 / 3}
    results = write_results(tmp_path / "e", design, failed=[5])
    err = io.StringIO()
    assert analysis.analyze(tmp_path / "e", stream=err) == 1
    assert "1 of 40 samples failed (5)" in err.getvalue()
    rows = {r["factor"]: r for r in read(results / "sensitivity.csv")
            if (r["series"], r["metric"]) == ("Oil", "peak_rate")}
    # Trajectory 1 holds sample 5: the factors of the steps into and out of
    # it have no effect there.
    lost = {FACTORS[design.meta["moved"][5]], FACTORS[design.meta["moved"][6]]}
    for name, r in rows.items():
        if name in lost:
            assert r["mu_star"] == "" and r["note"] == "trajectories 1 failed"
        else:
            # Oil peak_rate = b: effect of b per grid range is 1 (a step of 2/3
            # of the grid moves b's quantile by 1/2: 0.5 / (2/3) = 0.75).
            expected = 0.75 if name == "b" else 0.0
            assert float(r["mu_star"]) == pytest.approx(expected) and r["note"] == ""
    assert (results / "Plots" / "sensitivity" / "morris-oil.png").exists()
