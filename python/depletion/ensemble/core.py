"""The Ensemble: an ensemble folder opened once, asked for what it holds.

    import depletion
    from depletion.ensemble import Ensemble, factor

    ens = Ensemble.create("my-ensemble", depletion.example("world"), [
        factor("demand ceiling", "demandupper", "uniform", 400, 800),
        factor("oil URR", "Field.csv:resourceURR[Mineral=Oil]", "uniform", 0.8, 1.2,
               how="scale"),
    ])
    data = ens.run(samples=300, seed=1, threads=0,
                   outcomes={"oil_2040": lambda r: r.minerals.loc["Oil", 2040]})
    data["rate"].sel(series="World|Production")          # an xarray DataArray
    ens.metrics()                                         # one row per sample

An ensemble lives in a folder: `Inputs/` (the base run), `Uncertainty.csv`
(its factors) and, once run, `Results/` (the store: the plan, the parts, the
joined `ensemble.nc`, the tables and the charts). The object reads the inputs
and factors when it is made and keeps them; the store is read when asked.
The command line `depletion-ensemble` does the same through these calls.
"""

import csv
import io
import numbers
import os
import threading
from dataclasses import dataclass
from pathlib import Path


from .. import runs
from ..cells import exact_csv_numbers
from ..units import udunits
from . import metrics as builtin_metrics
from . import runner, store
from .factors import COLUMNS, Factor

__all__ = ["Ensemble", "EnsembleError", "factor", "uncertainty_text"]

EnsembleError = runner.EnsembleError
_INPUT_FILES = ("Interaction.csv", "Field.csv", "Mine.csv")


def factor(name, target, distribution, a, b=None, c=None, how="set"):
    """One row of Uncertainty.csv: a factor `name` that changes `target` (a
    parameter of Interaction.csv, or TABLE:COLUMN[Key=Value;...]) by `how`
    (set, scale or add) with a value drawn from `distribution` (uniform,
    loguniform, triangular, normal, lognormal: parameters a, b[, c]; choice:
    a list of values as a). Checked against the inputs by Ensemble.create."""
    if distribution == "choice" and not isinstance(a, str):
        a = ";".join(repr(float(v)) for v in a)
    cells = {"factor": name, "target": target, "how": how, "distribution": distribution,
             "a": a, "b": b, "c": c}
    return {k: "" if v is None else (repr(float(v)) if isinstance(v, numbers.Real)
                                     and not isinstance(v, bool) else str(v))
            for k, v in cells.items()}


def uncertainty_text(rows):
    """The text of Uncertainty.csv of factor rows (from `factor`, dicts with the
    table's columns, or Factor objects read from a table)."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS)
    for row in rows:
        if isinstance(row, Factor):
            row = _row_of(row)
        unknown = set(row) - set(COLUMNS)
        if unknown:
            raise EnsembleError("a factor row has no column %s (the columns: %s)"
                                % (", ".join(sorted(unknown)), ", ".join(COLUMNS)))
        writer.writerow([row.get(c, "") for c in COLUMNS])
    return out.getvalue()


def _row_of(f):
    d = f.distribution
    if d.name == "choice":
        a, b, c = ";".join(repr(float(v)) for v in d.choices), "", ""
    else:
        p = [repr(float(v)) for v in d.params] + ["", "", ""]
        a, b, c = p[:3]
    return {"factor": f.name, "target": f.target, "how": f.how, "distribution": d.name,
            "a": a, "b": b, "c": c}


def _check_outcomes(outcomes):
    """{name: function of a depletion.Result -> number} as a list of pairs."""
    if outcomes is None:
        return []
    if not hasattr(outcomes, "items"):
        raise EnsembleError("outcomes must be a mapping from names to functions of a Result")
    out = []
    for name, function in outcomes.items():
        if not isinstance(name, str) or not name or any(c in name for c in ",\n\r"):
            raise EnsembleError("outcome name %r: a name of text without commas or line breaks"
                                % (name,))
        if name in builtin_metrics.METRICS:
            raise EnsembleError("outcome %r: the name of a built-in metric" % name)
        if not callable(function):
            raise EnsembleError("outcome %r: %r is not a function of a Result" % (name, function))
        out.append((name, function))
    return out


class Ensemble:
    """An ensemble folder: its base inputs (`inputs`, depletion.Inputs), its
    factors (`factors`, read from Uncertainty.csv) and its store (`results`,
    the folder Results/). Raises EnsembleError when the folder does not hold
    an ensemble's inputs."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.inputs, self.factors = runner.load(self.folder, runs)

    def __repr__(self):
        state = "run" if (self.results / "ensemble.nc").exists() else "not run"
        return "<depletion.Ensemble %s: %d factors, %s>" % (self.folder, len(self.factors), state)

    @classmethod
    def create(cls, folder, inputs, factors, exist_ok=False):
        """Makes an ensemble folder: Inputs/ from `inputs` (a run folder holding
        Inputs/, or depletion.Inputs, whose changes are written into the files)
        and Uncertainty.csv from `factors` (rows made with `factor`, or the path
        of an Uncertainty.csv). A folder that already holds inputs is refused
        unless exist_ok, which replaces them (and leaves Results/ to the next
        run, which starts afresh when the inputs changed)."""
        folder = Path(folder)
        if os.fspath(folder) == "" or "\0" in os.fspath(folder):
            raise EnsembleError("an ensemble folder needs a name without NUL bytes")
        if (folder / "Inputs").exists() and not exist_ok:
            raise EnsembleError("%s: already holds inputs (open it with Ensemble(%r), or pass "
                                "exist_ok=True to replace them)" % (folder / "Inputs", str(folder)))
        if isinstance(factors, (str, os.PathLike)):
            table = Path(factors).read_bytes()
        else:
            table = uncertainty_text(list(factors)).encode("utf-8")
        texts = {}
        if isinstance(inputs, runs.Inputs):
            for name in _INPUT_FILES:
                texts[name] = inputs.text(name)
        else:
            source = Path(inputs) / "Inputs"
            if not source.is_dir():
                raise EnsembleError("%s: no Inputs/ folder to copy" % source)
            for name in _INPUT_FILES:
                if (source / name).is_file():
                    texts[name] = (source / name).read_bytes()
        folder.mkdir(parents=True, exist_ok=True)
        target = folder / "Inputs"
        target.mkdir(exist_ok=True)
        for name in _INPUT_FILES:
            if name in texts:
                _write_whole(target / name, texts[name])
            else:
                (target / name).unlink(missing_ok=True)
        _write_whole(folder / "Uncertainty.csv", table)
        return cls(folder)

    # ----------------------------------------------------------- the store

    @property
    def results(self):
        """The folder of the store, Results/."""
        return store.results_dir(self.folder)

    @property
    def plan(self):
        """The plan of the samples (store.Plan) once drawn, else None."""
        loaded = store.load_plan(self.folder)
        return loaded[0] if loaded is not None else None

    def run(self, samples=1000, design="lhs", seed=1, threads=0, outcomes=None, unit="EJ/yr",
            shortfall_from=builtin_metrics.SHORTFALL_FROM, block=runner.DEFAULT_BLOCK,
            options=None, charts=False, progress=None, scheduler=None, policies=None,
            keep_parts=False, dataset=True):
        """Draws `samples` of the design (lhs, sobol, montecarlo; saltelli with
        N = samples and options {"replicates": R, "second_order": bool};
        morris with R = samples trajectories and options {"levels": P}), runs them on `threads` threads (0: every core) and
        joins them into Results/; returns the ensemble as an xarray.Dataset
        (ensemble.nc, read into memory). `outcomes` maps names to functions of
        one sample's depletion.Result that give a number: they are computed
        beside the built-in metrics, kept in ensemble.nc (`outcome_value`) and
        metrics.csv (series "Outcome") and analysed like them. Parts already
        run for the same plan are kept. With charts, Results/Plots/ is drawn
        too. `progress` is a function called with (samples done, samples in all).
        `policies` (the path of a Policies.csv, or {policy: {target: value or
        (how, value)}}) runs every policy on the same drawn worlds: policies
        x samples rows, with the design columns `policy` and `scenario`
        (ensemble/policies.py). With dataset=False nothing is read back and it
        returns None (the command line, which only writes Results/)."""
        if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 0:
            raise EnsembleError("threads must be 0 (every core) or more, not %r" % (threads,))
        if isinstance(samples, bool) or not isinstance(samples, numbers.Integral) or samples < 1:
            raise EnsembleError("samples must be a whole number of at least 1, not %r" % (samples,))
        if isinstance(block, bool) or not isinstance(block, numbers.Integral) or block < 1:
            raise EnsembleError("block must be a whole number of at least 1, not %r" % (block,))
        checked = _check_outcomes(outcomes)
        try:
            udunits(unit)  # refused before anything runs
        except ValueError as error:
            raise EnsembleError(str(error)) from None
        chosen = None
        if policies is not None:
            from . import policies as levers

            try:
                chosen = levers.read(policies, self.inputs, self.factors, runs)
            except levers.PolicyError as error:
                raise EnsembleError(str(error)) from None
        plan, values, meta = runner.make_plan(self.folder, self.inputs, self.factors, design,
                                              int(samples), seed, int(block), options,
                                              outcomes=[name for name, _ in checked],
                                              policies=chosen)
        with runner.locked(self.folder):
            self._run(plan, values, meta, threads, checked, unit, shortfall_from, charts,
                      progress, scheduler, keep_parts)
        return self.dataset() if dataset else None

    def _run(self, plan, values, meta, threads, checked, unit, shortfall_from, charts, progress,
             scheduler, keep_parts):
        done = runner.prepare(self.folder, plan, values, meta)
        if charts:
            # matplotlib loads while the simulations run (they hold no
            # interpreter lock), not after them: a third of a second less.
            threading.Thread(target=_load_charting, daemon=True).start()
        counter = _Counter(plan.rows, done, progress)
        if progress is not None:
            progress(done, plan.rows)
        summaries = None
        if scheduler is None:
            summaries = runner.BlockSummaries(shortfall_from)
            runner.run_blocks(self.folder, runs, self.inputs, self.factors, plan, values,
                              plan.blocks(), int(threads), counter, outcomes=checked,
                              summaries=summaries)
        else:
            from . import distributed

            if checked:
                raise EnsembleError("outcomes computed in Python run here, not on a Dask "
                                    "scheduler: leave out outcomes or scheduler")
            distributed.run_with(self.folder, plan, scheduler, int(threads), counter)
        failed = runner.merge(self.folder, unit=unit, shortfall_from=shortfall_from,
                              keep_parts=keep_parts, summaries=summaries)
        # What the last run did: the store keeps its plan in ensemble.nc once joined.
        self.last_run = LastRun(plan, done, failed)
        if charts:
            self._plot()

    def dataset(self):
        """ensemble.nc as an xarray.Dataset, read into memory (so the file is not
        held open)."""
        import xarray as xr

        path = self._result("ensemble.nc")
        return xr.load_dataset(path)

    def samples(self):
        """samples.csv as a DataFrame: one row per sample (its factor values, its
        design columns, status and message), indexed by sample."""
        import pandas as pd

        return pd.read_csv(self._result("samples.csv"), index_col="sample",
                           keep_default_na=False, na_values=[""], dtype={"message": str},
                           **exact_csv_numbers())

    def metrics(self):
        """metrics.csv as a DataFrame, one row per sample that ran and one column
        per (series, metric); the custom outcomes are under series "Outcome"."""
        import pandas as pd

        table = pd.read_csv(self._result("metrics.csv"), dtype={"series": str, "metric": str},
                            **exact_csv_numbers())
        return table.pivot_table(index="sample", columns=["series", "metric"], values="value",
                                 aggfunc="first", sort=False)

    def percentiles(self):
        """percentiles.csv (IAMC layout: Model, Scenario, Region, Variable, Unit,
        then years) as a DataFrame."""
        import pandas as pd

        frame = pd.read_csv(self._result("percentiles.csv"))
        return frame.rename(columns={c: int(c) for c in frame.columns[5:]})

    def materialize(self, sample, dest):
        """Writes DEST/Inputs/ of one sample: a run folder `depletion DEST` runs
        to the sample's own numbers. Returns DEST."""
        from . import materialize

        values = runner.sample_values(self.folder, int(sample), [f.name for f in self.factors])
        dest = Path(dest)
        if (dest / "Inputs").exists() and any((dest / "Inputs").iterdir()):
            raise EnsembleError("%s: already holds inputs; give a new folder" % (dest / "Inputs"))
        from . import policies as levers

        try:
            lever_factors, lever_values = levers.of_sample(self.folder, int(sample), self.inputs,
                                                           self.factors, runs)
        except levers.PolicyError as error:
            raise EnsembleError(str(error)) from None
        materialize.materialize(self.folder, self.inputs, self.factors + lever_factors,
                                list(values) + lever_values, dest)
        return dest

    def analyze(self, metrics=None, series=None, figures=None):
        """The sensitivity indices of a saltelli or morris ensemble, written to
        Results/ (sensitivity.csv, sensitivity_years.csv, the charts) and
        returned as DataFrames: (indices, indices per year). The Sobol
        indices come with S1_conf and ST_conf, the half-widths of their 95%
        intervals over the design's replicates; second-order indices, when
        the design has them, are in Results/sensitivity_s2.csv. `figures`, a
        dict, gets the charts as matplotlib Figures by name."""
        import pandas as pd

        from ..sensitivity import analysis

        runner.require_complete(self.folder)
        with open(os.devnull, "w") as quiet, runner.locked(self.folder):
            try:
                analysis.analyze(self.folder, metrics, series, stream=quiet, figures=figures)
            except analysis.AnalysisError as error:
                raise EnsembleError(str(error)) from None
        return (pd.read_csv(self.results / "sensitivity.csv", keep_default_na=False,
                            na_values=[""]),
                pd.read_csv(self.results / "sensitivity_years.csv", keep_default_na=False,
                            na_values=[""]))

    def calibrate(self, tolerance, history=None, first_year=None, last_year=None):
        """Keeps the samples whose world hindcast is within `tolerance` percent
        (Results/Calibrated/); returns the summary (a dict)."""
        from ..history import rejection

        options = {}
        if history is not None:
            options["history"] = history
        if first_year is not None:
            options["first_year"] = first_year
        runner.require_complete(self.folder)
        with runner.locked(self.folder):
            return rejection.calibrate(self.folder, tolerance, runs, last_year=last_year, **options)

    def hindcast(self, sample, history=None, names=None, first_year=None, last_year=None):
        """One sample held against the records: its run (in memory, the same
        numbers as its materialized folder) and depletion-hindcast's table of
        the errors of its 5-year means. Returns (Result, table)."""
        from ..history import hindcast
        from .factors import edits

        values = runner.sample_values(self.folder, int(sample), [f.name for f in self.factors])

        result = runs.run(self.inputs.edit(edits(self.factors, values)))
        names = names if names is not None else _names_beside(self.folder)
        table = hindcast.hindcast(result, history or hindcast.DEFAULT_HISTORY, names,
                                  first_year, last_year)
        return result, table
    def discover(self, condition, **options):
        """Scenario discovery: where in factor space `condition` (an expression
        over the outcomes such as "Oil.peak_year < 2030", or a function of a
        sample's outcomes) holds; a depletion.discovery Discovery (PRIM, its
        chosen box, a tree, feature scores). The options are those of
        depletion.discovery.discover; with write=True the tables and charts go
        into Results/ too."""
        from ..discovery import experiment, report

        write = options.pop("write", False)
        found = experiment.discover(self, condition, **options)
        if write:
            report.write_discovery(found, self.folder)
        return found

    def robustness(self, goal=None, objectives=None, write=False):
        """The policies of an ensemble run with policies, compared across its
        worlds (depletion.discovery.compare): the share of worlds meeting
        `goal`, the regret on each of `objectives` {outcome: min or max}. With
        write=True the tables and the chart go into Results/ too."""
        from ..discovery import experiment, report

        compared = experiment.compare(self, goal, objectives)
        if write:
            report.write_comparison(compared, self.folder)
        return compared

    def charts(self):
        """Every chart of the ensemble as {name: matplotlib Figure}."""
        from ..plot import ensemble as ensemble_charts

        runner.require_complete(self.folder)
        return ensemble_charts.figures(self.folder)

    def plot(self):
        """Draws the charts into Results/Plots/ (PNG files and index.html);
        returns the file names."""
        runner.require_complete(self.folder)
        with runner.locked(self.folder):
            return self._plot()

    def _plot(self):
        from ..plot import ensemble as ensemble_charts

        names = ensemble_charts.plot(self.folder)
        # The sections of `analyze`, `discover` and `robustness` stay in
        # index.html: each is saved as section.html in its folder of Plots/
        # (their modules, with scipy.stats and pandas, load only then).
        if any((self.results / "Plots").glob("*/section.html")):
            from ..discovery import report
            from ..plot.sensitivity import restore_section

            restore_section(self.folder)
            report.restore_sections(self.folder)
        return names

    def _result(self, name):
        runner.require_complete(self.folder)
        path = self.results / name
        if not path.exists():
            raise EnsembleError("%s: missing (run the ensemble first)" % path)
        return path


def _load_charting():
    try:
        import matplotlib.backends.backend_agg  # noqa: F401
        import matplotlib.figure  # noqa: F401
    except ImportError:
        pass  # drawing reports it


@dataclass
class LastRun:
    """What Ensemble.run did: its plan, the samples already run before it, and
    the (sample, message) of every sample that failed."""

    plan: store.Plan
    done_before: int
    failed: list


class _Counter:
    """The runner's progress sink: counts the samples and hands the count on."""

    def __init__(self, total, done, report):
        self.total, self.done, self.report = total, done, report

    def add(self, n):
        self.done += n
        if self.report is not None:
            self.report(self.done, self.total)


def _names_beside(folder):
    """The history name map of an ensemble: its own history-names.csv, else the
    world example's."""
    from .. import example

    own = Path(folder) / "history-names.csv"
    return own if own.exists() else example("world") / "history-names.csv"


def _write_whole(path, data):
    """Writes a file whole, through a fresh temporary name and a rename."""
    path = Path(path)
    tmp = path.with_name(".%s.%d.tmp" % (path.name, os.getpid()))
    tmp.unlink(missing_ok=True)
    with open(tmp, "xb") as handle:
        handle.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    os.replace(tmp, path)
