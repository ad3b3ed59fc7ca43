"""The spread of the ensemble year by year: percentiles.csv in the IAMC format.

Columns Model, Scenario, Region, Variable, Unit, then one column per year, the
layout pyam and the scenario databases read. Scenario is the ensemble's name
followed by the statistic (`|p5` ... `|mean`); Region `World` or a continent.

The statistics are over the samples that ran (exit status 0). A production
series (or the recycled amount) has no value outside its run's years and counts
0 there; a demand without a value is left out of that year's statistics.
ensemble.nc is read one series and a slab of years at a time, so memory stays
within a budget whatever the number of samples.
"""

import csv
import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np

STATISTICS = (("p5", 5), ("p25", 25), ("median", 50), ("p75", 75), ("p95", 95), ("mean", None))
BUDGET = 64 * 2 ** 20  # bytes of sample values read at once (the sort needs a few times that)
PARALLEL_BUDGET = 3 * BUDGET // 2  # bytes of the slabs worked on at once (one of the budget at most)


def region_variable(series):
    """(Region, Variable) of a stored series."""
    kind, _, name = series.partition("|")
    if kind == "World":
        return "World", name
    if kind == "Mineral":
        return "World", "Production|" + name
    return name, "Production"


def compute(path, budget=BUDGET, workers=None, parts=None, known=None):
    """(years, series names, stats: name -> array series x years, counts) of ensemble.nc.

    A chunk of the file holds every year of a few samples of one series, so
    a series is read whole where it fits the budget (as float32: its chunks
    are decompressed once), else a slab of years at a time (the file is read
    from one thread only); its statistics are worked out in slabs of years on
    up to `workers` threads at once (numpy's sort runs without the
    interpreter's lock), while the next series is read. Each column's
    statistics depend on that column alone, so the slabs give the same
    numbers whatever their size. parts: the part files the file was just
    joined from, in the order of their samples; a whole series is then read
    from them (uncompressed, mapped into memory) instead of inflating the
    file's chunks again: the same values, in a fraction of the time.

    known: (years, series names, status) of the file, with parts: the
    statistics are then worked out from the parts alone, without opening
    the file (the join writes it meanwhile), or None is returned where the
    parts do not serve (a series beyond the budget, parts stored otherwise)."""
    if workers is None:
        workers = max(1, min(16, os.cpu_count() or 1))
    if known is not None:
        years, series, status = known
        years, status = np.asarray(years, dtype=int), np.asarray(status)
        steps = _steps(len(years), status, budget, workers)
        if not parts or steps[0] != len(years):
            return None
        from_parts = _PartsReader(parts, years, len(status))
        if from_parts.parts is None:
            return None
        return _compute(years, [str(s) for s in series], status, steps, workers,
                        lambda pool: from_parts, None)
    import netCDF4

    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        years = ds["year"][:].astype(int)
        series = [str(s) for s in ds["series"][:]]
        status = ds["status"][:]
        rate = ds["rate"]
        steps = _steps(len(years), status, budget, workers)
        whole = steps[0] == len(years)
        from_parts = _PartsReader(parts, years, rate.shape[0]) if parts and whole else None

        def reader(pool):
            if from_parts and from_parts.parts is not None:
                return from_parts
            return _ChunkReader(path, rate, pool, whole)

        return _compute(years, series, status, steps, workers, reader, rate)


def _steps(width, status, budget, workers):
    """(years read at once, years worked on by one thread): a whole series
    when its float32 values fit the budget; a thread's share of
    PARALLEL_BUDGET as float64 (the sort needs about as much again)."""
    samples = max(1, int(np.count_nonzero(status == 0)))
    read_step = max(1, min(max(1, width), int(budget // (4 * samples))))
    work_step = max(1, int(PARALLEL_BUDGET // (workers * 8 * samples)))
    return read_step, work_step


def _compute(years, series, status, steps, workers, reader, rate):
    """compute's statistics, the series read through reader(pool) (rate: the
    file's variable, read where the reader gives no series)."""
    ok = np.nonzero(status == 0)[0]
    stats = {name: np.full((len(series), len(years)), np.nan) for name, _ in STATISTICS}
    present = np.zeros(len(series), dtype=bool)
    read_step, work_step = steps

    def statistics(task):
        s, values, y0 = task
        values = values.astype(np.float64)
        seen = not np.all(np.isnan(values))
        if series[s] != "World|Demand":
            values = np.nan_to_num(values, copy=False, nan=0.0)
        return s, y0, values.shape[1], seen, (_statistics(values) if len(ok) else None)

    def collect(done):
        for s, y0, width, seen, rows in done:
            present[s] |= seen
            if rows is not None:
                for (stat, _), row in zip(STATISTICS, rows):
                    stats[stat][s, y0:y0 + width] = row

    with ThreadPoolExecutor(workers) as pool, reader(pool) as chunks:
        pending = []
        for s in range(len(series)):
            for r0 in range(0, len(years), read_step):
                r1 = min(len(years), r0 + read_step)
                values = chunks.series(s, ok)
                if values is None:
                    values = _rows(rate, ok, s, r0, r1)
                # the slabs of the last read are finished before more is
                # read: at most two reads in memory
                collect(future.result() for future in pending)
                pending = [pool.submit(statistics,
                                       (s, values[:, y0 - r0:min(r1, y0 + work_step) - r0], y0))
                           for y0 in range(r0, r1, work_step)]
        collect(future.result() for future in pending)
    return years, series, stats, present


def _statistics(values):
    """p5, p25, median, p75, p95 (linear interpolation, as numpy's default) and mean
    of each column of `values`, leaving out NaN; NaN where a column has no value."""
    ordered = np.sort(values, axis=0)  # NaN sorts last
    count = np.sum(~np.isnan(values), axis=0)
    columns = np.arange(values.shape[1])
    out = []
    for _, q in STATISTICS:
        if q is None:
            total = np.where(np.isnan(values), 0.0, values).sum(axis=0)
            with np.errstate(invalid="ignore", divide="ignore"):
                out.append(np.where(count > 0, total / np.maximum(count, 1), np.nan))
            continue
        position = q / 100.0 * np.maximum(count - 1, 0)
        low = np.floor(position).astype(int)
        high = np.minimum(low + 1, np.maximum(count - 1, 0))
        a = ordered[low, columns]
        b = ordered[high, columns]
        value = a + (b - a) * (position - low)
        value = np.where(high == low, a, value)
        out.append(np.where(count > 0, value, np.nan))
    return out


class _PartsReader:
    """A whole series of the rate from the part files ensemble.nc was joined
    from: each holds a block of samples over its own years, stored
    uncompressed in one piece, which is mapped into memory (at h5py's offset
    of the piece) while a series is read from it. parts is None where that
    does not hold (no h5py, a part stored otherwise or over years that are
    not consecutive, samples that do not add up to the file's), and
    ensemble.nc is read instead."""

    def __init__(self, parts, years, samples):
        self.parts = None
        try:
            import h5py
        except ImportError:
            return
        maps, total = [], 0
        try:
            for path in parts:
                with h5py.File(path, "r") as handle:
                    rate, part_years = handle["rate"], handle["year"][:]
                    offset = rate.id.get_offset()
                    if rate.chunks is not None or offset is None or rate.dtype != np.dtype("<f4") \
                            or len(part_years) != rate.shape[2] or len(part_years) == 0 \
                            or np.any(np.diff(part_years) != 1):
                        return
                    shape = rate.shape
                at = int(part_years[0]) - int(years[0])
                if at < 0 or at + shape[2] > len(years):
                    return
                maps.append((path, offset, shape, at))
                total += shape[0]
        except (OSError, KeyError, ValueError):
            return
        if total == samples:
            self.parts, self.years = maps, len(years)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        pass

    def series(self, s, ok):
        import mmap

        out = np.empty((sum(shape[0] for _, _, shape, _ in self.parts), self.years),
                       dtype=np.float32)
        row = 0
        for path, offset, shape, at in self.parts:
            out[row:row + shape[0], :at] = np.nan  # no value outside the part's years
            out[row:row + shape[0], at + shape[2]:] = np.nan
            # mapped for this series only: a fault maps the pages around it
            # too, and they leave the process's memory with the map
            with open(path, "rb") as handle, \
                    mmap.mmap(handle.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
                values = np.frombuffer(mapped, dtype="<f4", count=int(np.prod(shape)),
                                       offset=offset).reshape(shape)
                out[row:row + shape[0], at:at + shape[2]] = values[:, s, :]
                del values  # before its map closes
            row += shape[0]
        return out if len(ok) == len(out) else out[ok]  # ok: sample numbers, in order


class _ChunkReader:
    """A whole series of the rate, its chunks (a block of samples x the series
    x every year) decompressed side by side on the pool's threads: read as
    stored with h5py, inflated (deflate runs without the interpreter's lock) and
    the byte shuffle undone, as the variable's filters do. series() gives None
    where that does not hold (another layout or filters, no h5py, a chunk
    never written), and the values are then read through netCDF."""

    def __init__(self, path, rate, pool, whole):
        self.stored = self.handle = None
        self.pool = pool
        chunks, filters = rate.chunking(), rate.filters()
        if not whole or chunks == "contiguous" or list(chunks[1:]) != [1, rate.shape[2]] \
                or not (filters.get("zlib") and filters.get("shuffle")) \
                or any(filters.get(f) for f in ("szip", "zstd", "bzip2", "blosc", "fletcher32")):
            return
        try:
            import h5py

            self.handle = h5py.File(path, "r")
        except (ImportError, OSError):
            return
        from .store import deflate_module

        self.stored = self.handle["rate"]
        self.deflate = deflate_module()
        self.rows, self.width, self.samples = chunks[0], rate.shape[2], rate.shape[0]

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.handle is not None:
            self.handle.close()

    def _chunk(self, task):
        first, s = task
        mask, data = self.stored.id.read_direct_chunk((first, s, 0))
        if mask:
            raise ValueError("a filter of the chunk was skipped")
        planes = np.frombuffer(self.deflate.decompress(data), dtype=np.uint8).reshape(4, -1).astype("<u4")
        values = planes[0] | (planes[1] << 8) | (planes[2] << 16) | (planes[3] << 24)
        return values.view("<f4").reshape(self.rows, self.width)

    def series(self, s, ok):
        if self.stored is None:
            return None
        try:
            blocks = list(self.pool.map(self._chunk, [(first, s) for first in
                                                      range(0, self.samples, self.rows)]))
        except (ValueError, OSError, KeyError, RuntimeError):
            self.stored = None  # netCDF reads the rest
            return None
        return np.concatenate(blocks)[:self.samples][ok].astype(np.float32, copy=False)


def _rows(rate, ok, s, y0, y1):
    """rate[ok, s, y0:y1] (float32, as stored), read in runs of consecutive samples."""
    out = np.empty((len(ok), y1 - y0), dtype=np.float32)
    if len(ok) == 0:
        return out
    breaks = np.nonzero(np.diff(ok) != 1)[0] + 1
    start = 0
    for end in list(breaks) + [len(ok)]:
        a, b = ok[start], ok[end - 1] + 1
        out[start:end] = rate[a:b, s, y0:y1]
        start = end
    return out


def write(path, name, unit, years, series, stats, present):
    """Writes percentiles.csv whole (through a fresh temporary file)."""
    import io

    from .store import write_whole

    handle = io.StringIO()
    out = csv.writer(handle, lineterminator="\n")
    out.writerow(["Model", "Scenario", "Region", "Variable", "Unit"] + [str(y) for y in years])
    for stat, _ in STATISTICS:
        for s, item in enumerate(series):
            if not present[s]:
                continue
            region, variable = region_variable(item)
            out.writerow(["depletion", "%s|%s" % (name, stat), region, variable, unit]
                         + ["" if v != v else "%.6g" % v for v in stats[stat][s].tolist()])
    write_whole(path, handle.getvalue())


def read(path):
    """percentiles.csv -> (years, {(stat, region, variable): values})."""
    with open(path, newline="") as handle:
        rows = list(csv.reader(handle))
    years = np.array([int(y) for y in rows[0][5:]])
    table = {}
    for row in rows[1:]:
        stat = row[1].rsplit("|", 1)[-1]
        table[(stat, row[2], row[3])] = np.array([float(v) if v else np.nan for v in row[5:]])
    return years, table


# The statistics as the last level of the IAMC variable: zero-padded so that
# they sort in order, p50 for the median.
IAMC_STATISTICS = {"p5": "p05", "p25": "p25", "median": "p50", "p75": "p75", "p95": "p95",
                   "mean": "mean"}


def to_iamc(source, model=None, scenario=None, variable="Primary Energy"):
    """percentiles.csv in the variables of Result.to_iamc, each statistic the
    last level of the variable ("Primary Energy|Oil|p05", ...|p25, |p50,
    |p75, |p95, |mean), so that the scenario names the ensemble and the
    runs of another ensemble or a single run sit beside it in one pyam
    IamDataFrame. source: percentiles.csv, an ensemble folder or an Ensemble.
    model and scenario default to the file's (the ensemble's name). A pandas
    DataFrame: model, scenario, region, variable, unit, then the years."""
    import pandas as pd

    from ..iamc import IAMC_COLUMNS, variable_names

    path = _percentiles_path(source)
    # (labels as text: a region called "NA" stays one; an empty year cell is NaN)
    table = pd.read_csv(path, dtype=str, keep_default_na=False)
    years = list(table.columns[5:])
    names = variable_names(variable)
    labels = []
    for row in table.itertuples(index=False):
        name, _, stat = row[1].rpartition("|")
        kind, _, mineral = row[3].partition("|")
        base = {"Production": names["mineral"] % mineral if mineral else names["production"],
                "Demand": names["demand"], "Recycle": names["recycle"]}[kind]
        labels.append((model or row[0], scenario or name, row[2],
                       "%s|%s" % (base, IAMC_STATISTICS[stat]), row[4]))
    values = table[years].apply(pd.to_numeric, errors="coerce").to_numpy(dtype=np.float64)
    frame = pd.DataFrame(values, columns=[int(y) for y in years])
    return pd.concat([pd.DataFrame(labels, columns=IAMC_COLUMNS), frame], axis=1)


def _percentiles_path(source):
    from pathlib import Path

    if hasattr(source, "results"):
        source = source.results
    path = Path(source)
    for candidate in (path, path / "percentiles.csv", path / "Results" / "percentiles.csv"):
        if candidate.is_file():
            return candidate
    raise FileNotFoundError("%s: no percentiles.csv (run the ensemble first)" % path)
