"""Per-sample metrics of the world and of every mineral (metrics.csv).

For a production series: the peak year (the first year of its greatest value,
as the tables count it), the peak rate, the cumulative production up to and
including 2050 and 2100, and the production in 2030 and 2050. For the world
also the first shortfall year: the first year t, from SHORTFALL_FROM on, in
which the supply of t (production plus recycled amount) falls more than 10%
short of the demand it answers, which the tables write under t + 1. It is
counted from SHORTFALL_FROM on because the world example's history is full of
short shortfalls (disruptions, the first years of each resource): counted from
the first year, the metric would always be some year of the 1800s.

A series has no value in a year outside its run (NaN in ensemble.nc); here
production there counts as 0, since a run ends when nothing is produced any
more. Metrics are computed for the samples that ran (exit status 0) only.
"""

import numpy as np

METRICS = ("peak_year", "peak_rate", "cumulative_2050", "cumulative_2100",
           "production_2030", "production_2050", "shortfall_year")
SHORTFALL_FROM = 2025
SHORTFALL_SHARE = 0.1


def metric_series(series):
    """(names, indices into `series`) of the series metrics are computed for."""
    names, index = [], []
    for i, s in enumerate(series):
        if s == "World|Production":
            names.append("World")
            index.append(i)
        elif s.startswith("Mineral|"):
            names.append(s[len("Mineral|"):])
            index.append(i)
    return names, index


def compute(years, rate, status, series, shortfall_from=SHORTFALL_FROM):
    """metrics (samples x metric series x METRICS) of a block, NaN where none."""
    names, index = metric_series(series)
    years = np.asarray(years, dtype=np.int64)
    n = rate.shape[0]
    out = np.full((n, len(names), len(METRICS)), np.nan)
    if len(years) == 0 or n == 0:
        return out
    ok = np.asarray(status) == 0
    for m, s in enumerate(index):
        values = rate[:, s, :].astype(np.float64)
        present = ~np.isnan(values)
        values = np.where(present, values, 0.0)
        # first year of the sample's own table: the peak of an all-zero row
        first = np.argmax(present, axis=1)
        peak = np.argmax(values, axis=1)
        top = values[np.arange(n), peak]
        peak = np.where(top > 0, peak, first)
        out[:, m, 0] = years[peak]
        out[:, m, 1] = rate[np.arange(n), s, peak]
        out[:, m, 1] = np.where(np.isnan(out[:, m, 1]), 0.0, out[:, m, 1])
        for k, (limit, column) in enumerate(((2050, 2), (2100, 3))):
            out[:, m, column] = values[:, years <= limit].sum(axis=1)
        for year, column in ((2030, 4), (2050, 5)):
            where = np.nonzero(years == year)[0]
            out[:, m, column] = values[:, where[0]] if len(where) else 0.0
    world = series.index("World|Production") if "World|Production" in series else None
    if world is not None:
        supply = np.nan_to_num(rate[:, world, :].astype(np.float64))
        if "World|Recycle" in series:
            supply = supply + np.nan_to_num(rate[:, series.index("World|Recycle"), :].astype(np.float64))
        demand = rate[:, series.index("World|Demand"), :].astype(np.float64)
        # supply of year t against the demand of t + 1
        short = supply[:, :-1] < (1 - SHORTFALL_SHARE) * demand[:, 1:]
        short &= (years[:-1] >= shortfall_from)[None, :]
        short &= ~np.isnan(demand[:, 1:])
        anywhere = short.any(axis=1)
        first = np.argmax(short, axis=1)
        out[:, names.index("World"), 6] = np.where(anywhere, years[:-1][first], np.nan)
    out[~ok] = np.nan
    return out


def write_rows(handle, first, metrics, names, status):
    """Appends the rows of a block to metrics.csv (sample,series,metric,value)."""
    cells = [(m, k, "%s,%s," % (name, metric), metric.endswith("_year"))
             for m, name in enumerate(names) for k, metric in enumerate(METRICS)
             if metric != "shortfall_year" or name == "World"]
    lines = []
    # A year as a whole number, another metric to 9 significant digits, no
    # value as an empty cell; from Python floats, without a numpy scalar per
    # value (a tenth of the join of a large ensemble).
    for i, row in enumerate(metrics.tolist()):
        if status[i] != 0:
            continue
        head = "%d," % (first + i)
        for m, k, label, whole in cells:
            value = row[m][k]
            text = "" if value != value else ("%d" % value if whole else "%.9g" % value)
            lines.append(head + label + text + "\n")
    handle.write("".join(lines))


def write_outcome_rows(handle, first, values, names, status):
    """Appends the rows of the Python outcomes of a block to metrics.csv
    (series "Outcome", the outcome's name as the metric)."""
    lines = []
    for i in range(values.shape[0] if len(names) else 0):
        if status[i] != 0:
            continue
        for j, name in enumerate(names):
            value = values[i, j]
            lines.append("%d,Outcome,%s,%s\n" % (first + i, name, "" if np.isnan(value) else repr(float(value))))
    handle.write("".join(lines))
