"""Sensitivity analysis of an ensemble: the Saltelli and Morris designs of
`depletion-ensemble run --design saltelli|morris` and `depletion-ensemble analyze`.

The designs register themselves with designs.py, so the run draws, maps and
stores their rows as it does any design's. Each row's role in the design goes
into samples.csv (and ensemble.nc) beside the factor values:
    saltelli: block (A, B, AB1 .. ABk: AB<i> is A with factor i from B; with
              --second-order also BA1 .. BAk, B with factor i from A),
              block_row (the row's index in its block) and replicate (the
              independent replicate of the design, 0 .. R-1); R N (k + 2) rows,
              R N (2k + 2) with --second-order;
    morris:   trajectory, moved (the factor, counted from 0 in the order of
              Uncertainty.csv, moved to reach this row from the one before;
              -1 at a trajectory's start) and step (that move, signed, as a
              fraction of the grid's unit range); R (k + 1) rows.

Morris levels and distributions: the design is the standard P-level grid
{0, 1/(P-1), ..., 1} with steps of P / (2 (P - 1)). Level l of a factor is the
quantile (l + 1/2) / P of its distribution, the centre of the l-th of P equally
likely slices: the ends of the grid, quantiles 0 and 1, would be infinite for a
normal or lognormal factor. For a uniform factor the levels are equally spaced
over its range, a step apart by half of it.

Analysis reads Results/samples.csv, metrics.csv and ensemble.nc and writes
Results/sensitivity.csv (one row per output and factor), the same per year in
Results/sensitivity_years.csv, the second-order indices (one row per output
and pair of factors) in Results/sensitivity_s2.csv when the design has them,
charts in Results/Plots/ and a section of Results/Plots/index.html. The
outputs are read from ensemble.nc a chunk of rows at a time.
"""

import math
import re
import sys
from pathlib import Path

import numpy as np

from ..cells import exact_csv_numbers

from . import estimators as sensitivity

from ..ensemble.designs import MORRIS, MORRIS_LEVELS, SALTELLI, morris_levels_to_unit  # noqa: F401
# The series name of the outcomes computed in Python, as metrics.csv has them.
OUTCOME = "Outcome"
# Series analysed year by year: the world's production and each mineral's.
YEAR_SERIES = re.compile(r"World\|Production|Mineral\|.*")
# The charts over the years show the years in which the mean production of a
# series reaches this share of its peak.
SPAN_SHARE = 0.02


def design_of(samples):
    """SALTELLI, MORRIS or None from the role columns of samples.csv."""
    columns = set(samples.columns)
    if {"block", "block_row"} <= columns:
        return SALTELLI
    if {"trajectory", "moved", "step"} <= columns:
        return MORRIS
    return None


def check_saltelli_order(samples, k):
    """(N, R, second_order) of samples that are the Saltelli rows in order;
    raises ValueError otherwise. Results without a replicate column (of an
    older version) are one replicate."""
    rows = len(samples)
    block_column = samples["block"].astype(str).to_numpy()
    second_order = "BA1" in set(block_column[:rows])
    groups = (2 * k + 2) if second_order else (k + 2)
    if "replicate" in samples.columns:
        replicate = samples["replicate"].to_numpy()
        replicates = int(replicate.max()) + 1 if rows else 0
    else:
        replicate, replicates = None, 1
    if not rows or rows % (groups * replicates):
        raise ValueError("%d samples are not a Saltelli design of %d factors" % (rows, k))
    n = rows // (groups * replicates)
    block, row, expected = sensitivity.saltelli_blocks(n, k, replicates, second_order)
    if not (np.array_equal(block_column, block.astype(str))
            and np.array_equal(samples["block_row"].to_numpy(), row)
            and (replicate is None or np.array_equal(replicate, expected))):
        raise ValueError("samples.csv does not hold the Saltelli rows in their order")
    return n, replicates, second_order


# ----------------------------------------------------------------- analysis

def _wide_flag(*pairs):
    """"S1", "ST", "S1 ST" or "" from (name, half-width) pairs."""
    names = [name for name, conf in pairs if np.isfinite(conf) and 2 * conf > sensitivity.WIDE]
    return " ".join(names)


def sobol_row(r, i, j):
    """The numbers of SALTELLI_COLUMNS (after the factor) of index i, output j."""
    return (r.S1[i, j], r.S1_conf[i, j], r.ST[i, j], r.ST_conf[i, j],
            _wide_flag(("S1", r.S1_conf[i, j]), ("ST", r.ST_conf[i, j])), r.reason[i, j])


def saltelli_rows(r, labels, factors):
    """Rows of the sensitivity table of SobolIndices r (k, m); labels[m] a
    tuple naming each output."""
    return [tuple(label) + (factor,) + sobol_row(r, i, j)
            for j, label in enumerate(labels) for i, factor in enumerate(factors)]


def s2_rows(r, labels, factors):
    """Rows of sensitivity_s2.csv: each pair of factors of each output."""
    k = len(factors)
    rows = []
    for j, label in enumerate(labels):
        for p in range(k):
            for q in range(p + 1, k):
                s2, conf = r.S2[p, q, j], r.S2_conf[p, q, j]
                rows.append(tuple(label) + (factors[p], factors[q], s2, conf,
                                            _wide_flag(("S2", conf)), r.S2_reason[p, q, j]))
    return rows


SALTELLI_COLUMNS = ("factor", "S1", "S1_conf", "ST", "ST_conf", "wide", "note")
S2_COLUMNS = ("factor_i", "factor_j", "S2", "S2_conf", "wide", "note")
MORRIS_COLUMNS = ("factor", "mu", "mu_star", "mu_star_conf", "sigma", "wide", "note")


def morris_table_rows(r, scale, labels, factors):
    rows = []
    for j, label in enumerate(labels):
        for i, factor in enumerate(factors):
            rows.append(tuple(label) + morris_row(r, scale[j], i, j, factor))
    return rows


def morris_row(r, scale, i, j, factor):
    conf = r.mu_star_conf[i, j]
    wide = "mu*" if np.isfinite(conf) and scale > 0 and 2 * conf > sensitivity.WIDE * scale \
        else ""
    return (factor, r.mu[i, j], r.mu_star[i, j], conf, r.sigma[i, j], wide, r.reason[i, j])


def _number(x):
    if isinstance(x, (float, np.floating)):
        return "" if math.isnan(x) else repr(float(x))
    return str(x)


def write_table(path, header, rows):
    import csv
    with open(path, "w", newline="") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(header)
        for row in rows:
            writer.writerow([_number(x) for x in row])


# ------------------------------------------------------------ the analysis

def production_span(years, per_year, share=SPAN_SHARE):
    """The first and last year in which the mean production over the samples
    of some series reaches `share` of that series' peak mean: the years worth
    a chart (before and after them the indices share out almost nothing)."""
    counted = np.isfinite(per_year).sum(axis=0)
    mean = np.nan_to_num(per_year).sum(axis=0) / np.maximum(counted, 1)   # (series, years)
    keep = (mean >= share * mean.max(axis=1, keepdims=True)) & (mean > 0)
    used = np.flatnonzero(keep.any(axis=0))
    if not used.size:
        return int(years[0]), int(years[-1])
    return int(years[used[0]]), int(years[used[-1]])



class AnalysisError(Exception):
    """Bad input to `analyze`: the message says what and where (exit status 2)."""


def _short(series_name):
    """World|Production -> World, Mineral|Oil -> Oil: the names of metrics.csv."""
    return "World" if series_name == "World|Production" else series_name.split("|", 1)[-1]


class _Outputs:
    """The outputs of ensemble.nc, read a slice of samples at a time: the
    metrics (metric_value, the numbers of metrics.csv) and the yearly
    production of the chosen series. Only the slice in hand is in memory."""

    def __init__(self, results):
        import netCDF4

        path = results / "ensemble.nc"
        if not path.exists():
            raise AnalysisError("%s: missing (run `depletion-ensemble run` first)" % path)
        self.path = path
        try:
            self.ds = netCDF4.Dataset(path)
        except OSError as error:
            raise AnalysisError("%s: not a netCDF file (%s)" % (path, error))
        ds = self.ds
        ds.set_auto_mask(False)
        if "metric_value" not in ds.variables or "rate" not in ds.variables:
            ds.close()
            raise AnalysisError("%s: no metric values or series (written by an older version; "
                                "run the ensemble again)" % path)
        self.factors = [str(x) for x in ds["factor"][:]]
        series = [str(x) for x in ds["series"][:]]
        self.years = np.asarray(ds["year"][:], dtype=np.int64)
        self.rows = len(ds.dimensions["sample"])
        self.year_index = [i for i, s in enumerate(series) if YEAR_SERIES.fullmatch(s)]
        self.year_series = [series[i] for i in self.year_index]
        self.metric_series = [str(x) for x in ds["metric_series"][:]]
        self.metric_names = [str(x) for x in ds["metric"][:]]
        # The outputs of metrics.csv, series by series: it has the shortfall
        # year of the world only.
        self.metric_labels = [(s, m) for s in self.metric_series for m in self.metric_names
                              if m != "shortfall_year" or s == "World"]
        # The outcomes computed in Python (Ensemble.run(outcomes=...)): the
        # series "Outcome", one metric per outcome, as metrics.csv holds them.
        self.outcomes = [str(x) for x in ds["outcome"][:]] if "outcome_value" in ds.variables else []
        if self.outcomes:
            self.metric_series = self.metric_series + [OUTCOME]
            self.metric_names = self.metric_names + self.outcomes
            self.metric_labels += [(OUTCOME, name) for name in self.outcomes]

    def choose(self, labels, year_series, failed):
        """The metric outputs (series, metric) and the series (names of
        ensemble.nc) to read; failed: booleans over the samples."""
        self.pick = [(-1, self.outcomes.index(m)) if s == OUTCOME else
                     (self.metric_series.index(s), self.metric_names.index(m)) for s, m in labels]
        self.year_pick = [self.year_index[self.year_series.index(s)] for s in year_series]
        self.failed = failed
        self.m_metrics = len(labels)
        self.m_years = len(year_series) * len(self.years)

    def read(self, first, end):
        """(metrics (rows, m_metrics), production (rows, series x years)) of
        samples first .. end - 1."""
        if self.pick:
            block = np.asarray(self.ds["metric_value"][first:end], dtype=np.float64)
            own = np.asarray(self.ds["outcome_value"][first:end], dtype=np.float64) \
                if self.outcomes else None
            metrics = np.stack([own[:, m] if s < 0 else block[:, s, m] for s, m in self.pick],
                               axis=1)
        else:
            metrics = np.zeros((end - first, 0))
        if self.year_pick:
            low, high = min(self.year_pick), max(self.year_pick) + 1
            block = np.asarray(self.ds["rate"][first:end, low:high, :], dtype=np.float64)
            rate = block[:, [i - low for i in self.year_pick], :]
            # Outside its run a series has no value, and a run ends when
            # nothing is produced any more: production there is 0, as in
            # metrics.csv. A failed run has no values at all.
            rate = np.where(np.isnan(rate), 0.0, rate)
            rate[self.failed[first:end]] = np.nan
            rate = rate.reshape(end - first, -1)
        else:
            rate = np.zeros((end - first, 0))
        return metrics, rate

    def close(self):
        self.ds.close()


def _select(asked, known, what):
    if not asked:
        return list(known)
    unknown = [a for a in asked if a not in known]
    if unknown:
        raise AnalysisError("no %s %s in this ensemble (it has: %s)"
                            % (what, ", ".join(repr(u) for u in unknown), ", ".join(known)))
    return [k for k in known if k in asked]


class _Mean:
    """The mean production of each series and year over the samples that
    have a value, summed as the chunks go by (for production_span)."""

    def __init__(self, m):
        self.total = np.zeros(m)
        self.count = np.zeros(m)

    def add(self, values):
        ok = np.isfinite(values)
        self.total += np.where(ok, values, 0.0).sum(axis=0)
        self.count += ok.sum(axis=0)

    def value(self, shape):
        return (self.total / np.maximum(self.count, 1)).reshape(shape)


def sobol_stream(outputs, n, k, replicates, second_order, failed, level=sensitivity.LEVEL):
    """SobolIndices of the metrics and of the production in every year, read
    CHUNK rows of every block at a time: (metrics, years, mean production)."""
    groups = len(sensitivity.block_names(k, second_order))
    sums_m = sensitivity.SobolSums(n, k, replicates, second_order, outputs.m_metrics)
    sums_y = sensitivity.SobolSums(n, k, replicates, second_order, outputs.m_years)
    mean = _Mean(outputs.m_years)
    for r in range(replicates):
        for first in range(0, n, sensitivity.CHUNK):
            count = min(n, first + sensitivity.CHUNK) - first
            metric_chunk = np.empty((groups, count, outputs.m_metrics))
            year_chunk = np.empty((groups, count, outputs.m_years))
            fail = np.empty((groups, count), dtype=bool)
            for g in range(groups):
                start = (r * groups + g) * n + first
                metric_chunk[g], year_chunk[g] = outputs.read(start, start + count)
                fail[g] = failed[start:start + count]
                mean.add(year_chunk[g])
            sums_m.add(r, first, metric_chunk, fail)
            sums_y.add(r, first, year_chunk, fail)
    return sums_m.result(level), sums_y.result(level), mean


def morris_stream(outputs, k, trajectories, moved, step, failed, level=sensitivity.LEVEL):
    """MorrisIndices of the metrics and of the yearly production, read
    TRAJECTORY_CHUNK trajectories at a time."""
    sums_m = sensitivity.MorrisSums(k, outputs.m_metrics)
    sums_y = sensitivity.MorrisSums(k, outputs.m_years)
    mean = _Mean(outputs.m_years)
    for first in range(0, trajectories, sensitivity.TRAJECTORY_CHUNK):
        end = min(trajectories, first + sensitivity.TRAJECTORY_CHUNK)
        lo, hi = first * (k + 1), end * (k + 1)
        metric_rows, year_rows = outputs.read(lo, hi)
        mean.add(year_rows)
        fail = failed[lo:hi].reshape(end - first, k + 1).any(axis=1)
        try:
            ee_m = sensitivity.effects_from_steps(metric_rows, moved[lo:hi], step[lo:hi], k)
            ee_y = sensitivity.effects_from_steps(year_rows, moved[lo:hi], step[lo:hi], k)
        except ValueError as error:
            raise AnalysisError("samples.csv: %s" % error)
        sums_m.add(first, ee_m, fail)
        sums_y.add(first, ee_y, fail)
    return sums_m.result(level), sums_y.result(level), mean


def analyze(ensemble, metrics=None, series=None, stream=sys.stderr, figures=None):
    """Writes the sensitivity tables, charts and index section of an ensemble
    run with --design saltelli or morris. Returns the exit status: 0, or 1
    when samples had failed (the indices that needed them are left empty and
    say why); raises AnalysisError for bad input. `figures`, a dict, gets the
    charts as matplotlib Figures by name.

    The outputs are read from ensemble.nc a chunk of rows at a time, so the
    memory is that of samples.csv (a few numbers per sample) and of one chunk
    (CHUNK rows of every block times the outputs), whatever the number of
    runs; the time is linear in the runs."""
    import pandas as pd

    ensemble = Path(ensemble)
    results = ensemble / "Results"
    path = results / "samples.csv"
    if not path.exists():
        raise AnalysisError("%s: missing (run `depletion-ensemble run` first)" % path)
    samples = pd.read_csv(path, dtype={"block": str, "message": str}, keep_default_na=False,
                          **exact_csv_numbers())
    design = design_of(samples)
    if design is None:
        raise AnalysisError("%s: not a sensitivity design; run the ensemble with "
                            "--design saltelli or --design morris" % path)
    outputs = _Outputs(results)
    try:
        return _analyze(results, path, samples, design, outputs, metrics, series, stream,
                        figures)
    finally:
        outputs.close()


def _analyze(results, path, samples, design, outputs, metrics, series, stream, figures):
    factors, years = outputs.factors, outputs.years
    rows = len(samples)
    if outputs.rows != rows or not np.array_equal(samples["sample"].to_numpy(), np.arange(rows)):
        raise AnalysisError("%s and ensemble.nc do not hold the same samples" % path)
    k = len(factors)
    failed = samples["status"].to_numpy() != 0

    # --series takes the names of metrics.csv (World, Oil) or of ensemble.nc
    # (World|Production, Mineral|Oil).
    asked = None if not series else [_short(s) for s in series]
    known = list(dict.fromkeys(outputs.metric_series + [_short(s) for s in outputs.year_series]))
    chosen = _select(asked, known, "series")
    chosen_metrics = _select(metrics, outputs.metric_names, "metric")
    labels = [(s, m) for s, m in outputs.metric_labels if s in chosen and m in chosen_metrics]
    year_series = [s for s in outputs.year_series if _short(s) in chosen]
    year_names = [_short(s) for s in year_series]
    outputs.choose(labels, year_series, failed)

    # The design's structure is checked before anything is written.
    if design == SALTELLI:
        try:
            n, replicates, second_order = check_saltelli_order(samples, k)
        except ValueError as error:
            raise AnalysisError("%s: %s" % (path, error))
    else:
        trajectories = rows // (k + 1)
        if rows % (k + 1) or not np.array_equal(samples["trajectory"].to_numpy(),
                                                np.repeat(np.arange(trajectories), k + 1)):
            raise AnalysisError("%s does not hold Morris trajectories of %d factors in order"
                                % (path, k))
        moved = samples["moved"].to_numpy()
        step = samples["step"].to_numpy(dtype=np.float64)
        # (a design error shows in the first chunk, before anything is written)
        try:
            sensitivity.effects_from_steps(np.zeros(rows), moved, step, k)
        except ValueError as error:
            raise AnalysisError("%s: %s" % (path, error))

    if failed.any():
        stream.write("ensemble: %d of %d samples failed (%s); the indices that need them are "
                     "left empty, the note column says which\n"
                     % (failed.sum(), rows, sensitivity._list_rows(np.flatnonzero(failed), 10)))
    from ..plot.sensitivity import (CHART_FOLDER, SECTION_FILE, index_lines, index_section,
                                    insert_section, morris_scatter, slug, sobol_bars)

    charts = []
    if design == SALTELLI:
        r, ry, mean = sobol_stream(outputs, n, k, replicates, second_order, failed)
    else:
        r, ry, mean = morris_stream(outputs, k, trajectories, moved, step, failed)
    # A metric that no sample has (a shortfall year of a mineral, say) stays
    # in the table with its note but gets no chart (`defined` below).
    plots = results / "Plots" / CHART_FOLDER
    plots.mkdir(parents=True, exist_ok=True)
    for old in plots.glob("*.png"):
        old.unlink()
    (results / "sensitivity_s2.csv").unlink(missing_ok=True)
    span = production_span(years, mean.value((len(year_names), len(years)))[None]) \
        if year_names else None
    if design == SALTELLI:
        defined = np.array([not x.startswith("no value in any") for x in r.reason[0]]) \
            if len(labels) else np.zeros(0, dtype=bool)
        write_table(results / "sensitivity.csv", ("series", "metric") + SALTELLI_COLUMNS,
                    saltelli_rows(r, labels, factors))
        if second_order:
            write_table(results / "sensitivity_s2.csv", ("series", "metric") + S2_COLUMNS,
                        s2_rows(r, labels, factors))
        ry = sensitivity.shape_sobol(ry, k, (len(year_names), len(years)))
        year_rows = []
        for s, name in enumerate(year_names):
            for t, year in enumerate(years):
                for i, factor in enumerate(factors):
                    year_rows.append((name, int(year), factor, ry.S1[i, s, t],
                                      ry.S1_conf[i, s, t], ry.ST[i, s, t], ry.ST_conf[i, s, t],
                                      _wide_flag(("S1", ry.S1_conf[i, s, t]),
                                                 ("ST", ry.ST_conf[i, s, t])),
                                      ry.reason[i, s, t]))
        write_table(results / "sensitivity_years.csv", ("series", "year") + SALTELLI_COLUMNS,
                    year_rows)
        runs = "%d replicate%s of N = %d rows per block" % (replicates, "s" * (replicates > 1), n)
        summary = ("Saltelli design: %s, %d factors, %d runs; first-order (S1) and total (ST) "
                   "Sobol indices%s, each the mean over the replicates, with 95%% Student t "
                   "intervals from the replicates' spread (S1_conf, ST_conf: half-widths). "
                   "Intervals wider than %g are flagged in the tables (column wide) and "
                   "hatched or dotted in the charts: take a larger N before ranking by them."
                   % (runs, k, rows, ", second-order indices (S2) in sensitivity_s2.csv"
                      if second_order else "", sensitivity.WIDE))
        for name in chosen:
            cols = [j for j, (s, m) in enumerate(labels) if s == name and defined[j]]
            if not cols:
                continue
            panels = [(labels[j][1], r.S1[:, j], r.S1[:, j] - r.S1_conf[:, j],
                       r.S1[:, j] + r.S1_conf[:, j], r.ST[:, j], r.ST[:, j] - r.ST_conf[:, j],
                       r.ST[:, j] + r.ST_conf[:, j], r.reason[:, j]) for j in cols]
            file = "sensitivity-%s.png" % slug(name)
            title = "%s: Sobol indices of each metric (%s, %d runs)" % (name, runs, rows)
            charts.append((title, CHART_FOLDER + "/" + file, sobol_bars(title, panels, factors)))
        if year_names:
            panels = []
            for s, name in enumerate(year_names):
                panels.append(("%s production: first order S1" % name, "S1", ry.S1[:, s],
                               ry.S1[:, s] - ry.S1_conf[:, s], ry.S1[:, s] + ry.S1_conf[:, s]))
                panels.append(("%s production: total ST" % name, "ST", ry.ST[:, s],
                               ry.ST[:, s] - ry.ST_conf[:, s], ry.ST[:, s] + ry.ST_conf[:, s]))
            file = "sensitivity-years.png"
            title = ("Sobol indices of the production of each year (%s; bands: 95%% intervals)\n"
                     "%d-%d: the years of at least %g%% of a peak; all years in "
                     "sensitivity_years.csv" % (runs, span[0], span[1], 100 * SPAN_SHARE))
            charts.append((title, CHART_FOLDER + "/" + file,
                           index_lines(title, years, panels, factors, span)))
    else:
        defined = np.array([not x.startswith("no value in any") for x in r.reason[0]]) \
            if len(labels) else np.zeros(0, dtype=bool)
        scale = _row_scale(r.mu_star)
        write_table(results / "sensitivity.csv", ("series", "metric") + MORRIS_COLUMNS,
                    morris_table_rows(r, scale, labels, factors))
        ry = sensitivity.shape_morris(ry, k, (len(year_names), len(years)))
        yscale = _row_scale(ry.mu_star)
        year_rows = []
        for s, name in enumerate(year_names):
            for t, year in enumerate(years):
                for i, factor in enumerate(factors):
                    year_rows.append((name, int(year)) + morris_row(
                        _Index(ry, s, t), yscale[s, t], i, 0, factor))
        write_table(results / "sensitivity_years.csv", ("series", "year") + MORRIS_COLUMNS,
                    year_rows)
        levels = _levels(step)
        summary = ("Morris design: %d trajectories of %d factors on a %s-level grid, %d runs; "
                   "mu* (mean absolute elementary effect, per unit of the grid's range) ranks "
                   "the factors, sigma (their spread) shows interaction or non-linearity. mu* "
                   "intervals (95%% Student t over the independent trajectories; mu_star_conf: "
                   "the half-width) wider than a tenth of the largest mu* of their output are "
                   "flagged (column wide)." % (trajectories, k, levels, rows))
        for name in chosen:
            cols = [j for j, (s, m) in enumerate(labels) if s == name and defined[j]]
            if not cols:
                continue
            panels = [(labels[j][1], r.mu_star[:, j], r.mu_star[:, j] - r.mu_star_conf[:, j],
                       r.mu_star[:, j] + r.mu_star_conf[:, j], r.sigma[:, j]) for j in cols]
            file = "morris-%s.png" % slug(name)
            title = "%s: Morris screening of each metric (%d trajectories, %d runs)" % (
                name, trajectories, rows)
            charts.append((title, CHART_FOLDER + "/" + file, morris_scatter(title, panels, factors)))
        if year_names:
            panels = [("%s production: mu*" % name, "mu*", ry.mu_star[:, s],
                       ry.mu_star[:, s] - ry.mu_star_conf[:, s],
                       ry.mu_star[:, s] + ry.mu_star_conf[:, s])
                      for s, name in enumerate(year_names)]
            file = "morris-years.png"
            title = ("Morris mu* of the production of each year (bands: 95%% intervals)\n"
                     "%d-%d: the years of at least %g%% of a peak; all years in "
                     "sensitivity_years.csv" % (span[0], span[1], 100 * SPAN_SHARE))
            charts.append((title, CHART_FOLDER + "/" + file,
                           index_lines(title, years, panels, factors, span, wide_relative=True)))
    for _, name, figure in charts:
        figure.savefig(plots.parent / name, dpi=90)
    if figures is not None:
        figures.update({Path(name).stem: figure for _, name, figure in charts})
    section = index_section([(title, name) for title, name, _ in charts], summary)
    (plots / SECTION_FILE).write_text(section)
    insert_section(results / "Plots" / "index.html", section)
    return 1 if failed.any() else 0


class _Index:
    """MorrisIndices (k, series, years) seen at one series and year as (k, 1)."""

    def __init__(self, r, s, t):
        for name in ("mu", "mu_star", "mu_star_conf", "sigma", "reason"):
            setattr(self, name, getattr(r, name)[:, s, t][:, None])


def _row_scale(mu_star):
    """The largest mu* of each output (over the factors), 0 where none."""
    with np.errstate(invalid="ignore"):
        top = np.nanmax(np.where(np.isnan(mu_star), -np.inf, mu_star), axis=0)
    return np.where(np.isfinite(top), top, 0.0)


def _levels(step):
    """The number of grid levels P from the step P / (2 (P - 1))."""
    delta = np.abs(step[step != 0])
    if not delta.size:
        return "?"
    d = float(delta[0])
    return "%d" % round(2 * d / (2 * d - 1)) if d > 0.5 else "?"
