"""depletion-ensemble run and materialize on the world example.

The key property: every sample's series in ensemble.nc are, bit for bit, those
of `depletion.run` on the sample's materialized folder, and equal the command
line's files of that folder at the files' six digits."""

import csv
import subprocess

import netCDF4
import numpy as np
import pytest

from conftest import binary, make_ensemble, tool

# set, scale and add, on parameters and on both tables
TABLE = """factor,target,how,distribution,a,b,c
demand growth,kDD,set,uniform,0.02,0.04,
demand ceiling,demandupper,scale,triangular,0.8,1.0,1.25
recycled share,recyclehigh,add,normal,0,0.005,
oil URR,Field.csv:resourceURR[Mineral=Oil],scale,triangular,0.7,1.0,1.4
Saudi capacity,Field.csv:capacity[Country=SaudiArabia],set,uniform,15,35,
gas decline,Field.csv:declinefraction[Mineral=Gas],add,uniform,-0.05,0.05,
Asian coal URR,Mine.csv:resourceURR[Mineral=Coal;Continent=Asia],scale,lognormal,0,0.25,
coal discovery,Mine.csv:discrate[Country=China],add,choice,-0.2;0;0.3,,
"""
SAMPLES = 6


@pytest.fixture(scope="module")
def ensemble(tmp_path_factory):
    folder = make_ensemble(tmp_path_factory.mktemp("run") / "world ensemble", TABLE)
    done = tool("run", folder, "--samples", SAMPLES, "--seed", 5, "--threads", 3, check=0)
    return folder, done


def _nc(folder):
    with netCDF4.Dataset(folder / "Results" / "ensemble.nc") as ds:
        ds.set_auto_mask(False)
        return {k: ds[k][:] for k in ("rate", "year", "series", "status", "factor_value")}


def _file_table(path):
    """name -> {year: cell text} of an aggregate table written by the program."""
    with open(path) as handle:
        rows = list(csv.reader(handle))
    years = [int(y) for y in rows[0][9:]]
    return {row[0]: dict(zip(years, row[9:-1])) for row in rows[1:]}


def test_results_written(ensemble):
    folder, done = ensemble
    results = folder / "Results"
    for name in ("samples.csv", "ensemble.nc", "metrics.csv", "percentiles.csv", "Plots/index.html",
                 "Plots/world.png", "Plots/mineral-Oil.png", "Plots/continents.png", "Plots/peak-year.png",
                 "Plots/peak-rate.png", "Plots/factors.png"):
        assert (results / name).is_file(), name
    assert not (results / "parts").exists()
    with open(results / "samples.csv") as handle:
        rows = list(csv.DictReader(handle))
    assert [r["sample"] for r in rows] == [str(i) for i in range(SAMPLES)]
    assert all(r["status"] == "0" and r["message"] == "" for r in rows)
    with open(results / "percentiles.csv") as handle:
        header = next(csv.reader(handle))
        body = list(csv.reader(handle))
    assert header[:5] == ["Model", "Scenario", "Region", "Variable", "Unit"]
    assert {r[1] for r in body} == {"world ensemble|" + s for s in ("p5", "p25", "median", "p75", "p95", "mean")}
    assert {(r[2], r[3]) for r in body} >= {("World", "Production"), ("World", "Production|Oil"),
                                            ("World", "Demand"), ("World", "Recycle"), ("Asia", "Production")}
    assert all(r[0] == "depletion" and r[4] == "EJ/yr" for r in body)


@pytest.mark.parametrize("sample", range(SAMPLES))
def test_materialized_sample_is_the_same_run(sample, ensemble, depletion, tmp_path):
    folder, _ = ensemble
    dest = tmp_path / "sample"
    tool("materialize", folder, sample, dest, check=0)
    nc = _nc(folder)
    series = [str(s) for s in nc["series"]]
    years = nc["year"].astype(int)
    result = depletion.run(str(dest))
    assert result.status == 0
    cli = subprocess.run([binary(), str(dest)], capture_output=True, text=True, timeout=60)
    assert cli.returncode == 0
    files = {"minerals": _file_table(dest / "Outputs" / "Minerals.csv"),
             "continents": _file_table(dest / "Outputs" / "Continents.csv")}
    for s, name in enumerate(series):
        kind, _, row = name.partition("|")
        table = "continents" if kind == "Continent" else "minerals"
        if kind == "Mineral" or kind == "Continent" or row in ("Production", "Demand", "Recycle"):
            frame = getattr(result, table)
            expected = frame.loc[row].to_numpy(dtype=np.float32)
            columns = np.asarray(frame.columns, dtype=int)
            got = nc["rate"][sample, s, columns - years[0]]
            assert np.array_equal(got.view(np.uint32), expected.view(np.uint32)), name
            outside = np.ones(len(years), bool)
            outside[columns - years[0]] = False
            assert np.all(np.isnan(nc["rate"][sample, s, outside]))
            cells = files[table][row]
            assert [("%.6g" % v) if not np.isnan(v) else "" for v in got] == [cells[y] for y in columns], name


def test_materialize_writes_exact_numbers(ensemble, tmp_path):
    folder, _ = ensemble
    dest = tmp_path / "sample"
    tool("materialize", folder, 2, dest, check=0)
    with open(folder / "Results" / "samples.csv") as handle:
        row = list(csv.DictReader(handle))[2]
    interaction = (dest / "Inputs" / "Interaction.csv").read_text().splitlines()
    assert interaction[3].split(",")[1] == repr(float(row["demand growth"]))
    base = (folder / "Inputs" / "Interaction.csv").read_text().splitlines()
    assert interaction[13].split(",")[1] == repr(float(base[13].split(",")[1]) * float(row["demand ceiling"]))
    assert interaction[21].split(",")[1] == repr(float(base[21].split(",")[1]) + float(row["recycled share"]))
    assert [line for i, line in enumerate(interaction) if i not in (3, 13, 21)] == \
        [line for i, line in enumerate(base) if i not in (3, 13, 21)]
    fields = (dest / "Inputs" / "Field.csv").read_text().splitlines()
    saudi = [line for line in fields if ",SaudiArabia," in line][0].split(",")
    assert saudi[18] == repr(float(row["Saudi capacity"]))
    again = tmp_path / "again"
    tool("materialize", folder, 2, again, check=0)
    for name in ("Interaction.csv", "Field.csv", "Mine.csv"):
        assert (again / "Inputs" / name).read_bytes() == (dest / "Inputs" / name).read_bytes()


def test_metrics_agree_with_the_program_s_peaks(ensemble, tmp_path):
    folder, _ = ensemble
    with open(folder / "Results" / "metrics.csv") as handle:
        rows = list(csv.DictReader(handle))
    got = {(r["sample"], r["series"], r["metric"]): r["value"] for r in rows}
    dest = tmp_path / "sample"
    tool("materialize", folder, 1, dest, check=0)
    subprocess.run([binary(), str(dest)], capture_output=True, check=True, timeout=60)
    with open(dest / "Outputs" / "Minerals.csv") as handle:
        table = {row[0]: row for row in csv.reader(handle)}
    for series, row in (("World", "Production"), ("Oil", "Oil"), ("Gas", "Gas"), ("Coal", "Coal")):
        assert got[("1", series, "peak_year")] == table[row][7]
        assert "%.6g" % float(got[("1", series, "peak_rate")]) == table[row][8]
        years = [int(y) for y in table["Continent"][9:]]
        values = dict(zip(years, [float(v) for v in table[row][9:-1]]))
        assert float(got[("1", series, "production_2030")]) == pytest.approx(values[2030], rel=1e-5)
        assert float(got[("1", series, "cumulative_2100")]) == pytest.approx(
            sum(v for y, v in values.items() if y <= 2100), rel=1e-5)
    assert ("1", "Oil", "shortfall_year") not in got
    assert ("1", "World", "shortfall_year") in got


def test_threads_do_not_change_results(ensemble, tmp_path):
    folder, _ = ensemble
    other = make_ensemble(tmp_path / "world ensemble", TABLE)
    tool("run", other, "--samples", SAMPLES, "--seed", 5, "--threads", 1, check=0)
    a, b = _nc(folder), _nc(other)
    assert np.array_equal(a["rate"].view(np.uint32), b["rate"].view(np.uint32))
    assert np.array_equal(a["factor_value"], b["factor_value"])
    assert (folder / "Results" / "samples.csv").read_bytes() == (other / "Results" / "samples.csv").read_bytes()
    assert (folder / "Results" / "metrics.csv").read_bytes() == (other / "Results" / "metrics.csv").read_bytes()
    assert (folder / "Results" / "percentiles.csv").read_bytes() == \
        (other / "Results" / "percentiles.csv").read_bytes()


def test_a_failing_sample_is_recorded_and_the_others_go_on(tmp_path):
    # A capacity scaled to 0.0025 lies below what one Saudi well needs: the
    # run is stopped by its bound of 10,000 years without production.
    folder = make_ensemble(tmp_path / "ens", "factor,target,how,distribution,a,b,c\n"
                           "Saudi capacity,Field.csv:capacity[Country=SaudiArabia],scale,choice,1;0.0001,,\n"
                           "demand growth,kDD,set,uniform,0.02,0.04,\n")
    done = tool("run", folder, "--samples", 4, "--seed", 2, check=1)
    with open(folder / "Results" / "samples.csv") as handle:
        rows = list(csv.DictReader(handle))
    failed = [r for r in rows if r["Saudi capacity"] == "0.0001"]
    ran = [r for r in rows if r["Saudi capacity"] == "1.0"]
    assert len(failed) == 2 and len(ran) == 2
    for r in failed:
        assert r["status"] == "2"
        assert "SaudiArabia" in r["message"] and "capacity" in r["message"]
        assert "sample %s failed" % r["sample"] in done.stderr
    assert all(r["status"] == "0" and r["message"] == "" for r in ran)
    assert "2 of 4 samples failed" in done.stderr
    with open(folder / "Results" / "metrics.csv") as handle:
        samples = {r["sample"] for r in csv.DictReader(handle)}
    assert samples == {r["sample"] for r in ran}
    assert (folder / "Results" / "Plots" / "index.html").exists()


# SHA-256 of a seeded ensemble's numbers (40 samples of TABLE, seed 11, in a
# folder named "seeded") of the world example as recalibrated. Recorded from
# the tool and checked against the same ensemble run with an outcome computed
# in Python, which runs every sample as a whole run of its edited inputs
# (run_many) instead of run_series: every array of ensemble.nc was the same.
# The tests above hold the same arrays to depletion.run and the program's files.
SEEDED = {
    "rate": "bb6840b1b13632f975d563c20a51656c818dbc894b079996e1953e2520d39d13",
    "status": "b393978842a0fa3d3e1470196f098f473f9678e72463cb65ec4ab5581856c2e4",
    "factor_value": "a0c5c7ca417601451b8fe613125a104b21968bdb403d907bc6a31098ee8dd595",
    "metric_value": "0d87b5cebf1cf68c94a744f6c75293b6a73308df2b156a94972f950a869de549",
    "year": "3f48f199429d0d07e3739b80c8f2d2d182b9a3e6c4de50fd2e8f9ee343eb947c",
    "metrics.csv": "8aff2f6f01ea89c939ea0b8ee98c414e12094a128dee19bae6056dc55ffca774",
    "percentiles.csv": "1f2188026dd1a166f08d81fe8e7ee7d9cd70c5b02e36fe794e99d0c76771eb5e",
    "samples.csv": "2b95e3a0712463b84c18192475a9bc35ef357cd392a93260658209fca9ffa53b",
}


def test_a_seeded_ensemble_keeps_its_numbers(tmp_path):
    import hashlib

    folder = make_ensemble(tmp_path / "seeded", TABLE)
    tool("run", folder, "--samples", 40, "--seed", 11, "--threads", 4, check=0)
    got = {}
    with netCDF4.Dataset(folder / "Results" / "ensemble.nc") as ds:
        ds.set_auto_mask(False)
        for name in ("rate", "status", "factor_value", "metric_value", "year"):
            got[name] = hashlib.sha256(np.ascontiguousarray(ds[name][:]).tobytes()).hexdigest()
    for name in ("metrics.csv", "percentiles.csv", "samples.csv"):
        got[name] = hashlib.sha256((folder / "Results" / name).read_bytes()).hexdigest()
    assert got == SEEDED


def test_chunks_written_side_by_side_hold_what_netcdf_writes(tmp_path, monkeypatch):
    """The join compresses the rate's chunks on threads (ISA-L's deflate, or
    zlib's where isal is missing) and writes them as stored (h5py); the file
    reads back value for value as the one netCDF writes chunk by chunk, with
    the same filters, whatever the block size (the last block a part of a
    chunk)."""
    import zlib

    from depletion.ensemble import Ensemble, store

    assert store.deflate_module().__name__ == "isal.isal_zlib"  # the netcdf extra has it
    files, tables, calls = {}, {}, []
    write_chunks = store._write_rate_chunks
    monkeypatch.setattr(store, "_write_rate_chunks",
                        lambda *args, **kwargs: calls.append(1) or write_chunks(*args, **kwargs))
    for way in ("side by side", "side by side, zlib", "netCDF"):
        folder = make_ensemble(tmp_path / way, TABLE)
        if way == "side by side, zlib":
            monkeypatch.setattr(store, "deflate_module", lambda: zlib)
        if way == "netCDF":
            monkeypatch.setattr(store, "can_write_chunks", lambda writer: False)
        Ensemble(folder).run(samples=11, seed=2, threads=2, block=4, dataset=False)
        with netCDF4.Dataset(folder / "Results" / "ensemble.nc") as ds:
            ds.set_auto_mask(False)
            files[way] = ({name: ds[name][:] for name in ds.variables}, ds["rate"].filters(),
                          ds["rate"].chunking())
        tables[way] = [(folder / "Results" / name).read_bytes() for name in ("samples.csv", "metrics.csv")]
    assert calls == [1, 1]  # the side-by-side ways, and only they, wrote chunks
    plain, plain_filters, plain_chunks = files.pop("netCDF")
    for way, (chunked, filters, chunks) in files.items():
        assert (filters, chunks) == (plain_filters, plain_chunks), way
        assert filters["zlib"] and filters["shuffle"]
        assert chunked.keys() == plain.keys()
        for name in plain:
            assert np.array_equal(np.asarray(chunked[name]), np.asarray(plain[name]),
                                  equal_nan=chunked[name].dtype.kind == "f"), (way, name)
        assert np.isfinite(chunked["rate"]).any()
        # The side-by-side way takes the blocks' status, messages and metrics
        # as they ran; the other reads them back from the parts: the same
        # tables.
        assert tables[way] == tables["netCDF"], way
