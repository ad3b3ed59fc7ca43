"""depletion-calibrate: the command line of the calibration.

    depletion-calibrate SETTINGS --out DIR [--train-to YEAR] [--budget N] [--threads N]
    depletion-calibrate SETTINGS --out DIR --rolling 1995,2005,2015 [--budget N]

Calibrates the inputs the settings name (see depletion.calibration and
docs/history.md) and writes DIR/Inputs/ (the best set), DIR/calibration/
(best.csv, priors.csv, trace.csv, kept.csv, summary.json), the spread of
the kept sets and the posterior predictive band that adds the model's error
estimated on the training years (spread.csv, model-error.csv,
after-training.csv, peaks.csv, fan.png, peaks.png). With --train-to it fits
the records up to YEAR only and reports the forecast against every later
record (heldout-world.csv, heldout-producers.csv, heldout-years.csv,
heldout-coverage.csv, left-out.csv, heldout.png). With --rolling it does
that for each origin, into DIR/origin-YEAR/, and writes the rolling-origin
tables and charts into DIR (rolling-world.csv, rolling-producers.csv,
rolling-years.csv, rolling-coverage.csv, rolling-model-error.csv,
rolling.png).

Exit status: 0 done; 1 an output could not be written; 2 bad input (a
settings file that is missing or malformed, a free cell that names no cell,
bounds the wrong way round, a training year without a record, an origin
past the record), with one line on standard error.
"""

from __future__ import annotations

import argparse
import math
import sys
from pathlib import Path

PROG = "depletion-calibrate"


class _Usage(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise _Usage(message)


def _rate_axes(ax):
    """A chart of yearly amounts: from zero, a light grid, small tick labels."""
    ax.set_ylim(bottom=0)
    ax.grid(True, color="#dddddd", linewidth=0.6)
    ax.tick_params(labelsize=8)


def _save(figure, path):
    import matplotlib.pyplot as plt

    figure.tight_layout()
    figure.savefig(path, dpi=90)
    plt.close(figure)


def _parse(argv):
    parser = _Parser(prog=PROG, add_help=False)
    parser.add_argument("settings")
    parser.add_argument("--out", required=True)
    parser.add_argument("--train-to", dest="train_to", type=int)
    parser.add_argument("--rolling")
    parser.add_argument("--budget", type=int)
    parser.add_argument("--threads", type=int)
    parser.add_argument("--reference")
    parser.add_argument("--quiet", action="store_true")
    return parser.parse_args(argv)


def _fail(message, status):
    print(f"calibrate: {message}", file=sys.stderr)
    return status


def _origins(text):
    try:
        origins = [int(x) for x in text.split(",") if x.strip()]
    except ValueError:
        raise _Usage(f"--rolling: {text!r} is not a list of years such as 1995,2005,2015")
    if not origins:
        raise _Usage("--rolling: no year")
    return origins


def _fan(curves, projections_title, path, records=None, predicted=None, origin=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from ..history.calibration import MINERALS
    keys = ("World",) + MINERALS
    figure, axes = plt.subplots(2, 2, figsize=(11, 7.5), squeeze=False)
    for ax, k in zip(axes.flat, keys):
        frame = curves[k]
        years = [int(c) for c in frame.columns]
        if predicted is not None and len(predicted[k]):
            band = predicted[k]
            lo, hi = band.quantile(0.05), band.quantile(0.95)
            ax.fill_between(years, lo, hi, color="#fdd0a2",
                            label="predictive 5-95% (with the model's error)")
            for edge in (lo, hi):  # drawn again over the parameter band
                ax.plot(years, edge, color="#e6550d", linewidth=0.7, linestyle="--")
        if len(frame):
            p5, p25 = frame.quantile(0.05), frame.quantile(0.25)
            p50, p75, p95 = frame.quantile(0.5), frame.quantile(0.75), frame.quantile(0.95)
            ax.fill_between(years, p5, p95, color="#9ecae1", label="parameter 5-95% (kept sets)")
            ax.fill_between(years, p25, p75, color="#4292c6", label="parameter 25-75%")
            ax.plot(years, p50, color="#08306b", linewidth=1.4, label="median of the kept sets")
        if origin is not None:
            ax.axvline(origin + 0.5, color="grey", linestyle="--", linewidth=0.8)
        if records is not None:
            rec = records.get(k)
            if rec is not None:
                ax.plot(rec.index, rec.values, linestyle="none", marker="o", markersize=2,
                        color="#D55E00", label="recorded")
        ax.set_title(k, fontsize=10)
        ax.set_ylabel("EJ per year", fontsize=9)
        _rate_axes(ax)
    axes.flat[1].legend(fontsize=7, loc="upper left")
    figure.suptitle(projections_title, fontsize=12)
    _save(figure, path)


def _peaks_chart(peaks, title, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from ..history.calibration import MINERALS
    keys = ("World",) + MINERALS
    figure, axes = plt.subplots(1, 4, figsize=(13, 3.2), squeeze=False)
    for ax, k in zip(axes.flat, keys):
        column = f"{k}_peak_year"
        if column in peaks:
            years = peaks[column].dropna().astype(int)
            ax.hist(years, bins=range(int(years.min()), int(years.max()) + 2),
                    color="#4292c6")
        ax.set_title(f"{k}: peak year", fontsize=10)
        ax.tick_params(labelsize=8)
    figure.suptitle(title, fontsize=11)
    _save(figure, path)


def _records_series(fit):
    from ..history.calibration import MINERALS
    from ..history.hindcast import WORLD
    world = fit.problem.records[WORLD]
    out = {m: world[m.lower()].dropna() for m in MINERALS}
    out["World"] = world[[m.lower() for m in MINERALS]].dropna().sum(axis=1)
    return out


def _write_spread(fit, folder, say):
    from ..history.calibration import (after_training, bands, discrepancy, error_table,
                                       predictive, project, _write_csv)
    curves, peaks = project(fit)
    errors = discrepancy(fit)
    predicted = predictive(fit, curves, errors)
    spread = bands(curves, predictive=predicted).reset_index()
    spread.columns = [str(c) for c in spread.columns]
    _write_csv(spread, folder / "spread.csv")
    _write_csv(peaks, folder / "peaks.csv")
    _write_csv(error_table(errors, fit.problem.train_to), folder / "model-error.csv")
    after = after_training(fit, curves, predicted)
    _write_csv(after, folder / "after-training.csv")
    title = (f"{len(peaks)} kept sets (score within {100 * fit.settings.keep_margin:g}% of the "
             f"best), trained to {fit.problem.train_to}")
    _fan(curves, "World production, " + title, folder / "fan.png", _records_series(fit),
         predicted, fit.problem.train_to)
    for e in errors.values():
        say(f"  model error of {e.series:<5} ({e.first}-{e.last}): sd {100 * e.residual_sd:.1f}%, "
            f"lag-1 {e.phi:.2f}, last {100 * e.last_residual:+.1f}%")
    # every later year when there are a few (2024 after a fit to 2023); the
    # held-out reports count them otherwise
    for row in after[after.year <= fit.problem.train_to + 3].itertuples(index=False):
        say(f"  {row.series:<5} {row.year}: record {row.record_EJ:.1f} EJ, parameter band "
            f"{row.parameter_p5_EJ:.1f}-{row.parameter_p95_EJ:.1f} "
            f"({'inside' if row.inside_parameter else 'outside'}), predictive band "
            f"{row.predictive_p5_EJ:.1f}-{row.predictive_p95_EJ:.1f} "
            f"({'inside' if row.inside_predictive else 'outside'})")
    _peaks_chart(peaks, "Peak years of the kept sets", folder / "peaks.png")
    for k in ("World", "Coal", "Gas", "Oil"):
        column = f"{k}_peak_year"
        if column in peaks and len(peaks):
            q = peaks[column].quantile([0.05, 0.5, 0.95]).round().astype(int).tolist()
            r = peaks[f"{k}_peak_EJ"].quantile([0.05, 0.5, 0.95]).round(1).tolist()
            say(f"  {k:<6} peak year {q[1]} (5-95%: {q[0]}-{q[2]}), "
                f"peak {r[1]} EJ/yr ({r[0]}-{r[2]})")
    return curves, predicted


def _heldout_chart(fit, curves, predicted, report, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from ..history.calibration import MINERALS
    records = _records_series(fit)
    origin = fit.problem.train_to
    figure, axes = plt.subplots(1, 3, figsize=(13, 3.6), squeeze=False)
    for ax, m in zip(axes.flat, MINERALS):
        frame = curves[m].loc[:, [c for c in curves[m].columns if 1950 <= int(c) <= 2050]]
        years = [int(c) for c in frame.columns]
        band = predicted[m][frame.columns]
        if len(band):
            ax.fill_between(years, band.quantile(0.05), band.quantile(0.95), color="#fdd0a2",
                            label="predictive 5-95%")
        if len(frame):
            ax.fill_between(years, frame.quantile(0.05), frame.quantile(0.95), color="#9ecae1",
                            label="parameter 5-95%")
            ax.plot(years, frame.quantile(0.5), color="#08306b", linewidth=1.2, label="median")
        rec = records[m]
        rec = rec[rec.index >= 1950]
        ax.plot(rec.index, rec.values, linestyle="none", marker="o", markersize=2,
                color="#D55E00", label="recorded")
        ax.axvline(origin + 0.5, color="grey", linestyle="--", linewidth=0.8)
        rows = report["world"][report["world"]["mineral"] == m]
        worst = rows["error_percent"].abs().max() if len(rows) else math.nan
        ax.set_title(f"{m}: trained to {origin}, worst later 5-year mean {worst:.1f}%",
                     fontsize=9)
        _rate_axes(ax)
    axes.flat[0].legend(fontsize=7, loc="upper left")
    _save(figure, path)


def _one(settings, out, train_to, budget, reference, say):
    from ..history.calibration import calibrate, heldout, _write_csv
    fit = calibrate(settings, train_to=train_to, budget=budget,
                    log=lambda m: say("  " + m))
    fit.write(out)
    folder = out / "calibration"
    say(f"trained to {fit.problem.train_to}: {fit.evaluations} runs, best score "
        f"{fit.best_score:.4f}, {len(fit.kept)} sets kept")
    curves, predicted = _write_spread(fit, folder, say)
    if train_to is not None:
        report = heldout(fit, reference=reference)
        files = {"left_out": "left-out.csv", "after": None, "errors": None}
        for name, frame in report.items():
            if files.get(name, "") is not None:
                _write_csv(frame, folder / (files.get(name) or f"heldout-{name}.csv"))
        _heldout_chart(fit, curves, predicted, report, folder / "heldout.png")
        w, p = report["world"], report["producers"]
        say(f"  held out after {fit.problem.train_to}: worst world 5-year mean "
            + ", ".join(f"{m} {w[w.mineral == m].error_percent.abs().max():.1f}%"
                        for m in ("Coal", "Gas", "Oil"))
            + f"; producers within 30%: {int(p.within_30.sum())} of {len(p)}")
        for row in report["coverage"].itertuples(index=False):
            say(f"  later {row.records} of {row.series} inside the 90% band: parameter "
                f"{row.inside_parameter} of {row.n}, predictive {row.inside_predictive} of {row.n}")
        return fit, report, curves, predicted
    return fit, None, curves, predicted


def _rolling_chart(reports, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from ..history.calibration import MINERALS
    figure, axes = plt.subplots(1, 3, figsize=(13, 3.6), squeeze=False)
    colours = ["#1b9e77", "#d95f02", "#7570b3", "#e7298a"]
    for ax, m in zip(axes.flat, MINERALS):
        recorded = {}
        for n, (origin, (fit, curves, predicted, report)) in enumerate(sorted(reports.items())):
            frame = curves[m]
            years = [int(c) for c in frame.columns if origin - 10 <= int(c) <= 2030]
            sub, band = frame[years], predicted[m][years]
            ax.fill_between(years, band.quantile(0.05), band.quantile(0.95),
                            color=colours[n % 4], alpha=0.15,
                            label="predictive 5-95%" if n == 0 else None)
            ax.fill_between(years, sub.quantile(0.05), sub.quantile(0.95),
                            color=colours[n % 4], alpha=0.45,
                            label="parameter 5-95%" if n == 0 else None)
            ax.plot(years, sub.quantile(0.5), color=colours[n % 4], linewidth=1.3,
                    label=f"trained to {origin}")
            rec = _records_series(fit)[m]
            recorded.update(rec[rec.index >= 1980].to_dict())
        ys = sorted(recorded)
        ax.plot(ys, [recorded[y] for y in ys], linestyle="none", marker="o", markersize=2,
                color="black", label="recorded")
        ax.set_title(f"{m}: forecasts from each origin", fontsize=10)
        ax.set_ylabel("EJ per year", fontsize=9)
        _rate_axes(ax)
    axes.flat[0].legend(fontsize=7, loc="upper left")
    _save(figure, path)


def main(argv=None) -> int:
    argv = list(sys.argv[1:] if argv is None else argv)
    if len(argv) == 1 and argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    try:
        args = _parse(argv)
        origins = _origins(args.rolling) if args.rolling else None
    except _Usage as err:
        return _fail(f"{err} (usage: {PROG} SETTINGS --out DIR [--train-to YEAR | --rolling "
                     "Y1,Y2,...] [--budget N] [--threads N])", 2)
    try:
        import cma  # noqa: F401
        import matplotlib  # noqa: F401
    except ImportError as err:
        return _fail(f"{err.name} is not installed (pip install cma; Debian: python3-matplotlib)",
                     2)
    from ..history.calibration import CalibrationError, read_settings, problem, _write_csv
    import pandas as pd

    say = (lambda m: None) if args.quiet else (lambda m: print(m, flush=True))
    out = Path(args.out)
    try:
        settings = read_settings(args.settings)
        if args.threads is not None:
            if not 1 <= args.threads <= 64:
                raise CalibrationError("--threads must be 1 to 64")
            settings.threads = args.threads
        if args.budget is not None and args.budget < settings.population:
            raise CalibrationError(f"--budget {args.budget} is less than one population "
                                   f"({settings.population})")
        last = None
        for origin in (origins or ([args.train_to] if args.train_to is not None else [])):
            prob = problem(settings, origin)  # checks the year and the free cells first
            last = int(prob.records["World"].dropna(how="all").index.max())
            if origin >= last:
                raise CalibrationError(f"origin {origin} is not before the last recorded year "
                                       f"{last}: no year is held out")
        if origins is None and args.train_to is None:
            problem(settings)
    except CalibrationError as err:
        return _fail(str(err), 2)
    reference = args.reference or str(Path(settings.path).parent)
    try:
        out.mkdir(parents=True, exist_ok=True)
        if origins is None:
            _one(settings, out, args.train_to, args.budget, reference, say)
            say(f"written: {out}/Inputs and {out}/calibration")
            return 0
        reports = {}
        for origin in origins:
            say(f"origin {origin}:")
            fit, report, curves, predicted = _one(settings, out / f"origin-{origin}", origin,
                                                  args.budget, reference, say)
            reports[origin] = (fit, curves, predicted, report)
        def joined(name):
            return pd.concat([r[3][name] for r in reports.values()], ignore_index=True)

        world, producers, years = joined("world"), joined("producers"), joined("years")
        _write_csv(world, out / "rolling-world.csv")
        _write_csv(producers, out / "rolling-producers.csv")
        _write_csv(years, out / "rolling-years.csv")
        _write_csv(joined("coverage"), out / "rolling-coverage.csv")
        _write_csv(joined("errors"), out / "rolling-model-error.csv")
        _rolling_chart(reports, out / "rolling.png")
        say("origin  mineral  worst later 5-year mean   first 5 years MAPE   "
            "producers within 30%")
        for origin in origins:
            w = world[world.origin == origin]
            y = years[years.origin == origin]
            p = producers[producers.origin == origin]
            for m in ("Coal", "Gas", "Oil"):
                wm, ym, pm = w[w.mineral == m], y[y.mineral == m], p[p.mineral == m]
                say(f"{origin}    {m:<7}  {wm.error_percent.abs().max():6.1f}%"
                    f"                 {ym.error_percent.abs().mean():6.1f}%"
                    f"              {int(pm.within_30.sum())} of {len(pm)}")
        cover = joined("coverage")
        for what in ("years", "5-year means"):
            c = cover[(cover.records == what) & (cover.series != "World")]
            say(f"later {what} of the three minerals inside the 90% band, all origins: parameter "
                f"{int(c.inside_parameter.sum())} of {int(c.n.sum())}, predictive "
                f"{int(c.inside_predictive.sum())} of {int(c.n.sum())}")
        say(f"written: {out}/rolling-*.csv, rolling.png and {out}/origin-*/")
        return 0
    except CalibrationError as err:
        return _fail(str(err), 2)
    except OSError as err:
        return _fail(f"cannot write the results: {err}", 1)


if __name__ == "__main__":
    sys.exit(main())
