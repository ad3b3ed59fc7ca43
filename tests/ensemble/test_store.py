"""The metrics and the year-by-year statistics on small hand-made series."""

import numpy as np
import pytest

from depletion.ensemble import metrics, percentiles

SERIES = ["World|Production", "World|Demand", "World|Recycle", "Mineral|Oil"]


def _block():
    years = np.arange(2020, 2111)
    n = len(years)
    rate = np.full((2, len(SERIES), n), np.nan, dtype=np.float32)
    # sample 0: oil a triangle peaking at 2060 (rate 40), the world twice that;
    # demand 100 every year, no recycling
    oil = np.maximum(0, 40 - np.abs(years - 2060)).astype(np.float32)
    rate[0, 3] = oil
    rate[0, 0] = 2 * oil
    rate[0, 1] = 100
    # sample 1: a flat 10 from 2020 to 2029, then the run has ended (NaN);
    # a plateau's peak year is its first year
    rate[1, 0, :10] = 10
    rate[1, 3, :10] = 10
    rate[1, 1, :11] = 10.5
    rate[1, 2, :10] = 0.5
    return years, rate


def test_metrics_of_known_series():
    years, rate = _block()
    got = metrics.compute(years, rate, np.array([0, 0]), SERIES)
    names, _ = metrics.metric_series(SERIES)
    assert names == ["World", "Oil"]
    m = {name: dict(zip(metrics.METRICS, got[0, i])) for i, name in enumerate(names)}
    assert m["Oil"]["peak_year"] == 2060 and m["Oil"]["peak_rate"] == 40
    # sum of 40 - |y - 2060| over 2021..2050 (zero before 2021)
    assert m["Oil"]["cumulative_2050"] == sum(40 - (2060 - y) for y in range(2021, 2051))
    assert m["Oil"]["cumulative_2100"] == 1600
    assert m["Oil"]["production_2030"] == 10 and m["Oil"]["production_2050"] == 30
    assert m["World"]["peak_rate"] == 80
    # supply of t (2 x oil) against the demand of t + 1 (100): more than 10%
    # short until 2 x oil >= 90, from the first year counted (2025) on
    assert m["World"]["shortfall_year"] == 2025
    assert np.isnan(m["Oil"]["shortfall_year"])
    one = {name: dict(zip(metrics.METRICS, got[1, i])) for i, name in enumerate(names)}
    assert one["World"]["peak_year"] == 2020 and one["World"]["peak_rate"] == 10
    assert one["World"]["cumulative_2100"] == 100 and one["World"]["production_2050"] == 0
    # supply 10 + 0.5 against demand 10.5: never short; after the run no demand
    assert np.isnan(one["World"]["shortfall_year"])


def test_shortfall_counted_from_the_chosen_year():
    years, rate = _block()
    got = metrics.compute(years, rate, np.array([0, 0]), SERIES, shortfall_from=2070)
    assert got[0, 0, metrics.METRICS.index("shortfall_year")] == 2070
    # the world (2 x oil) never reaches 90, so every year from the first counted is short
    got = metrics.compute(years, rate, np.array([0, 0]), SERIES, shortfall_from=2056)
    assert got[0, 0, metrics.METRICS.index("shortfall_year")] == 2056


def test_failed_samples_have_no_metrics():
    years, rate = _block()
    got = metrics.compute(years, rate, np.array([2, 0]), SERIES)
    assert np.all(np.isnan(got[0])) and not np.any(np.isnan(got[1, :, :6]))


@pytest.mark.parametrize("missing", [0.0, 0.3, 1.0])
def test_statistics_are_numpy_percentiles(missing):
    rng = np.random.default_rng(4)
    values = rng.normal(size=(41, 17))
    values[rng.random(values.shape) < missing] = np.nan
    got = percentiles._statistics(values)
    with np.errstate(all="ignore"):
        import warnings

        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            expected = [np.nanpercentile(values, q, axis=0) for _, q in percentiles.STATISTICS if q is not None]
            expected.append(np.nanmean(values, axis=0))
    for a, b in zip(got, expected):
        assert np.allclose(a, b, rtol=1e-12, atol=1e-12, equal_nan=True)


def test_percentiles_do_not_depend_on_slabs_or_threads(tmp_path, monkeypatch):
    """compute reads ensemble.nc in slabs of years within a budget and works
    them out on threads: any budget and any number of threads give the
    statistics of the whole table at once."""
    import netCDF4

    rng = np.random.default_rng(9)
    rate = rng.gamma(2.0, 3.0, size=(30, len(SERIES), 50)).astype(np.float32)
    rate[rng.random(rate.shape) < 0.2] = np.nan
    status = np.zeros(30, dtype=np.int32)
    status[[3, 17]] = 2
    def stored(path, **layout):
        with netCDF4.Dataset(path, "w") as ds:
            ds.createDimension("sample", 30)
            ds.createDimension("series", len(SERIES))
            ds.createDimension("year", 50)
            ds.createVariable("year", "i4", ("year",))[:] = np.arange(2000, 2050)
            ds.createVariable("series", str, ("series",))[:] = np.array(SERIES, dtype=object)
            ds.createVariable("status", "i4", ("sample",))[:] = status
            ds.createVariable("rate", "f4", ("sample", "series", "year"),
                              fill_value=np.float32(np.nan), **layout)[:] = rate
        return path

    path = stored(tmp_path / "ensemble.nc")
    ok = rate[status == 0].astype(np.float64)
    whole = {}
    for s, name in enumerate(SERIES):
        values = ok[:, s] if name == "World|Demand" else np.nan_to_num(ok[:, s], nan=0.0)
        for (stat, _), row in zip(percentiles.STATISTICS, percentiles._statistics(values)):
            whole.setdefault(stat, []).append(row)
    for budget, workers in ((percentiles.BUDGET, None), (8 * 28 * 3, 1), (8 * 28 * 7, 3)):
        years, series, stats, present = percentiles.compute(path, budget=budget, workers=workers)
        assert list(years) == list(range(2000, 2050)) and series == SERIES and present.all()
        for stat, rows in whole.items():
            assert np.array_equal(stats[stat], np.array(rows), equal_nan=True), (budget, stat)
    # Stored as ensemble.nc stores it (chunks of a few samples x one series x
    # every year, shuffled and deflated; the last chunk partly filled): its
    # chunks are read and inflated side by side, to the same statistics.
    packed = stored(tmp_path / "packed.nc", zlib=True, complevel=1, shuffle=True,
                    chunksizes=(7, 1, 50))
    read = []
    series_of = percentiles._ChunkReader.series
    monkeypatch.setattr(percentiles._ChunkReader, "series",
                        lambda self, s, ok: read.append(self.stored is not None) or series_of(self, s, ok))
    _, _, stats, _ = percentiles.compute(packed, workers=3)
    assert read == [True] * len(SERIES)
    for stat, rows in whole.items():
        assert np.array_equal(stats[stat], np.array(rows), equal_nan=True), stat


def test_percentiles_from_the_parts_of_the_join(tmp_path):
    """The join works the statistics out from the part files it has just
    joined (mapped into memory) rather than from ensemble.nc's chunks: the
    same numbers, with parts over years of their own and failed samples."""
    from types import SimpleNamespace

    from depletion.ensemble import store

    rng = np.random.default_rng(21)
    years = np.arange(2000, 2050)
    rate = rng.gamma(2.0, 3.0, size=(30, len(SERIES), len(years))).astype(np.float32)
    rate[rng.random(rate.shape) < 0.1] = np.nan
    status = np.zeros(30, dtype=np.int32)
    status[[3, 17]] = 2
    spans = [(0, 8, 0, 50), (8, 16, 5, 41), (16, 24, 0, 30), (24, 30, 12, 50)]
    parts = []
    for first, end, y0, y1 in spans:
        rate[first:end, :, :y0] = np.nan  # outside a part's years nothing is stored
        rate[first:end, :, y1:] = np.nan
        block = SimpleNamespace(rate=rate[first:end, :, y0:y1], years=years[y0:y1],
                                status=status[first:end], messages=[""] * (end - first), outcome=None)
        parts.append(tmp_path / ("part-%d.nc" % first))
        store._write_part_file(parts[-1], first, end - first, block)
    import netCDF4

    path = tmp_path / "ensemble.nc"
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("sample", 30)
        ds.createDimension("series", len(SERIES))
        ds.createDimension("year", len(years))
        ds.createVariable("year", "i4", ("year",))[:] = years
        ds.createVariable("series", str, ("series",))[:] = np.array(SERIES, dtype=object)
        ds.createVariable("status", "i4", ("sample",))[:] = status
        ds.createVariable("rate", "f4", ("sample", "series", "year"), fill_value=np.float32(np.nan),
                          zlib=True, shuffle=True, chunksizes=(7, 1, len(years)))[:] = rate
    reader = percentiles._PartsReader(parts, years, 30)
    assert reader.parts is not None
    expected = percentiles.compute(path, workers=2)
    # from the parts through the file's years and status, or with them known
    # (the join, before the file is finished): the file is not opened
    known = percentiles.compute(tmp_path / "absent.nc", workers=2, parts=parts,
                                known=(years, SERIES, status))
    for got in (percentiles.compute(path, workers=2, parts=parts), known):
        for stat, _ in percentiles.STATISTICS:
            assert got[2][stat].tobytes() == expected[2][stat].tobytes(), stat
        assert np.array_equal(got[3], expected[3])
        assert list(got[0]) == list(years) and list(got[1]) == SERIES
    # parts that do not make up the file's samples: ensemble.nc is read
    assert percentiles._PartsReader(parts[:3], years, 30).parts is None
    assert percentiles.compute(None, parts=parts[:3], known=(years, SERIES, status)) is None
    # a series beyond the budget is read in slabs of years, from the file only
    assert percentiles.compute(None, budget=4 * 30 * 10, parts=parts,
                               known=(years, SERIES, status)) is None
