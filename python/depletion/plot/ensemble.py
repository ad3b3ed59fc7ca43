"""Charts of an ensemble: Results/Plots/*.png and index.html.

Fan charts show, year by year, the median line, the 25-75% band (darker) and
the 5-95% band (lighter) of the samples that ran, with a few single samples as
thin lines; histograms show the peak years and rates of every mineral; the
scatter charts show each factor's values against the peak year of world oil.
"""

import html
import math
import multiprocessing
import os
import warnings
from concurrent.futures import ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass

import numpy as np

from ..ensemble import percentiles, store

# Okabe and Ito's colour-blind-safe colours
COLOURS = ("#0072B2", "#E69F00", "#009E73", "#CC79A7", "#D55E00", "#56B4E9", "#F0E442", "#000000")
SINGLE_SAMPLES = 5
MOST_FACTORS = 24  # the factor scatter shows this many factors at most


STYLE = {"font.size": 10, "axes.spines.top": False, "axes.spines.right": False,
         "axes.grid": True, "grid.alpha": 0.3}


def _figure(width, height, rows=1, cols=1, **subplots):
    """A Figure of its own (shown inline in Jupyter, written with savefig) and
    its axes, rows x cols."""
    import matplotlib
    from matplotlib.figure import Figure

    with matplotlib.rc_context(STYLE):
        fig = Figure(figsize=(width, height))
        axes = fig.subplots(rows, cols, squeeze=False, **subplots)
    return fig, axes


def _span(years, values, share=0.005, margin=10):
    """The years in which a fan is visible: where its p95 is above `share` of its top."""
    top = np.nanmax(values) if np.any(np.isfinite(values)) else 0
    if not top > 0:
        return years[0], years[-1]
    seen = np.nonzero(np.nan_to_num(values) > share * top)[0]
    return max(years[0], years[seen[0]] - margin), min(years[-1], years[seen[-1]] + margin)


def _fan(ax, years, table, region, variable, colour, label, singles=None, median_only=False):
    p = {s: table.get((s, region, variable)) for s in ("p5", "p25", "median", "p75", "p95")}
    if p["median"] is None:
        return False
    if not median_only:
        ax.fill_between(years, p["p5"], p["p95"], color=colour, alpha=0.18, linewidth=0)
        ax.fill_between(years, p["p25"], p["p75"], color=colour, alpha=0.38, linewidth=0)
    if singles is not None:
        for k, line in enumerate(singles):
            ax.plot(years, line, color=colour, linewidth=0.6, alpha=0.7,
                    label="single samples" if k == 0 else None)
    ax.plot(years, p["median"], color=colour, linewidth=2, label=label)
    return True


def _grid(count, most_cols, width, height, extra):
    """A figure of `count` panels in rows of at most `most_cols`, each panel
    width x height inches (plus `extra` inches for the title); the cells past
    the last panel are switched off. Returns (figure, the panels' axes)."""
    cols = min(most_cols, count)
    rows = math.ceil(count / cols)
    fig, axes = _figure(width * cols, height * rows + extra, rows, cols)
    for ax in axes.flat[count:]:
        ax.axis("off")
    return fig, list(axes.flat[:count])


def _band_legend(ax, colour="#555555"):
    from matplotlib.patches import Patch

    handles, labels = ax.get_legend_handles_labels()
    handles += [Patch(color=colour, alpha=0.38), Patch(color=colour, alpha=0.18)]
    labels += ["25-75% of samples", "5-95% of samples"]
    return handles, labels


@dataclass
class EnsembleView:
    """What the charts of an ensemble show, read once: the percentiles of every
    series by year, a few single samples, the metrics and factor values of the
    samples that ran."""

    title: str
    unit: str
    note: str
    years: np.ndarray
    table: dict  # (statistic, region, variable) -> values by year
    single: dict  # series -> single samples x years, or None
    chosen: list  # the single samples shown
    minerals: list
    continents: list
    factors: list
    values: np.ndarray  # factor values of the samples that ran
    metric_series: list
    metric_names: list
    metric: np.ndarray  # samples that ran x metric series x metrics


def view(source, singles=SINGLE_SAMPLES):
    """The EnsembleView of an ensemble: an Ensemble, its folder, or its
    ensemble.nc as an xarray.Dataset (whose percentiles are then computed here)."""
    if not isinstance(source, (str, os.PathLike)) and not hasattr(source, "folder"):
        return _view_of_dataset(source, None, singles)  # an xarray.Dataset
    import netCDF4

    folder = store.results_dir(getattr(source, "folder", source))
    years, table = percentiles.read(folder / "percentiles.csv")
    with netCDF4.Dataset(folder / "ensemble.nc") as ds:
        ds.set_auto_mask(False)  # the fill values are NaN: kept as they are
        return _view_of_dataset(_NetcdfFile(ds), (years, table, _unit(folder / "percentiles.csv")),
                                singles)


class _NetcdfFile:
    """ensemble.nc read with netCDF4 as the view reads a Dataset (ds[name].values,
    ds[name][index].values, .attrs): the charts of a folder need no xarray,
    whose import (with dask's) is half a second of every chart command."""

    def __init__(self, ds, index=None):
        self._ds, self._index = ds, index

    @property
    def attrs(self):
        target = self._ds if self._index is None else self._ds.variables[self._index]
        return {name: target.getncattr(name) for name in target.ncattrs()}

    def __getitem__(self, key):
        if self._index is None:
            return _NetcdfFile(self._ds, key)
        return _Values(self._ds.variables[self._index][key])

    @property
    def values(self):
        return self._ds.variables[self._index][...]


@dataclass
class _Values:
    values: np.ndarray


def _view_of_dataset(ds, stats, singles):
    status = ds["status"].values
    nc_years = ds["year"].values.astype(int)
    series = [str(s) for s in ds["series"].values]
    ok = np.nonzero(status == 0)[0]
    if stats is None:
        years, table = nc_years, _percentile_table(ds, series, ok)
        unit = str(ds["rate"].attrs.get("units", ds.attrs.get("units", "")))
    else:
        years, table, unit = stats
    chosen = ok[np.linspace(0, len(ok) - 1, min(singles, len(ok))).round().astype(int)] if len(ok) else []
    chosen = sorted(set(int(c) for c in chosen))
    rate = ds["rate"]
    offset = int(years[0]) - int(nc_years[0]) if len(nc_years) and len(years) else 0
    single = {}
    for i, s in enumerate(series):
        if not chosen:
            single[s] = None
            continue
        lines = np.nan_to_num(rate[chosen, i, :].values.astype(float))[:, offset:offset + len(years)]
        single[s] = np.where(lines == 0, np.nan, lines) if s == "World|Demand" else lines
    n_ok, n_all = len(ok), len(status)
    return EnsembleView(
        title=str(ds.attrs.get("title", "")).replace("depletion ensemble ", ""),
        unit=unit,
        note="%d samples%s" % (n_ok, "" if n_ok == n_all else " (%d failed, left out)" % (n_all - n_ok)),
        years=np.asarray(years), table=table, single=single, chosen=chosen,
        minerals=[s.split("|", 1)[1] for s in series if s.startswith("Mineral|")],
        continents=[s.split("|", 1)[1] for s in series if s.startswith("Continent|")],
        factors=[str(f) for f in ds["factor"].values],
        values=ds["factor_value"].values[ok],
        metric_series=[str(s) for s in ds["metric_series"].values],
        metric_names=[str(m) for m in ds["metric"].values],
        metric=ds["metric_value"].values[ok])


def _percentile_table(ds, series, ok):
    """The percentile table of an in-memory ensemble, as percentiles.csv holds it."""
    table = {}
    rate = ds["rate"].values
    for s, name in enumerate(series):
        values = rate[ok, s, :].astype(np.float64)
        if np.all(np.isnan(values)):
            continue
        if name != "World|Demand":
            values = np.nan_to_num(values, nan=0.0)
        region, variable = percentiles.region_variable(name)
        for (stat, _), row in zip(percentiles.STATISTICS, percentiles._statistics(values)):
            table[(stat, region, variable)] = row
    return table


def world_fan(v):
    """World production by mineral, with demand: median lines and bands."""
    years, table = v.years, v.table
    world_p95 = table.get(("p95", "World", "Production"), np.zeros(len(years)))
    lo, hi = _span(years, world_p95)
    fig, axes = _figure(10, 5.5)
    ax = axes[0][0]
    _fan(ax, years, table, "World", "Production", "#000000", "world production")
    for k, m in enumerate(v.minerals):
        _fan(ax, years, table, "World", "Production|" + m, COLOURS[k % len(COLOURS)], m)
    demand = table.get(("median", "World", "Demand"))
    if demand is not None:
        ax.plot(years, demand, color="#D55E00", linewidth=1.5, linestyle="--", label="demand (median)")
        ax.plot(years, table[("p5", "World", "Demand")], color="#D55E00", linewidth=0.8, linestyle=":",
                label="demand 5% and 95%")
        ax.plot(years, table[("p95", "World", "Demand")], color="#D55E00", linewidth=0.8, linestyle=":")
    ax.set_xlim(lo, hi)
    ax.set_ylim(bottom=0)
    ax.set_title(_plain("World production by mineral, and demand: %s, %s" % (v.title, v.note)))
    ax.set_xlabel("year")
    ax.set_ylabel(_plain(v.unit))
    ax.legend(*_band_legend(ax), loc="upper left", fontsize=9, ncol=2)
    fig.tight_layout()
    return fig


def mineral_fan(v, mineral):
    """One mineral's world production: median, bands and a few single samples."""
    k = v.minerals.index(mineral)
    colour = COLOURS[k % len(COLOURS)]
    years, table = v.years, v.table
    fig, axes = _figure(10, 5)
    ax = axes[0][0]
    _fan(ax, years, table, "World", "Production|" + mineral, colour, "median",
         v.single.get("Mineral|" + mineral))
    p95 = table.get(("p95", "World", "Production|" + mineral), np.zeros(len(years)))
    ax.set_xlim(*_span(years, p95))
    ax.set_ylim(bottom=0)
    ax.set_title(_plain("World %s production: %s, %s" % (mineral, v.title, v.note)))
    ax.set_xlabel("year")
    ax.set_ylabel(_plain(v.unit))
    ax.legend(*_band_legend(ax, colour), loc="upper left", fontsize=9)
    fig.tight_layout()
    return fig


def continent_fans(v):
    """Every continent's production, each on its own scale."""
    years, table = v.years, v.table
    fig, axes = _grid(len(v.continents), 4, 3.6, 2.9, 0.6)
    for ax, c in zip(axes, v.continents):
        _fan(ax, years, table, c, "Production", COLOURS[0], "median")
        p95 = table.get(("p95", c, "Production"), np.zeros(len(years)))
        ax.set_xlim(*_span(years, p95))
        ax.set_ylim(bottom=0)
        ax.set_title(_plain(c), fontsize=10)
        ax.tick_params(labelsize=8)
    fig.suptitle(_plain("Production by continent (%s): median, 25-75%% and 5-95%% bands; %s, %s"
                        % (v.unit, v.title, v.note)))
    fig.tight_layout()
    return fig


def metric_histograms(v, metric_name):
    """Histograms of one metric (peak_year, peak_rate, ...) of every mineral."""
    label = metric_name.replace("_", " ")
    unit_text = "year" if metric_name.endswith("_year") else v.unit
    j = v.metric_names.index(metric_name)
    shown = [s for s in v.metric_series if s != "World"] or v.metric_series
    fig, axes = _figure(4.2 * len(shown), 3.8, 1, len(shown))
    for k, s in enumerate(shown):
        ax = axes[0][k]
        data = v.metric[:, v.metric_series.index(s), j]
        data = data[np.isfinite(data)]
        colour = COLOURS[v.minerals.index(s) % len(COLOURS)] if s in v.minerals else "#000000"
        if len(data):
            bins = _bins(data, whole=metric_name.endswith("_year"))
            ax.hist(data, bins=bins, color=colour, alpha=0.85)
            ax.axvline(np.median(data), color="#000000", linewidth=1, linestyle="--",
                       label="median %s" % _number(np.median(data), metric_name))
            ax.legend(fontsize=8, loc="upper right")
            if metric_name.endswith("_year"):
                from matplotlib.ticker import MaxNLocator

                ax.xaxis.set_major_locator(MaxNLocator(integer=True))
                middle = (data.min() + data.max()) / 2
                if data.max() - data.min() < 8:
                    ax.set_xlim(middle - 5, middle + 5)
        ax.set_title(_plain(s), fontsize=10)
        ax.set_xlabel(_plain(unit_text))
        ax.set_ylabel("samples")
    fig.suptitle(_plain("%s of each mineral: %s, %s" % (label.capitalize(), v.title, v.note)))
    fig.tight_layout()
    return fig


def factor_scatter(v, most=MOST_FACTORS):
    """Each factor's sampled values against the peak year of world oil (or of
    world production when there is no oil); at most `most` factors."""
    target = "Oil" if "Oil" in v.metric_series else "World"
    peak = v.metric[:, v.metric_series.index(target), v.metric_names.index("peak_year")]
    shown = v.factors[:most]
    fig, axes = _grid(len(shown), 3, 4.2, 3.4, 0.5)
    for k, (ax, f) in enumerate(zip(axes, shown)):
        x = v.values[:, k]
        ax.scatter(x, peak, s=6, alpha=0.5, color=COLOURS[k % len(COLOURS)], linewidths=0)
        ax.set_xlabel(_plain(f))
        ax.set_ylabel("%s peak year" % ("world oil" if target == "Oil" else "world"))
        if len(x) > 2 and np.std(x) > 0 and np.std(peak) > 0:
            r = np.corrcoef(x, peak)[0, 1]
            ax.set_title("correlation %.2f" % r, fontsize=9)
    more = "" if len(v.factors) <= most else " (the first %d of %d factors)" % (most, len(v.factors))
    fig.suptitle(_plain("Each factor against the peak year of world %s: %s, %s%s"
                        % ("oil" if target == "Oil" else "production", v.title, v.note, more)))
    fig.tight_layout()
    return fig


def _makers(v):
    """(name, caption, function of the view giving the Figure) of every chart
    of an ensemble, in the order of the page."""
    out = [("world", "World production (black) and each mineral's: median line, 25-75% and "
                     "5-95% bands; demand dashed", world_fan)]
    for m in v.minerals:
        out.append(("mineral-" + _file_part(m),
                    "World %s production, with %d single samples" % (m, len(v.chosen)),
                    lambda w, m=m: mineral_fan(w, m)))
    if v.continents:
        out.append(("continents", "Production of every continent, each on its own scale",
                    continent_fans))
    for metric_name in ("peak_year", "peak_rate"):
        out.append((metric_name.replace("_", "-"),
                    "Histograms of the %s of each mineral" % metric_name.replace("_", " "),
                    lambda w, m=metric_name: metric_histograms(w, m)))
    if v.factors:
        target = "oil" if "Oil" in v.metric_series else "production"
        out.append(("factors", "Each factor's sampled values against the peak year of world %s"
                    % target, factor_scatter))
    return out


def figures(source, singles=SINGLE_SAMPLES):
    """Every chart of an ensemble (an Ensemble, its folder or its Dataset) as
    {name: (Figure, caption)}, in the order of the page."""
    v = source if isinstance(source, EnsembleView) else view(source, singles)
    if not len(v.values) or not len(v.years):
        return {}  # every sample failed: nothing to draw
    return {name: (make(v), caption) for name, caption, make in _makers(v)}


# The view and the folder of the charts being drawn by forked workers (set
# before the fork, read in the children: nothing is pickled).
_DRAWING = {}


def _draw(index):
    v, out = _DRAWING["view"], _DRAWING["out"]
    name, _, make = _makers(v)[index]
    make(v).savefig(out / (name + ".png"), dpi=110)
    return name


def plot(ensemble, singles=SINGLE_SAMPLES, workers=None):
    """Draws every chart of Results/ into Results/Plots/, the charts side by side
    in forked worker processes (workers: how many; default one per chart up to
    the cores; 1 draws them here); returns the file names."""
    folder = store.results_dir(ensemble)
    out = folder / "Plots"
    out.mkdir(exist_ok=True)
    for old in out.glob("*.png"):
        old.unlink()
    v = view(ensemble, singles)
    if not len(v.values) or not len(v.years):
        # Every sample failed: no spread to draw; the page lists the failures.
        _index(out, v.title, v.note + ". No sample ran, so there is no chart: the messages of "
               "the failed samples are in samples.csv (first ones: %s)" % "; ".join(
                   _failures(ensemble)), [])
        return []
    makers = _makers(v)
    if workers is None:
        workers = min(len(makers), os.cpu_count() or 1)
    drawn = False
    if workers > 1 and "fork" in multiprocessing.get_all_start_methods():
        # matplotlib is imported once, here, and the children inherit it.
        import matplotlib.backends.backend_agg  # noqa: F401
        import matplotlib.figure  # noqa: F401

        _DRAWING.update(view=v, out=out)
        try:
            context = multiprocessing.get_context("fork")
            with warnings.catch_warnings():
                # The forked children only draw and write their files.
                warnings.simplefilter("ignore", DeprecationWarning)
                with ProcessPoolExecutor(workers, mp_context=context) as pool:
                    list(pool.map(_draw, range(len(makers))))
            drawn = True
        except (OSError, BrokenProcessPool):
            drawn = False  # no processes to be had: draw them here
        finally:
            _DRAWING.clear()
    if not drawn:
        for name, _, make in makers:
            make(v).savefig(out / (name + ".png"), dpi=110)
    charts = [(name + ".png", caption) for name, caption, _ in makers]
    _index(out, v.title, v.note, charts)
    return [c[0] for c in charts]


def _failures(ensemble, most=3):
    """The first messages of the failed samples, from samples.csv."""
    import csv

    out = []
    with open(store.results_dir(ensemble) / "samples.csv", newline="") as handle:
        for row in csv.DictReader(handle):
            if row.get("status") not in ("0", None):
                out.append("sample %s: %s" % (row["sample"], row.get("message", "")))
                if len(out) == most:
                    break
    return out


def _plain(text):
    """A name drawn as plain text: '$' would start mathematical text."""
    return str(text).replace("$", r"\$")


def _bins(data, whole):
    lo, hi = float(np.min(data)), float(np.max(data))
    if whole:
        width = max(1, math.ceil((hi - lo + 1) / 40))
        return np.arange(lo - 0.5, hi + width + 0.5, width)
    return 30 if hi > lo else 1


def _number(value, metric):
    return "%d" % round(value) if metric.endswith("year") else "%.4g" % value


def _file_part(name):
    return "".join(c if c.isalnum() or c in "-_" else "_" for c in name)


def _unit(path):
    with open(path) as handle:
        handle.readline()
        first = handle.readline().split(",")
    return first[4] if len(first) > 4 else ""


def _index(out, title, note, charts):
    parts = ["<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\">",
             "<title>Ensemble %s</title>" % html.escape(title),
             "<style>body{font-family:sans-serif;max-width:1200px;margin:auto}"
             "figure{margin:1.5em 0}img{max-width:100%}</style></head><body>",
             "<h1>Ensemble %s</h1><p>%s. The data: ensemble.nc, samples.csv, metrics.csv, "
             "percentiles.csv in the folder above.</p>" % (html.escape(title), html.escape(note))]
    for name, caption in charts:
        parts.append("<figure><img src=\"%s\" alt=\"%s\"><figcaption>%s</figcaption></figure>"
                     % (html.escape(name), html.escape(caption), html.escape(caption)))
    parts.append("</body></html>\n")
    (out / "index.html").write_text("\n".join(parts))
