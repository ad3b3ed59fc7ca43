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

import numpy as np

STATISTICS = (("p5", 5), ("p25", 25), ("median", 50), ("p75", 75), ("p95", 95), ("mean", None))
BUDGET = 64 * 2 ** 20  # bytes of sample values read at once (the sort needs a few times that)


def region_variable(series):
    """(Region, Variable) of a stored series."""
    kind, _, name = series.partition("|")
    if kind == "World":
        return "World", name
    if kind == "Mineral":
        return "World", "Production|" + name
    return name, "Production"


def compute(path, budget=BUDGET):
    """(years, series names, stats: name -> array series x years, counts) of ensemble.nc."""
    import netCDF4

    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        years = ds["year"][:].astype(int)
        series = [str(s) for s in ds["series"][:]]
        status = ds["status"][:]
        ok = np.nonzero(status == 0)[0]
        rate = ds["rate"]
        stats = {name: np.full((len(series), len(years)), np.nan) for name, _ in STATISTICS}
        present = np.zeros(len(series), dtype=bool)
        step = max(1, int(budget // max(1, 8 * len(ok))))
        for s, name in enumerate(series):
            demand = name == "World|Demand"
            for y0 in range(0, len(years), step):
                y1 = min(len(years), y0 + step)
                values = _rows(rate, ok, s, y0, y1)
                if not np.all(np.isnan(values)):
                    present[s] = True
                if not demand:
                    values = np.nan_to_num(values, nan=0.0)
                if len(ok):
                    for (stat, _), row in zip(STATISTICS, _statistics(values)):
                        stats[stat][s, y0:y1] = row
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


def _rows(rate, ok, s, y0, y1):
    """rate[ok, s, y0:y1] as float64, read in runs of consecutive samples."""
    out = np.empty((len(ok), y1 - y0))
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
    with open(path, "w", newline="") as handle:
        out = csv.writer(handle, lineterminator="\n")
        out.writerow(["Model", "Scenario", "Region", "Variable", "Unit"] + [str(y) for y in years])
        for stat, _ in STATISTICS:
            for s, item in enumerate(series):
                if not present[s]:
                    continue
                region, variable = region_variable(item)
                out.writerow(["depletion", "%s|%s" % (name, stat), region, variable, unit]
                             + ["" if np.isnan(v) else "%.6g" % v for v in stats[stat][s]])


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
