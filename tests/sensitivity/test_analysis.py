"""depletion.sensitivity.analysis on hand-made ensemble results (the files
`depletion-ensemble run` writes, filled from a known function): the tables hold
the estimators' numbers, flags and notes, the options pick outputs, and the
index section is replaced, not repeated. No simulation needed."""

import csv
import io

import numpy as np
import pytest

from depletion.ensemble import designs
from depletion.sensitivity import analysis
from depletion.sensitivity import estimators as sensitivity

FACTORS = ["a", "b", "dummy"]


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
    design = designs.saltelli_design(64, 3, 7, {})
    results = write_results(tmp_path / "e", design)
    assert analysis.analyze(tmp_path / "e", stream=io.StringIO()) == 0
    rows = read(results / "sensitivity.csv")
    assert [(r["series"], r["metric"]) for r in rows[::3]] == [
        ("World", "peak_rate"), ("World", "constant"), ("Oil", "peak_rate")]
    # The table holds the estimators' numbers for the same outputs.
    y = 4 * design.unit[:, 0] + design.unit[:, 1]
    direct = sensitivity.sobol_indices(y, 3)
    for i, r in enumerate(rows[:3]):
        # The same estimator on the same numbers, up to the order numpy sums
        # them in (which follows the arrays' layout).
        for name in ("S1", "S1_lo", "S1_hi", "ST", "ST_lo", "ST_hi"):
            np.testing.assert_allclose(float(r[name]), getattr(direct, name)[i], rtol=1e-12,
                                       atol=1e-15)
        expected = " ".join(x for x in ("S1", "ST")
                            if float(r[x + "_hi"]) - float(r[x + "_lo"]) > 0.1)
        assert r["wide"] == expected and r["note"] == ""
    assert float(rows[2]["ST"]) == 0 and rows[2]["factor"] == "dummy"
    assert all(r["S1"] == "" and "constant" in r["note"] for r in rows[3:6])
    years = read(results / "sensitivity_years.csv")
    assert {(r["series"], r["year"]) for r in years} == {
        (s, y) for s in ("World", "Oil") for y in ("2000", "2001", "2002")}
    # World production in 2001 is twice the peak rate: the same indices, up
    # to the float32 in which ensemble.nc keeps the series.
    w2001 = [r for r in years if r["series"] == "World" and r["year"] == "2001"]
    np.testing.assert_allclose([float(r["ST"]) for r in w2001], direct.ST, rtol=1e-6)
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
    assert index.count(analysis.SECTION_START) == 1 and "sensitivity-world.png" not in index
    (results / "Plots" / "index.html").write_text("<html><body>redrawn</body></html>\n")
    analysis.restore_section(tmp_path / "e")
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
