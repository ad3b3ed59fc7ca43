"""An ensemble conditioned on history: `depletion-ensemble calibrate`.

Rejection sampling on a hindcast distance, a simple form of approximate
Bayesian computation: a sample of the prior ensemble is kept when its world
production of every recorded mineral (coal, gas, oil) is within the tolerance
of the records, measured as depletion-hindcast measures it: the mean absolute percentage
error of the 5-year means over the compared years (by default 1950 to the
last recorded year). The kept samples are the conditioned ensemble; the
spread of their factors is the posterior range the past leaves open.

Limits: the tolerance is a choice, not a result, and the kept share says how
demanding it is; few kept samples give wide, noisy bands; a prior that never
comes near the records keeps nothing; the distance looks at the world by
mineral only, so countries may still be far off.

Reads Results/ensemble.nc and writes Results/Calibrated/:
  calibration.csv   per sample: status, the MAPE of each mineral, the distance
                    (the largest of them) and whether it is kept
  samples.csv       the rows of Results/samples.csv of the kept samples
  metrics.csv       the rows of Results/metrics.csv of the kept samples
  posterior.csv     per factor: its range and percentiles, prior and kept
  summary.csv       the tolerance, years, counts, acceptance rate and the peak
                    year of world oil before and after conditioning
  Plots/fan.png, Plots/index.html   prior and conditioned fan charts of the
                    world and of each mineral on one picture, with the records
"""

import csv
import html
import math
import shutil

import numpy as np

from .. import data_path
from ..ensemble import store
from ..ensemble.runner import EnsembleError

DEFAULT_HISTORY = data_path("history")
DEFAULT_FIRST_YEAR = 1950
BLOCK_YEARS = 5
RECORDED = ("coal", "gas", "oil")  # the minerals of the records, their column names
PRIOR_COLOUR = "#999999"
KEPT_COLOUR = "#0072B2"
RECORD_COLOUR = "#D55E00"


def _hindcast(depletion):
    """The module depletion.history.hindcast."""
    from . import hindcast

    return hindcast


def block_mape(values, years, recorded):
    """MAPE (%) of the 5-year means of each row of `values` (samples x years)
    against `recorded` (years), over the calendar blocks of `years`; blocks
    whose recorded mean is 0 are left out. As depletion.hindcast computes it."""
    years = np.asarray(years)
    blocks = (years // BLOCK_YEARS) * BLOCK_YEARS
    errors = []
    for start in np.unique(blocks):
        inside = blocks == start
        r = float(np.mean(recorded[inside]))
        if r > 0:
            m = values[:, inside].mean(axis=1)
            errors.append(np.abs(100.0 * (m - r) / r))
    if not errors:
        return np.full(values.shape[0], np.nan)
    return np.mean(np.array(errors), axis=0)


def _read(folder):
    import netCDF4

    path = folder / "ensemble.nc"
    if not path.exists():
        raise EnsembleError("%s: missing (run the ensemble first)" % path)
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        data = {
            "sample": ds["sample"][:].astype(int),
            "years": ds["year"][:].astype(int),
            "series": [str(s) for s in ds["series"][:]],
            "status": ds["status"][:].astype(int),
            "factors": [str(f) for f in ds["factor"][:]],
            "values": ds["factor_value"][:].astype(float),
            "metric_series": [str(s) for s in ds["metric_series"][:]],
            "metrics": [str(m) for m in ds["metric"][:]],
            "metric": ds["metric_value"][:].astype(float),
        }
        wanted = ["World|Production"] + [s for s in data["series"] if s.startswith("Mineral|")]
        data["rate"] = {s: np.nan_to_num(ds["rate"][:, data["series"].index(s), :].astype(float))
                        for s in wanted if s in data["series"]}
    return data


def distances(data, records, first_year, last_year):
    """{mineral: MAPE per sample}, and the years compared per mineral."""
    years = data["years"]
    out, spans = {}, {}
    for key, rate in data["rate"].items():
        if not key.startswith("Mineral|"):
            continue
        mineral = key.split("|", 1)[1]
        column = mineral.lower()
        if column not in RECORDED:
            continue
        recorded = records["World"][column]
        keep = [(i, y) for i, y in enumerate(years)
                if y in recorded.index and not math.isnan(recorded[y])
                and y >= first_year and (last_year is None or y <= last_year)]
        if not keep:
            continue
        index = [i for i, _ in keep]
        ys = np.array([y for _, y in keep])
        out[mineral] = block_mape(rate[:, index], ys, recorded.loc[ys].to_numpy())
        spans[mineral] = (int(ys.min()), int(ys.max()))
    if not out:
        raise EnsembleError("no mineral of the ensemble has a world record (coal, gas, oil) "
                            "in the compared years")
    return out, spans


def _stats(x):
    if len(x) == 0:
        return [math.nan] * 5
    return [float(np.min(x)), float(np.percentile(x, 5)), float(np.median(x)),
            float(np.percentile(x, 95)), float(np.max(x))]


def _fmt(x):
    return "" if x is None or (isinstance(x, float) and math.isnan(x)) else repr(float(x))


def _filter_csv(source, dest, keep):
    """Copies the header and the rows of `source` whose first cell is a kept sample."""
    if not source.exists():
        return
    with open(source, newline="") as inp, open(dest, "w", newline="") as out:
        lines = iter(inp)
        out.write(next(lines, ""))
        for line in lines:
            first = line.split(",", 1)[0]
            if first.isdigit() and int(first) in keep:
                out.write(line)


def _bands(rate, rows):
    if len(rows) == 0:
        return None
    return np.percentile(rate[rows], [5, 25, 50, 75, 95], axis=0)


def conditioned_fan(data, records, ran, kept, tolerance, first_year):
    """The prior and conditioned fan charts of the world and of each mineral,
    with the records: a matplotlib Figure."""
    from ..plot.ensemble import _figure

    years = data["years"]
    panels = [("World|Production", "World (coal + gas + oil)")] + \
        [(k, k.split("|", 1)[1]) for k in data["rate"] if k.startswith("Mineral|")]
    world_record = None
    for column in RECORDED:
        r = records["World"][column]
        world_record = r if world_record is None else world_record + r
    cols = 2
    rows = math.ceil(len(panels) / cols)
    fig, axes = _figure(12, 4.2 * rows, rows, cols)
    for ax in axes.flat[len(panels):]:
        ax.set_visible(False)
    lo, hi = max(int(years[0]), 1900), min(int(years[-1]), 2150)
    span = (years >= lo) & (years <= hi)
    for ax, (key, title) in zip(axes.flat, panels):
        rate = data["rate"][key]
        for rows_, colour, label in ((ran, PRIOR_COLOUR, "prior (%d samples)" % len(ran)),
                                     (kept, KEPT_COLOUR, "conditioned (%d kept)" % len(kept))):
            b = _bands(rate, rows_)
            if b is None:
                continue
            ax.fill_between(years[span], b[0][span], b[4][span], color=colour, alpha=0.2, linewidth=0)
            ax.fill_between(years[span], b[1][span], b[3][span], color=colour, alpha=0.4, linewidth=0)
            ax.plot(years[span], b[2][span], color=colour, linewidth=2, label=label + ", median")
        mineral = key.split("|", 1)[1].lower()
        recorded = world_record if key == "World|Production" else \
            records["World"][mineral] if mineral in RECORDED else None
        if recorded is not None:
            recorded = recorded.dropna()
            ax.plot(recorded.index, recorded.values, linestyle="none", marker="o", markersize=2,
                    color=RECORD_COLOUR, label="recorded")
        ax.axvline(first_year, color="#444444", linewidth=0.6, linestyle=":")
        ax.set_title(title)
        ax.set_ylabel("EJ per year")
        ax.set_xlim(lo, hi)
        ax.set_ylim(bottom=0)
    handles, labels = axes.flat[0].get_legend_handles_labels()
    from matplotlib.patches import Patch

    handles += [Patch(color="#555555", alpha=0.4), Patch(color="#555555", alpha=0.2)]
    labels += ["25-75% of samples", "5-95% of samples"]
    axes.flat[0].legend(handles, labels, fontsize=8, loc="upper left")
    fig.suptitle("Prior and conditioned on history (world MAPE of 5-year means within %g%% from %d)"
                 % (tolerance, first_year))
    fig.tight_layout()
    return fig


def _chart(data, records, ran, kept, out, tolerance, first_year):
    fig = conditioned_fan(data, records, ran, kept, tolerance, first_year)
    out.mkdir(parents=True, exist_ok=True)
    fig.savefig(out / "fan.png", dpi=100)
    caption = ("Grey: every sample that ran; blue: the samples kept; dots: the recorded world "
               "production (Our World in Data, CC BY 4.0). Median, 25-75% and 5-95% bands.")
    (out / "index.html").write_text(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
        "<title>Ensemble conditioned on history</title></head>\n<body>\n"
        "<h1>Ensemble conditioned on history</h1>\n"
        "<figure><img src=\"fan.png\" alt=\"prior and conditioned fan charts\" style=\"width:100%%\">"
        "<figcaption>%s</figcaption></figure>\n</body>\n</html>\n" % html.escape(caption))


def calibrate(ensemble, tolerance, depletion, history=DEFAULT_HISTORY,
              first_year=DEFAULT_FIRST_YEAR, last_year=None):
    """Conditions Results/ of `ensemble` on history; returns the summary dict."""
    if not tolerance > 0:
        raise EnsembleError("--tolerance must be a percentage above 0")
    hc = _hindcast(depletion)
    folder = store.results_dir(ensemble)
    data = _read(folder)
    try:
        records = hc.read_history(history)
    except hc.HindcastError as error:
        raise EnsembleError(str(error)) from None
    mape, spans = distances(data, records, first_year, last_year)
    minerals = sorted(mape)
    distance = np.max(np.array([mape[m] for m in minerals]), axis=0)
    ok = data["status"] == 0
    accepted = ok & (distance <= tolerance)
    ran = np.nonzero(ok)[0]
    kept = np.nonzero(accepted)[0]
    samples = data["sample"]

    out = folder / "Calibrated"
    if out.exists():
        shutil.rmtree(out)
    out.mkdir()
    with open(out / "calibration.csv", "w", newline="") as handle:
        w = csv.writer(handle, lineterminator="\n")
        w.writerow(["sample", "status"] + ["mape_%s" % m for m in minerals] + ["distance", "kept"])
        for i in range(len(samples)):
            w.writerow([int(samples[i]), int(data["status"][i])]
                       + [_fmt(mape[m][i]) if ok[i] else "" for m in minerals]
                       + [_fmt(distance[i]) if ok[i] else "", int(accepted[i])])
    keep_ids = set(int(samples[i]) for i in kept)
    _filter_csv(folder / "samples.csv", out / "samples.csv", keep_ids)
    _filter_csv(folder / "metrics.csv", out / "metrics.csv", keep_ids)

    with open(out / "posterior.csv", "w", newline="") as handle:
        w = csv.writer(handle, lineterminator="\n")
        w.writerow(["factor", "prior_min", "prior_p5", "prior_median", "prior_p95", "prior_max",
                    "kept_min", "kept_p5", "kept_median", "kept_p95", "kept_max"])
        posterior = []
        for j, name in enumerate(data["factors"]):
            prior, post = _stats(data["values"][ran, j]), _stats(data["values"][kept, j])
            posterior.append((name, prior, post))
            w.writerow([name] + [_fmt(x) for x in prior + post])

    peak = {}
    if "Oil" in data["metric_series"] and "peak_year" in data["metrics"]:
        column = data["metric"][:, data["metric_series"].index("Oil"), data["metrics"].index("peak_year")]
        for label, rows in (("prior", ran), ("kept", kept)):
            peak[label] = _stats(column[rows])
    summary = {
        "tolerance_percent": tolerance,
        "first_year": min(s[0] for s in spans.values()),
        "last_year": max(s[1] for s in spans.values()),
        "samples": len(samples), "ran": len(ran), "kept": len(kept),
        "acceptance_rate": len(kept) / len(ran) if len(ran) else math.nan,
    }
    for label in ("prior", "kept"):
        if label in peak:
            summary["oil_peak_year_%s_p5" % label] = peak[label][1]
            summary["oil_peak_year_%s_median" % label] = peak[label][2]
            summary["oil_peak_year_%s_p95" % label] = peak[label][3]
    with open(out / "summary.csv", "w", newline="") as handle:
        w = csv.writer(handle, lineterminator="\n")
        w.writerow(["key", "value"])
        for key, value in summary.items():
            w.writerow([key, value if isinstance(value, int) else _fmt(value)])
    _chart(data, records, ran, kept, out / "Plots", tolerance, summary["first_year"])
    summary["posterior"] = posterior
    summary["minerals"] = minerals
    summary["folder"] = out
    return summary


def report(summary):
    """The lines printed by `depletion-ensemble calibrate`."""
    lines = ["%d of %d samples kept (acceptance rate %.1f%%): world MAPE of 5-year means of %s "
             "within %g%%, %d-%d" % (summary["kept"], summary["ran"],
                                     100 * summary["acceptance_rate"] if summary["ran"] else 0,
                                     ", ".join(summary["minerals"]), summary["tolerance_percent"],
                                     summary["first_year"], summary["last_year"])]
    if summary["kept"] == 0:
        lines.append("no sample is within the tolerance: raise it, or widen the prior")
    lines.append("%-28s %-30s %s" % ("factor", "prior 5%-95% (median)", "kept 5%-95% (median)"))
    for name, prior, post in summary["posterior"]:
        def span(s):
            return "-" if math.isnan(s[2]) else "%.4g-%.4g (%.4g)" % (s[1], s[3], s[2])
        lines.append("%-28s %-30s %s" % (name[:28], span(prior), span(post)))
    for label, text in (("prior", "world oil peak year, prior"), ("kept", "world oil peak year, kept")):
        key = "oil_peak_year_%s_median" % label
        if key in summary and not math.isnan(summary[key]):
            lines.append("%s: median %d, 5%%-95%% %d-%d" % (
                text, summary[key], summary["oil_peak_year_%s_p5" % label],
                summary["oil_peak_year_%s_p95" % label]))
    lines.append("results in %s" % summary["folder"])
    return lines
