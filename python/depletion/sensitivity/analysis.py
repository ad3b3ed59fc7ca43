"""Sensitivity analysis of an ensemble: the Saltelli and Morris designs of
`depletion-ensemble run --design saltelli|morris` and `depletion-ensemble analyze`.

The designs register themselves with designs.py, so the run draws, maps and
stores their rows as it does any design's. Each row's role in the design goes
into samples.csv (and ensemble.nc) beside the factor values:
    saltelli: block (A, B, AB1 .. ABk: AB<i> is A with factor i from B) and
              block_row (the row's index in its block); N (k + 2) rows;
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
Results/sensitivity_years.csv, charts in Results/Plots/ and a section of
Results/Plots/index.html.
"""

import html
import math
import re
import sys
from pathlib import Path

import numpy as np

from ..cells import exact_csv_numbers

from . import estimators as sensitivity

from ..ensemble.designs import MORRIS, MORRIS_LEVELS, SALTELLI, morris_levels_to_unit  # noqa: F401
# Series analysed year by year: the world's production and each mineral's.
YEAR_SERIES = re.compile(r"World\|Production|Mineral\|.*")
SECTION_START = "<!-- sensitivity -->"
SECTION_END = "<!-- /sensitivity -->"
# The charts go into Results/Plots/sensitivity/, with the section of
# index.html that shows them, so that a redraw of the other charts
# (`depletion-ensemble plot`) can put the section back.
CHART_FOLDER = "sensitivity"
SECTION_FILE = "section.html"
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
    """Raises ValueError unless the samples are the Saltelli rows in order."""
    rows = len(samples)
    if rows % (k + 2):
        raise ValueError("%d samples are not a Saltelli design of %d factors" % (rows, k))
    block, row = sensitivity.saltelli_blocks(rows // (k + 2), k)
    if not (np.array_equal(samples["block"].astype(str).to_numpy(), block.astype(str))
            and np.array_equal(samples["block_row"].to_numpy(), row)):
        raise ValueError("samples.csv does not hold the Saltelli rows in their order")
    return rows // (k + 2)


# ----------------------------------------------------------------- analysis

def _wide_flag(*pairs):
    """"S1", "ST", "S1 ST" or "" from (name, lo, hi) triples."""
    names = [name for name, lo, hi in pairs if np.isfinite(lo) and hi - lo > sensitivity.WIDE]
    return " ".join(names)


def saltelli_rows(values, labels, factors, seed=0, failed=None):
    """Rows of the sensitivity table: values (runs, m) in design order,
    labels[m] a tuple naming each output. Returns (rows, SobolIndices)."""
    k = len(factors)
    r = sensitivity.sobol_indices(values, k, seed=seed, failed=failed)
    rows = []
    for j, label in enumerate(labels):
        for i, factor in enumerate(factors):
            rows.append(tuple(label) + (
                factor, r.S1[i, j], r.S1_lo[i, j], r.S1_hi[i, j],
                r.ST[i, j], r.ST_lo[i, j], r.ST_hi[i, j],
                _wide_flag(("S1", r.S1_lo[i, j], r.S1_hi[i, j]),
                           ("ST", r.ST_lo[i, j], r.ST_hi[i, j])),
                r.reason[i, j]))
    return rows, r


SALTELLI_COLUMNS = ("factor", "S1", "S1_lo", "S1_hi", "ST", "ST_lo", "ST_hi", "wide", "note")
MORRIS_COLUMNS = ("factor", "mu", "mu_star", "mu_star_lo", "mu_star_hi", "sigma", "wide", "note")


def morris_table_rows(r, scale, labels, factors):
    rows = []
    for j, label in enumerate(labels):
        for i, factor in enumerate(factors):
            lo, hi = r.mu_star_lo[i, j], r.mu_star_hi[i, j]
            wide = ""
            if np.isfinite(lo) and scale[j] > 0 and hi - lo > sensitivity.WIDE * scale[j]:
                wide = "mu*"
            rows.append(tuple(label) + (factor, r.mu[i, j], r.mu_star[i, j], lo, hi,
                                        r.sigma[i, j], wide, r.reason[i, j]))
    return rows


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


# ------------------------------------------------------------------- charts

def _pyplot():
    # Files only: no display is needed or wanted.
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def _colours(k):
    plt = _pyplot()
    cmap = plt.get_cmap("tab10" if k <= 10 else "tab20")
    return [cmap(i % cmap.N) for i in range(k)]


def _panel_grid(count, width=4.6, height=None):
    plt = _pyplot()
    cols = min(count, 4 if count > 6 else 3 if count > 2 else count)
    rows = math.ceil(count / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(width * cols, (height or 3.2) * rows + 1.0),
                             squeeze=False)
    for ax in axes.flat[count:]:
        ax.set_visible(False)
    return fig, list(axes.flat[:count]), cols


def sobol_bars(path, title, panels, factors):
    """panels: list of (panel title, S1, S1_lo, S1_hi, ST, ST_lo, ST_hi,
    reason) with arrays over the factors. Horizontal bars, S1 and ST per factor, with the
    interval as an error bar; hatched where the interval is wider than WIDE."""
    plt = _pyplot()
    from matplotlib.patches import Patch

    k = len(factors)
    fig, axes, cols = _panel_grid(len(panels), width=4.8, height=0.45 * k + 1.2)
    y = np.arange(k)
    colours = {"S1": "#4477aa", "ST": "#ee6677"}
    any_wide = False
    for n, (ax, (name, *v)) in enumerate(zip(axes, panels)):
        reason = v.pop()
        if not np.isfinite(np.r_[v[0], v[3]]).any():
            ax.text(0.5, 0.5, "not computed:\n" + _wrap(reason[0]), transform=ax.transAxes,
                    ha="center", va="center", fontsize=8, color="dimgrey")
        for offset, key, est, lo, hi in ((-0.2, "S1", v[0], v[1], v[2]),
                                         (0.2, "ST", v[3], v[4], v[5])):
            ok = np.isfinite(est)
            wide = ok & (hi - lo > sensitivity.WIDE)
            any_wide |= bool(wide.any())
            err = np.vstack([np.clip(est - lo, 0, None), np.clip(hi - est, 0, None)])
            ax.barh(y[ok] + offset, est[ok], height=0.38, color=colours[key],
                    hatch=None, edgecolor="white", linewidth=0)
            if wide.any():
                ax.barh(y[wide] + offset, est[wide], height=0.38, color="none",
                        edgecolor="black", hatch="///", linewidth=0)
            ax.errorbar(est[ok], y[ok] + offset, xerr=err[:, ok], fmt="none",
                        ecolor="black", elinewidth=0.9, capsize=2)
            if ok.any():
                for i in np.flatnonzero(~ok):
                    ax.text(0.01, y[i] + offset, "n/a", va="center", fontsize=7, color="grey")
        ax.set_yticks(y)
        ax.set_ylim(k - 0.5, -0.5)
        ax.set_yticklabels(factors if n % cols == 0 else [""] * k, fontsize=8)
        ax.axvline(0, color="grey", linewidth=0.6)
        high = np.nanmax(np.r_[v[2], v[5], 1.0])
        low = np.nanmin(np.r_[v[1], v[4], 0.0])
        ax.set_xlim(min(-0.05, low - 0.02), max(1.0, high) + 0.02)
        ax.set_title(name, fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
        ax.grid(axis="x", color="#dddddd", linewidth=0.5)
        ax.set_axisbelow(True)
    handles = [Patch(color=colours["S1"], label="S1 first order"),
               Patch(color=colours["ST"], label="ST total")]
    if any_wide:
        handles.append(Patch(facecolor="white", edgecolor="black", hatch="///",
                             label="interval wider than %g" % sensitivity.WIDE))
    fig.legend(handles=handles, loc="upper right", ncol=len(handles), fontsize=8, frameon=False)
    fig.suptitle(title, x=0.01, ha="left", fontsize=10)
    fig.tight_layout(rect=(0, 0, 1, 0.95))
    fig.savefig(path, dpi=90)
    plt.close(fig)


def _wrap(text, width=40):
    import textwrap
    return "\n".join(textwrap.wrap(text, width))


def morris_scatter(path, title, panels, factors):
    """panels: (title, mu*, lo, hi, sigma) over the factors: mu* against sigma,
    mu*'s interval as a horizontal bar, the line sigma = mu* dashed."""
    plt = _pyplot()

    k = len(factors)
    colours = _colours(k)
    fig, axes, _ = _panel_grid(len(panels), width=4.6, height=3.6)
    for ax, (name, mu_star, lo, hi, sigma) in zip(axes, panels):
        ok = np.isfinite(mu_star) & np.isfinite(sigma)
        top = np.nanmax(np.r_[hi[ok], sigma[ok], 0.0])
        top = top if top > 0 else 1.0
        largest = np.nanmax(np.r_[mu_star[ok], 0.0])
        for i in np.flatnonzero(ok):
            wide = hi[i] - lo[i] > sensitivity.WIDE * largest
            ax.errorbar(mu_star[i], sigma[i],
                        xerr=[[max(mu_star[i] - lo[i], 0)], [max(hi[i] - mu_star[i], 0)]],
                        fmt="o", color=colours[i], ecolor=colours[i], elinewidth=1,
                        capsize=2, markersize=5)
        # One label per point: factors at the same place (dummies at 0, 0)
        # share it.
        places = {}
        for i in np.flatnonzero(ok):
            wide = largest > 0 and hi[i] - lo[i] > sensitivity.WIDE * largest
            places.setdefault((mu_star[i], sigma[i]), []).append(
                factors[i] + (" (wide)" if wide else ""))
        for (x, y), names in places.items():
            ax.annotate(", ".join(names), (x, y), textcoords="offset points", xytext=(4, 4),
                        fontsize=7, color="black" if len(names) > 1 else
                        colours[factors.index(names[0].replace(" (wide)", ""))])
        ax.plot([0, top * 1.1], [0, top * 1.1], linestyle="--", color="grey", linewidth=0.7)
        ax.set_xlim(-0.03 * top, top * 1.15)
        ax.set_ylim(-0.03 * top, top * 1.15)
        ax.set_xlabel("mu* (mean |elementary effect|)", fontsize=8)
        ax.set_ylabel("sigma", fontsize=8)
        ax.set_title(name, fontsize=9)
        ax.tick_params(labelsize=7)
        missing = [factors[i] for i in np.flatnonzero(~ok)]
        if missing:
            ax.text(0.02, 0.97, "n/a: " + ", ".join(missing), transform=ax.transAxes,
                    va="top", fontsize=7, color="grey")
    fig.suptitle(title, x=0.01, ha="left", fontsize=10)
    fig.tight_layout(rect=(0, 0, 1, 0.95))
    fig.savefig(path, dpi=90)
    plt.close(fig)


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


def index_lines(path, title, years, panels, factors, span=None, wide_relative=False):
    """panels: (title, index name, est (k, years), lo, hi): one line per factor
    over the years with its interval as a light band; dotted where the interval
    is wider than WIDE (relative to the largest value of the year for mu*).
    span: (first, last) year shown."""
    plt = _pyplot()
    from matplotlib.lines import Line2D

    k = len(factors)
    colours = _colours(k)
    cols = 2 if len(panels) > 1 and len(panels) % 2 == 0 else 1
    rows = math.ceil(len(panels) / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(6.4 * cols, 2.9 * rows + 1.3),
                             squeeze=False, sharex=True)
    years = np.asarray(years)
    first, last = span or (int(years[0]), int(years[-1]))
    shown = (years >= first) & (years <= last)
    years = years[shown]
    for ax, (name, ylabel, est, lo, hi) in zip(axes.flat, panels):
        est, lo, hi = est[:, shown], lo[:, shown], hi[:, shown]
        if wide_relative:
            scale = np.nanmax(np.where(np.isnan(est), -np.inf, est), axis=0)
            wide = (hi - lo) > sensitivity.WIDE * scale
        else:
            wide = (hi - lo) > sensitivity.WIDE
        for i in range(k):
            ax.fill_between(years, lo[i], hi[i], color=colours[i], alpha=0.08, linewidth=0)
            narrow = np.where(wide[i], np.nan, est[i])
            ax.plot(years, narrow, color=colours[i], linewidth=1.4)
            # The wide stretches dotted, joined to the narrow ones.
            broad = np.where(wide[i] | np.r_[wide[i][1:], False] | np.r_[False, wide[i][:-1]],
                             est[i], np.nan)
            ax.plot(years, broad, color=colours[i], linewidth=1.5, linestyle=":")
        ax.set_title(name, fontsize=9)
        ax.set_ylabel(ylabel, fontsize=8)
        if not wide_relative:
            ax.set_ylim(-0.05, 1.05)
        ax.grid(color="#e5e5e5", linewidth=0.5)
        ax.tick_params(labelsize=7)
    for ax in axes.flat[len(panels):]:
        ax.set_visible(False)
    handles = [Line2D([], [], color=colours[i], label=factors[i]) for i in range(k)]
    handles.append(Line2D([], [], color="black", linestyle=":", label="interval wide"))
    # Title (two lines), legend, then the panels: margins in inches.
    height = fig.get_figheight()
    fig.suptitle(title, fontsize=10, y=1 - 0.08 / height, va="top")
    fig.legend(handles=handles, loc="upper center", ncol=min(len(handles), 4), fontsize=8,
               frameon=False, bbox_to_anchor=(0.5, 1 - 0.5 / height))
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.62 / height))
    fig.savefig(path, dpi=90)
    plt.close(fig)


def slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "-", text).strip("-").lower() or "output"


def index_section(charts, summary):
    """The sensitivity section of index.html (charts: list of (title, path))."""
    parts = [SECTION_START, "<h2>Sensitivity</h2>",
             "<p>%s</p>" % html.escape(summary),
             "<p>Tables: <a href=\"../sensitivity.csv\">sensitivity.csv</a>, "
             "<a href=\"../sensitivity_years.csv\">sensitivity_years.csv</a>.</p>"]
    for title, name in charts:
        parts.append("<figure><img src=\"%s\" alt=\"%s\"><figcaption>%s</figcaption></figure>"
                     % (html.escape(name), html.escape(title), html.escape(title)))
    parts.append(SECTION_END)
    return "\n".join(parts) + "\n"


def insert_section(index, section):
    """Puts the section into index.html, replacing the one an earlier analysis
    left there."""
    index = Path(index)
    text = index.read_text() if index.exists() else \
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>ensemble</title></head>" \
        "\n<body>\n</body></html>\n"
    start, end = text.find(SECTION_START), text.find(SECTION_END)
    if start >= 0 and end > start:
        text = text[:start] + section + text[end + len(SECTION_END):].lstrip("\n")
    elif "</body>" in text:
        at = text.rfind("</body>")
        text = text[:at] + section + text[at:]
    else:
        text += section
    index.write_text(text)


def restore_section(ensemble):
    """After the other charts were redrawn: the sensitivity section again."""
    plots = Path(ensemble) / "Results" / "Plots"
    saved = plots / CHART_FOLDER / SECTION_FILE
    if saved.exists():
        insert_section(plots / "index.html", saved.read_text())


# ------------------------------------------------------- the command line

def add_design_options(parser):
    parser.add_argument("--trajectories", type=int, default=None,
                        help="Morris trajectories R (with --design morris): R (k + 1) runs")
    parser.add_argument("--levels", type=int, default=None,
                        help="levels P of the Morris grid, even (default %d)" % MORRIS_LEVELS)


def design_size(args):
    """(samples, options) that designs.make gets for the chosen design:
    saltelli takes --samples as N, the rows of each block (N (k + 2) runs);
    morris takes --trajectories and --levels."""
    from ..ensemble.runner import EnsembleError

    if args.design == MORRIS:
        if args.trajectories is None:
            raise EnsembleError("--design morris needs --trajectories R")
        if args.trajectories < 1:
            raise EnsembleError("--trajectories must be at least 1")
        return args.trajectories, {
            "levels": MORRIS_LEVELS if args.levels is None else args.levels}
    if args.trajectories is not None or args.levels is not None:
        raise EnsembleError("--trajectories and --levels go with --design morris only")
    return args.samples, {}


def add_analyze_parser(sub):
    analyze_parser = sub.add_parser(
        "analyze", help="sensitivity indices of a saltelli or morris ensemble")
    analyze_parser.add_argument("ensemble")
    analyze_parser.add_argument("--metric", nargs="+", action="extend", default=None,
                                help="analyse only these metrics (names of metrics.csv)")
    analyze_parser.add_argument("--series", nargs="+", action="extend", default=None,
                                help="analyse only these series (World, a mineral)")
    analyze_parser.add_argument("--seed", type=int, default=0,
                                help="seed of the bootstrap resamples (default 0)")


def cmd_analyze(args):
    try:
        status = analyze(args.ensemble, args.metric, args.series, args.seed)
    except AnalysisError as error:
        report("ensemble: %s" % error)
        return 2
    results = Path(args.ensemble) / "Results"
    print("sensitivity indices in %s and %s; charts in %s"
          % (results / "sensitivity.csv", results / "sensitivity_years.csv",
             results / "Plots" / "index.html"))
    return status


def report(message):
    print(message, file=sys.stderr)


# ------------------------------------------------------------ the analysis

class AnalysisError(Exception):
    """Bad input to `analyze`: the message says what and where (exit status 2)."""


def _read_ensemble(results):
    """(factors, series names, years, rate (samples, series, years), status)
    of ensemble.nc."""
    import netCDF4

    path = results / "ensemble.nc"
    if not path.exists():
        raise AnalysisError("%s: missing (run `depletion-ensemble run` first)" % path)
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        factors = [str(x) for x in ds["factor"][:]]
        series = [str(x) for x in ds["series"][:]]
        years = np.asarray(ds["year"][:], dtype=np.int64)
        wanted = [i for i, s in enumerate(series) if YEAR_SERIES.fullmatch(s)]
        rate = np.stack([np.asarray(ds["rate"][:, i, :], dtype=np.float64) for i in wanted], axis=1) \
            if wanted else np.zeros((len(ds.dimensions["sample"]), 0, len(years)))
        status = np.asarray(ds["status"][:], dtype=np.int64)
    return factors, [series[i] for i in wanted], years, rate, status


def _short(series_name):
    """World|Production -> World, Mineral|Oil -> Oil: the names of metrics.csv."""
    return "World" if series_name == "World|Production" else series_name.split("|", 1)[-1]


def _read_metrics(results, rows):
    import pandas as pd

    path = results / "metrics.csv"
    if not path.exists():
        raise AnalysisError("%s: missing (run `depletion-ensemble run` first)" % path)
    # (round_trip: the doubles the file was written from, to the bit)
    table = pd.read_csv(path, dtype={"series": str, "metric": str}, **exact_csv_numbers())
    series = list(dict.fromkeys(table["series"]))
    metrics = list(dict.fromkeys(table["metric"]))
    # The outputs: the (series, metric) pairs the table has (the shortfall
    # year is the world's only), series by series.
    present = set(zip(table["series"], table["metric"]))
    columns = [(s, m) for s in series for m in metrics if (s, m) in present]
    wide = table.pivot_table(index="sample", columns=["series", "metric"], values="value",
                             aggfunc="first", dropna=False)
    wide = wide.reindex(index=np.arange(rows), columns=pd.MultiIndex.from_tuples(columns))
    return series, metrics, columns, wide.to_numpy(dtype=np.float64)


def _select(asked, known, what):
    if not asked:
        return list(known)
    unknown = [a for a in asked if a not in known]
    if unknown:
        raise AnalysisError("no %s %s in this ensemble (it has: %s)"
                            % (what, ", ".join(repr(u) for u in unknown), ", ".join(known)))
    return [k for k in known if k in asked]


def analyze(ensemble, metrics=None, series=None, seed=0, stream=sys.stderr):
    """Writes the sensitivity tables, charts and index section of an ensemble
    run with --design saltelli or morris. Returns the exit status: 0, or 1
    when samples had failed (the indices that needed them are left empty and
    say why); raises AnalysisError for bad input."""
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
    factors, year_series, years, rate, status = _read_ensemble(results)
    rows = len(samples)
    if rate.shape[0] != rows or not np.array_equal(samples["sample"].to_numpy(), np.arange(rows)):
        raise AnalysisError("%s and ensemble.nc do not hold the same samples" % path)
    k = len(factors)
    failed = samples["status"].to_numpy() != 0

    metric_series, metric_names, metric_labels, metric_values = _read_metrics(results, rows)
    # --series takes the names of metrics.csv (World, Oil) or of ensemble.nc
    # (World|Production, Mineral|Oil).
    asked = None if not series else [_short(s) for s in series]
    known = list(dict.fromkeys(metric_series + [_short(s) for s in year_series]))
    chosen = _select(asked, known, "series")
    chosen_metrics = _select(metrics, metric_names, "metric")
    pick = [j for j, (s, m) in enumerate(metric_labels) if s in chosen and m in chosen_metrics]
    labels = [metric_labels[j] for j in pick]
    values = metric_values[:, pick]
    year_pick = [i for i, s in enumerate(year_series) if _short(s) in chosen]
    per_year = rate[:, year_pick, :]
    # Outside its run a series has no value, and a run ends when nothing is
    # produced any more: production there is 0, as in metrics.csv. A failed
    # run has no values at all.
    per_year = np.where(np.isnan(per_year), 0.0, per_year)
    per_year[failed] = np.nan
    year_names = [_short(year_series[i]) for i in year_pick]
    # A metric that no sample has (a shortfall year of a mineral, say) stays
    # in the table with its note but gets no chart.
    defined = np.isfinite(values).any(axis=0)

    # The design's structure is checked before anything is written.
    if design == SALTELLI:
        try:
            n = check_saltelli_order(samples, k)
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
        try:
            ee = sensitivity.effects_from_steps(values, moved, step, k)
            ee_years = sensitivity.effects_from_steps(per_year, moved, step, k)
        except ValueError as error:
            raise AnalysisError("%s: %s" % (path, error))

    if failed.any():
        stream.write("ensemble: %d of %d samples failed (%s); the indices that need them are "
                     "left empty, the note column says which\n"
                     % (failed.sum(), rows, sensitivity._list_rows(np.flatnonzero(failed), 10)))
    plots = results / "Plots" / CHART_FOLDER
    plots.mkdir(parents=True, exist_ok=True)
    for old in plots.glob("*.png"):
        old.unlink()
    charts = []
    if design == SALTELLI:
        table, r = saltelli_rows(values, labels, factors, seed, failed)
        write_table(results / "sensitivity.csv", ("series", "metric") + SALTELLI_COLUMNS, table)
        ry = sensitivity.sobol_indices(per_year, k, seed=seed, failed=failed)
        year_rows = []
        for s, name in enumerate(year_names):
            for t, year in enumerate(years):
                for i, factor in enumerate(factors):
                    year_rows.append((name, int(year), factor, ry.S1[i, s, t], ry.S1_lo[i, s, t],
                                      ry.S1_hi[i, s, t], ry.ST[i, s, t], ry.ST_lo[i, s, t],
                                      ry.ST_hi[i, s, t],
                                      _wide_flag(("S1", ry.S1_lo[i, s, t], ry.S1_hi[i, s, t]),
                                                 ("ST", ry.ST_lo[i, s, t], ry.ST_hi[i, s, t])),
                                      ry.reason[i, s, t]))
        write_table(results / "sensitivity_years.csv", ("series", "year") + SALTELLI_COLUMNS,
                    year_rows)
        summary = ("Saltelli design: N = %d rows per block, %d factors, %d runs; first-order (S1) "
                   "and total (ST) Sobol indices with 95%% bootstrap intervals (1000 resamples). "
                   "Intervals wider than %g are flagged in the tables (column wide) and hatched "
                   "or dotted in the charts: take a larger N before ranking by them."
                   % (n, k, rows, sensitivity.WIDE))
        for name in chosen:
            cols = [j for j, (s, m) in enumerate(labels) if s == name and defined[j]]
            if not cols:
                continue
            panels = [(labels[j][1], r.S1[:, j], r.S1_lo[:, j], r.S1_hi[:, j],
                       r.ST[:, j], r.ST_lo[:, j], r.ST_hi[:, j], r.reason[:, j]) for j in cols]
            file = "sensitivity-%s.png" % slug(name)
            title = "%s: Sobol indices of each metric (N = %d, %d runs)" % (name, n, rows)
            sobol_bars(plots / file, title, panels, factors)
            charts.append((title, CHART_FOLDER + "/" + file))
        if year_names:
            panels = []
            for s, name in enumerate(year_names):
                panels.append(("%s production: first order S1" % name, "S1",
                               ry.S1[:, s], ry.S1_lo[:, s], ry.S1_hi[:, s]))
                panels.append(("%s production: total ST" % name, "ST",
                               ry.ST[:, s], ry.ST_lo[:, s], ry.ST_hi[:, s]))
            file = "sensitivity-years.png"
            span = production_span(years, per_year)
            title = ("Sobol indices of the production of each year (N = %d; bands: 95%% intervals)\n"
                     "%d-%d: the years of at least %g%% of a peak; all years in "
                     "sensitivity_years.csv" % (n, span[0], span[1], 100 * SPAN_SHARE))
            index_lines(plots / file, title, years, panels, factors, span)
            charts.append((title, CHART_FOLDER + "/" + file))
    else:
        r = sensitivity.morris_summary(ee, seed=seed, failed=failed)
        scale = _row_scale(r.mu_star)
        write_table(results / "sensitivity.csv", ("series", "metric") + MORRIS_COLUMNS,
                    morris_table_rows(r, scale, labels, factors))
        ry = sensitivity.morris_summary(ee_years, seed=seed, failed=failed)
        yscale = _row_scale(ry.mu_star)
        year_rows = []
        for s, name in enumerate(year_names):
            for t, year in enumerate(years):
                for i, factor in enumerate(factors):
                    lo, hi = ry.mu_star_lo[i, s, t], ry.mu_star_hi[i, s, t]
                    wide = "mu*" if np.isfinite(lo) and yscale[s, t] > 0 and \
                        hi - lo > sensitivity.WIDE * yscale[s, t] else ""
                    year_rows.append((name, int(year), factor, ry.mu[i, s, t],
                                      ry.mu_star[i, s, t], lo, hi, ry.sigma[i, s, t], wide,
                                      ry.reason[i, s, t]))
        write_table(results / "sensitivity_years.csv", ("series", "year") + MORRIS_COLUMNS,
                    year_rows)
        levels = _levels(step)
        summary = ("Morris design: %d trajectories of %d factors on a %s-level grid, %d runs; "
                   "mu* (mean absolute elementary effect, per unit of the grid's range) ranks "
                   "the factors, sigma (their spread) shows interaction or non-linearity. mu* "
                   "intervals (95%% bootstrap over the trajectories) wider than a tenth of the "
                   "largest mu* of their output are flagged (column wide)."
                   % (trajectories, k, levels, rows))
        for name in chosen:
            cols = [j for j, (s, m) in enumerate(labels) if s == name and defined[j]]
            if not cols:
                continue
            panels = [(labels[j][1], r.mu_star[:, j], r.mu_star_lo[:, j], r.mu_star_hi[:, j],
                       r.sigma[:, j]) for j in cols]
            file = "morris-%s.png" % slug(name)
            title = "%s: Morris screening of each metric (%d trajectories, %d runs)" % (
                name, trajectories, rows)
            morris_scatter(plots / file, title, panels, factors)
            charts.append((title, CHART_FOLDER + "/" + file))
        if year_names:
            panels = [("%s production: mu*" % name, "mu*", ry.mu_star[:, s],
                       ry.mu_star_lo[:, s], ry.mu_star_hi[:, s])
                      for s, name in enumerate(year_names)]
            file = "morris-years.png"
            span = production_span(years, per_year)
            title = ("Morris mu* of the production of each year (bands: 95%% intervals)\n"
                     "%d-%d: the years of at least %g%% of a peak; all years in "
                     "sensitivity_years.csv" % (span[0], span[1], 100 * SPAN_SHARE))
            index_lines(plots / file, title, years, panels, factors, span, wide_relative=True)
            charts.append((title, CHART_FOLDER + "/" + file))
    section = index_section(charts, summary)
    (plots / SECTION_FILE).write_text(section)
    insert_section(results / "Plots" / "index.html", section)
    return 1 if failed.any() else 0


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
