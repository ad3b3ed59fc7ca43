"""Charts of an ensemble: Results/Plots/*.png and index.html.

Fan charts show, year by year, the median line, the 25-75% band (darker) and
the 5-95% band (lighter) of the samples that ran, with a few single samples as
thin lines; histograms show the peak years and rates of every mineral; the
scatter charts show each factor's values against the peak year of world oil.
"""

import html
import math

import numpy as np

from ..ensemble import percentiles, store

# Okabe and Ito's colour-blind-safe colours
COLOURS = ("#0072B2", "#E69F00", "#009E73", "#CC79A7", "#D55E00", "#56B4E9", "#F0E442", "#000000")
SINGLE_SAMPLES = 5


def _matplotlib():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plt.rcParams.update({"font.size": 10, "axes.spines.top": False, "axes.spines.right": False,
                         "axes.grid": True, "grid.alpha": 0.3})
    return plt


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


def _grid(plt, count, most_cols, width, height, extra):
    """A figure of `count` panels in rows of at most `most_cols`, each panel
    width x height inches (plus `extra` inches for the title); the cells past
    the last panel are switched off. Returns (figure, the panels' axes)."""
    cols = min(most_cols, count)
    rows = math.ceil(count / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(width * cols, height * rows + extra), squeeze=False)
    for ax in axes.flat[count:]:
        ax.axis("off")
    return fig, list(axes.flat[:count])


def _band_legend(ax, colour="#555555"):
    from matplotlib.patches import Patch

    handles, labels = ax.get_legend_handles_labels()
    handles += [Patch(color=colour, alpha=0.38), Patch(color=colour, alpha=0.18)]
    labels += ["25-75% of samples", "5-95% of samples"]
    return handles, labels


def plot(ensemble, singles=SINGLE_SAMPLES):
    """Draws every chart of Results/ into Results/Plots/; returns the file names."""
    import netCDF4

    plt = _matplotlib()
    folder = store.results_dir(ensemble)
    out = folder / "Plots"
    out.mkdir(exist_ok=True)
    for old in out.glob("*.png"):
        old.unlink()
    years, table = percentiles.read(folder / "percentiles.csv")
    unit = _unit(folder / "percentiles.csv")
    with netCDF4.Dataset(folder / "ensemble.nc") as ds:
        ds.set_auto_mask(False)
        status = ds["status"][:]
        nc_years = ds["year"][:].astype(int)
        series = [str(s) for s in ds["series"][:]]
        factors = [str(f) for f in ds["factor"][:]]
        values = ds["factor_value"][:]
        metric_series = [str(s) for s in ds["metric_series"][:]]
        metric_names = [str(m) for m in ds["metric"][:]]
        metric = ds["metric_value"][:]
        title = str(getattr(ds, "title", "")).replace("depletion ensemble ", "")
        ok = np.nonzero(status == 0)[0]
        chosen = ok[np.linspace(0, len(ok) - 1, min(singles, len(ok))).round().astype(int)] if len(ok) else []
        chosen = sorted(set(int(c) for c in chosen))
        single = {s: np.nan_to_num(ds["rate"][chosen, i, :].astype(float)) if chosen else None
                  for i, s in enumerate(series)}
    offset = int(years[0]) - int(nc_years[0]) if len(nc_years) else 0
    for key in single:
        if single[key] is not None:
            single[key] = single[key][:, offset:offset + len(years)]
            if key == "World|Demand":
                single[key] = np.where(single[key] == 0, np.nan, single[key])
    minerals = [s.split("|", 1)[1] for s in series if s.startswith("Mineral|")]
    continents = [s.split("|", 1)[1] for s in series if s.startswith("Continent|")]
    n_ok, n_all = len(ok), len(status)
    note = "%d samples%s" % (n_ok, "" if n_ok == n_all else " (%d failed, left out)" % (n_all - n_ok))
    charts = []

    def save(fig, name, caption):
        fig.savefig(out / (name + ".png"), dpi=110)
        plt.close(fig)
        charts.append((name + ".png", caption))

    # world production by mineral, with demand
    world_p95 = table.get(("p95", "World", "Production"), np.zeros(len(years)))
    lo, hi = _span(years, world_p95)
    fig, ax = plt.subplots(figsize=(10, 5.5))
    _fan(ax, years, table, "World", "Production", "#000000", "world production")
    for k, m in enumerate(minerals):
        _fan(ax, years, table, "World", "Production|" + m, COLOURS[k % len(COLOURS)], m)
    demand = table.get(("median", "World", "Demand"))
    if demand is not None:
        ax.plot(years, demand, color="#D55E00", linewidth=1.5, linestyle="--", label="demand (median)")
        ax.plot(years, table[("p5", "World", "Demand")], color="#D55E00", linewidth=0.8, linestyle=":",
                label="demand 5% and 95%")
        ax.plot(years, table[("p95", "World", "Demand")], color="#D55E00", linewidth=0.8, linestyle=":")
    ax.set_xlim(lo, hi)
    ax.set_ylim(bottom=0)
    ax.set_title("World production by mineral, and demand: %s, %s" % (title, note))
    ax.set_xlabel("year")
    ax.set_ylabel(unit)
    ax.legend(*_band_legend(ax), loc="upper left", fontsize=9, ncol=2)
    fig.tight_layout()
    save(fig, "world", "World production (black) and each mineral's: median line, 25-75% and 5-95% bands; "
                       "demand dashed")

    for k, m in enumerate(minerals):
        colour = COLOURS[k % len(COLOURS)]
        fig, ax = plt.subplots(figsize=(10, 5))
        _fan(ax, years, table, "World", "Production|" + m, colour, "median", single.get("Mineral|" + m))
        p95 = table.get(("p95", "World", "Production|" + m), np.zeros(len(years)))
        ax.set_xlim(*_span(years, p95))
        ax.set_ylim(bottom=0)
        ax.set_title("World %s production: %s, %s" % (m, title, note))
        ax.set_xlabel("year")
        ax.set_ylabel(unit)
        ax.legend(*_band_legend(ax, colour), loc="upper left", fontsize=9)
        fig.tight_layout()
        save(fig, "mineral-" + _file_part(m), "World %s production, with %d single samples" % (m, len(chosen)))

    if continents:
        fig, axes = _grid(plt, len(continents), 4, 3.6, 2.9, 0.6)
        for ax, c in zip(axes, continents):
            _fan(ax, years, table, c, "Production", COLOURS[0], "median")
            p95 = table.get(("p95", c, "Production"), np.zeros(len(years)))
            ax.set_xlim(*_span(years, p95))
            ax.set_ylim(bottom=0)
            ax.set_title(c, fontsize=10)
            ax.tick_params(labelsize=8)
        fig.suptitle("Production by continent (%s): median, 25-75%% and 5-95%% bands; %s, %s"
                     % (unit, title, note))
        fig.tight_layout()
        save(fig, "continents", "Production of every continent, each on its own scale")

    for metric_name, label, unit_text in (("peak_year", "peak year", "year"),
                                          ("peak_rate", "peak rate", unit)):
        j = metric_names.index(metric_name)
        shown = [s for s in metric_series if s != "World"] or metric_series
        fig, axes = plt.subplots(1, len(shown), figsize=(4.2 * len(shown), 3.8), squeeze=False)
        for k, s in enumerate(shown):
            ax = axes[0][k]
            data = metric[ok, metric_series.index(s), j]
            data = data[np.isfinite(data)]
            colour = COLOURS[minerals.index(s) % len(COLOURS)] if s in minerals else "#000000"
            if len(data):
                bins = _bins(data, whole=metric_name == "peak_year")
                ax.hist(data, bins=bins, color=colour, alpha=0.85)
                ax.axvline(np.median(data), color="#000000", linewidth=1, linestyle="--",
                           label="median %s" % _number(np.median(data), metric_name))
                ax.legend(fontsize=8, loc="upper right")
                if metric_name == "peak_year":
                    from matplotlib.ticker import MaxNLocator

                    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
                    middle = (data.min() + data.max()) / 2
                    if data.max() - data.min() < 8:
                        ax.set_xlim(middle - 5, middle + 5)
            ax.set_title(s, fontsize=10)
            ax.set_xlabel(unit_text)
            ax.set_ylabel("samples")
        fig.suptitle("%s of each mineral: %s, %s" % (label.capitalize(), title, note))
        fig.tight_layout()
        save(fig, metric_name.replace("_", "-"), "Histograms of the %s of each mineral" % label)

    target = "Oil" if "Oil" in metric_series else "World"
    peak = metric[ok, metric_series.index(target), metric_names.index("peak_year")]
    if factors:
        fig, axes = _grid(plt, len(factors), 3, 4.2, 3.4, 0.5)
        for k, (ax, f) in enumerate(zip(axes, factors)):
            x = values[ok, k]
            ax.scatter(x, peak, s=6, alpha=0.5, color=COLOURS[k % len(COLOURS)], linewidths=0)
            ax.set_xlabel(f)
            ax.set_ylabel("%s peak year" % ("world oil" if target == "Oil" else "world"))
            if len(x) > 2 and np.std(x) > 0 and np.std(peak) > 0:
                r = np.corrcoef(x, peak)[0, 1]
                ax.set_title("correlation %.2f" % r, fontsize=9)
        fig.suptitle("Each factor against the peak year of world %s: %s, %s"
                     % ("oil" if target == "Oil" else "production", title, note))
        fig.tight_layout()
        save(fig, "factors", "Each factor's sampled values against the peak year of world %s"
             % ("oil" if target == "Oil" else "production"))

    _index(out, title, note, charts)
    return [c[0] for c in charts]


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
