"""The steps of an ensemble: plan the samples, run them in blocks, join the parts.

`depletion-ensemble` (the command line) and the Slurm tasks call these; see
docs/ensembles.md for the folder layout and the files written.
"""

import contextlib
import csv
import math
import os
import shutil
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

from ..units import udunits
from . import designs, metrics, percentiles, policies as levers, results, store
from . import factors as uncertainty

DEFAULT_BLOCK = 256
RESULT_FILES = ("samples.csv", "ensemble.nc", "metrics.csv", "percentiles.csv",
                "sensitivity.csv", "sensitivity_years.csv", "sensitivity_s2.csv", "policies.csv",
                "robustness.csv", "robustness_spread.csv")


class EnsembleError(Exception):
    """A problem that stops the tool before it writes anything (exit status 2)."""


@contextlib.contextmanager
def locked(ensemble, shared=False):
    """The ensemble folder locked for one writer (shared: for a Slurm task's
    parts); EnsembleError when another holds it."""
    try:
        with store.Lock(ensemble, shared):
            yield
    except store.LockedError as error:
        raise EnsembleError(str(error)) from None


def require_complete(ensemble):
    """The completion marker of Results/, checked: EnsembleError (saying what
    to do) when Results/ is not whole or not the results of the inputs beside it."""
    try:
        return store.require_complete(ensemble)
    except ValueError as error:
        raise EnsembleError(str(error)) from None


def load(ensemble, depletion):
    """(base inputs, factors) of an ensemble folder; raises EnsembleError."""
    ensemble = Path(ensemble)
    if not (ensemble / "Inputs").is_dir():
        if (ensemble / "Inputs").is_symlink():
            raise EnsembleError("%s: a link to %s, which is no folder (copy the ensemble with cp -L)"
                                % (ensemble / "Inputs", os.readlink(ensemble / "Inputs")))
        raise EnsembleError("%s: no Inputs/ folder (the base run)" % (ensemble / "Inputs"))
    if not (ensemble / "Uncertainty.csv").is_file():
        raise EnsembleError("%s: missing (the table of uncertain factors)" % (ensemble / "Uncertainty.csv"))
    try:
        inputs = depletion.read_inputs(str(ensemble))
    except (depletion.InputError, OSError, ValueError) as error:
        raise EnsembleError("%s: %s" % (ensemble / "Inputs", error))
    try:
        factors = uncertainty.read_uncertainty(ensemble / "Uncertainty.csv", inputs, depletion)
    except uncertainty.UncertaintyError as error:
        raise EnsembleError(str(error))
    return inputs, factors


def describe(distribution):
    if distribution.name == "choice":
        return "choice(%s)" % ";".join(repr(c) for c in distribution.choices)
    return "%s(%s)" % (distribution.name, ", ".join(repr(p) for p in distribution.params))


def make_plan(ensemble, inputs, factors, design, samples, seed, block=DEFAULT_BLOCK, options=None,
              outcomes=(), policies=None):
    """(plan, values, meta) of the samples of a design; `outcomes` names the
    outcomes computed in Python beside the built-in metrics; `policies`
    (policies.Policy objects) runs every policy on the same samples. A design
    whose samples cannot fit in the memory or on the disk here is refused
    before any of it is made, with the estimate in the message."""
    check_size(ensemble, inputs, design, samples, len(factors), options,
               len(policies) if policies else 1)
    drawn = designs.make(design, samples, len(factors), seed, options)
    values = uncertainty.draw(factors, drawn.unit)
    if not np.all(np.isfinite(values)):
        raise EnsembleError("the design gave values that are not finite numbers")
    if policies:
        if drawn.meta:
            raise EnsembleError("policies run on the worlds of an lhs, sobol or montecarlo design; "
                                "the %s design's rows are made for sensitivity analysis" % design)
        values, drawn.meta = levers.expand(values, drawn.meta, policies)
    names, kinds, _ = results.series_of(inputs)
    plan = store.Plan(
        design=design, samples=int(samples), rows=int(values.shape[0]), seed=int(seed),
        block=int(block), factors=[f.name for f in factors], targets=[f.target for f in factors],
        hows=[f.how for f in factors], distributions=[describe(f.distribution) for f in factors],
        series=names, series_kind=kinds, inputs=store.inputs_digest(ensemble),
        meta_names=sorted(drawn.meta), outcomes=list(outcomes),
        policies=[p.to_json() for p in policies or ()])
    return plan, values, drawn.meta


def design_rows(design, samples, factors, options=None):
    """The rows a design makes of `samples` (N of a Saltelli design, R of a
    Morris one), before it is made."""
    options = options or {}
    if design == designs.SALTELLI:
        per = 2 * factors + 2 if options.get("second_order") else factors + 2
        return samples * per * int(options.get("replicates", 1))
    if design == designs.MORRIS:
        return samples * (factors + 1)
    return samples


def check_size(ensemble, inputs, design, samples, factors, options=None, policies=1,
               memory=None, disk=None):
    """Refuses (EnsembleError, with the estimates) a design whose drawn values
    would not fit in the memory, or whose parts and ensemble.nc would not fit
    on the disk: rows x factors doubles several times over while drawing, and
    rows x series x years floats, once in the parts and once joined. The years
    are those of the base run. memory, disk: bytes free (default: this machine's)."""
    rows = design_rows(design, samples, factors, options) * policies
    need_memory = rows * max(1, factors) * 8 * 6
    if memory is None:
        memory = _free_memory()
    if memory is not None and need_memory > memory:
        raise EnsembleError("%d samples of %d factors need about %s of memory to draw, and %s are "
                            "free; ask for fewer samples" % (rows, factors, _size(need_memory),
                                                             _size(memory)))
    names, _, _ = results.series_of(inputs)
    years = _base_years(inputs)
    need_disk = rows * len(names) * years * 4 * 2
    if disk is None:
        disk = shutil.disk_usage(Path(ensemble)).free
    if need_disk > disk:
        raise EnsembleError("%d samples of %d series over about %d years need about %s on the disk "
                            "(the parts and ensemble.nc), and %s are free at %s; ask for fewer "
                            "samples or free the disk" % (rows, len(names), years, _size(need_disk),
                                                          _size(disk), ensemble))
    return need_memory, need_disk


def _base_years(inputs):
    """The years of the base run (at least 1): what one sample's series span."""
    from .. import runs

    try:
        return max(1, len(runs.run(inputs).years))
    except Exception:  # a base that cannot run: its samples say why when they run
        return 1


def _free_memory():
    """Bytes of memory available here (MemAvailable), or None when unknown."""
    try:
        with open("/proc/meminfo") as handle:
            for line in handle:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return None


def _size(n):
    for unit in ("bytes", "KB", "MB", "GB", "TB", "PB"):
        if n < 1024 or unit == "PB":
            return ("%d %s" % (n, unit)) if unit == "bytes" else ("%.1f %s" % (n, unit))
        n /= 1024.0


def prepare(ensemble, plan, values, meta):
    """Makes Results/ ready for `plan`: keeps the parts of the same plan, else starts afresh.

    Returns the number of samples already done."""
    old = store.load_plan(ensemble)
    # (the drawn values too: designs of other options can have as many rows)
    if old is not None and old[0].same_samples(plan) and np.array_equal(old[1], values):
        plan.plan_id = old[0].plan_id
        return sum(e - f for f, e in store.complete_parts(ensemble, plan.plan_id))
    folder = store.results_dir(ensemble)
    folder.mkdir(exist_ok=True)
    # Only the parts of the last plan go: the joined results stay, whole and
    # readable, until the join of the new plan replaces them.
    store.save_plan(ensemble, plan, values, meta)
    return 0


def clear_results(ensemble):
    folder = store.results_dir(ensemble)
    for name in RESULT_FILES:
        (folder / name).unlink(missing_ok=True)
    clear_derived(ensemble)


# What was worked out from the joined results (analyses, discovery,
# calibration, charts): stale once the join of another plan replaced them.
DERIVED_FILES = ("sensitivity.csv", "sensitivity_years.csv", "sensitivity_s2.csv",
                 "robustness.csv", "robustness_spread.csv")
DERIVED_FOLDERS = ("Plots", "discovery", "Calibrated")


def clear_derived(ensemble):
    folder = store.results_dir(ensemble)
    for name in DERIVED_FILES:
        (folder / name).unlink(missing_ok=True)
    for sub in DERIVED_FOLDERS:
        if (folder / sub).is_dir():
            shutil.rmtree(folder / sub)


class Progress:
    """One line on the terminal: samples done, rate, time left (after a few seconds)."""

    def __init__(self, total, done=0, stream=None, delay=2.0):
        self.total, self.done, self.start_done = total, done, done
        self.stream = stream or sys.stderr
        self.start = time.monotonic()
        self.delay = delay
        self.shown = False
        self.enabled = self.stream.isatty()
        self.started = False

    def update(self, done, total):
        """The progress callback of Ensemble.run: samples done of total."""
        if not self.started:
            # the first call tells how many were done before this run
            self.total, self.start_done, self.done, self.started = total, done, done, True
            self.start = time.monotonic()
            return
        self.add(done - self.done)

    def rate(self):
        """Samples per second while running: from the start to the last block."""
        elapsed = getattr(self, "last", self.start) - self.start
        return (self.done - self.start_done) / elapsed if elapsed > 0 else 0.0

    def add(self, n):
        self.done += n
        self.last = time.monotonic()
        elapsed = self.last - self.start
        if not self.enabled or elapsed < self.delay:
            return
        rate = (self.done - self.start_done) / elapsed if elapsed > 0 else 0
        left = (self.total - self.done) / rate if rate > 0 else math.inf
        self.stream.write("\r%d of %d samples, %.0f samples/s, %s left   "
                          % (self.done, self.total, rate, _duration(left)))
        self.stream.flush()
        self.shown = True

    def finish(self):
        if self.shown:
            self.stream.write("\n")
            self.stream.flush()


def _duration(seconds):
    if not math.isfinite(seconds):
        return "?"
    seconds = int(round(seconds))
    return "%d:%02d" % divmod(seconds, 60) if seconds < 3600 else "%d:%02d:%02d" % (
        seconds // 3600, seconds // 60 % 60, seconds % 60)


def run_blocks(ensemble, depletion, inputs, factors, plan, values, blocks, threads, progress=None,
               outcomes=(), summaries=None):
    """Runs the given blocks that have no part file yet, writing one part each.
    `outcomes` are the (name, function of a Result) pairs of the plan's outcomes.
    summaries: a BlockSummaries that keeps what the join needs of each block
    beside its rate, worked out while the next block runs."""
    if [name for name, _ in outcomes] != list(plan.outcomes):
        raise EnsembleError("the plan has the outcomes %s, which only Ensemble.run in Python "
                            "computes (it holds their functions)"
                            % ", ".join(repr(o) for o in plan.outcomes))
    done = store.complete_parts(ensemble, plan.plan_id)
    todo = [b for b in blocks if b not in done]
    _, _, sources = results.series_of(inputs)

    policy_edits = levers.row_edits(plan)

    def jobs():
        for first, end in todo:
            # a row's policy levers go on top of its world's factor values
            # (they change other cells: policies.check)
            yield first, [{**uncertainty.edits(factors, values[i]), **policy_edits(i)}
                          for i in range(first, end)]

    def on_block(first, block):
        try:
            store.write_part(ensemble, first, block, plan.plan_id)
        except store.StalePlan as error:
            raise EnsembleError(str(error)) from None
        if summaries is not None:
            summaries.add(first, block, plan.series)
        if progress:
            progress.add(block.rate.shape[0])

    results.run_blocks(depletion, inputs, jobs(), threads, sources, on_block, outcomes)
    return len(todo)


def missing_blocks(ensemble, plan):
    done = store.complete_parts(ensemble, plan.plan_id)
    return [b for b in plan.blocks() if b not in done]


class BlockSummaries:
    """What the join reads of a part beside its rate (status, messages,
    outcomes) and the block's metrics, kept from the blocks this process ran
    (a few numbers a sample): the join then reads those parts only for the
    rate's chunks. The metrics are worked out from the block's rate, the
    values its part holds."""

    def __init__(self, shortfall_from=metrics.SHORTFALL_FROM):
        self.shortfall_from = shortfall_from
        self.blocks = {}

    def add(self, first, block, series):
        n = block.rate.shape[0]
        outcome = block.outcome if block.outcome is not None and block.outcome.shape[1] \
            else np.zeros((n, 0))
        status = np.asarray(block.status, dtype=np.int32)
        self.blocks[first] = (status, [str(m) for m in block.messages], outcome,
                              metrics.compute(block.years, block.rate, status, series,
                                              self.shortfall_from))


def merge(ensemble, name=None, unit="EJ/yr", keep_parts=False, shortfall_from=metrics.SHORTFALL_FROM,
          summaries=None):
    """Joins the parts into samples.csv, ensemble.nc, metrics.csv, percentiles.csv.
    unit: the IAMC unit of percentiles.csv; ensemble.nc holds its UDUNITS form.
    summaries: the BlockSummaries of the blocks just run (the same
    shortfall_from), for which the parts are read for their rate only.

    Returns (failed sample numbers, messages) or raises EnsembleError."""
    ensemble = Path(ensemble)
    loaded = store.load_plan(ensemble)
    if loaded is None:
        raise EnsembleError("%s: no plan of samples (run `depletion-ensemble run` or `slurm` first)"
                            % store.parts_dir(ensemble))
    plan, values, meta = loaded
    missing = missing_blocks(ensemble, plan)
    if missing:
        raise EnsembleError("%s: %d of %d parts are missing (samples %s); run or submit again"
                            % (store.parts_dir(ensemble), len(missing), len(plan.blocks()),
                               ", ".join("%d-%d" % (f, e - 1) for f, e in missing[:5])
                               + (", ..." if len(missing) > 5 else "")))
    if store.inputs_digest(ensemble) != plan.inputs:
        raise EnsembleError("%s: Inputs/ or Uncertainty.csv changed since the samples were drawn; "
                            "run again" % ensemble)
    foreign = store.foreign_parts(ensemble, plan.plan_id)
    if foreign:
        raise EnsembleError("%s: %d part files of another plan (%s%s), written by a run or Slurm "
                            "task of an earlier submission; stop those tasks, remove the files "
                            "and merge again" % (store.parts_dir(ensemble), len(foreign),
                                                 ", ".join(foreign[:2]),
                                                 ", ..." if len(foreign) > 2 else ""))
    name = name or ensemble.resolve().name
    try:
        units = udunits(unit)
    except ValueError as error:
        raise EnsembleError(str(error))
    folder = store.results_dir(ensemble)
    # From here until the marker is written again, Results/ is not whole.
    store.unmark(ensemble)
    if plan.policies:
        store.write_whole(folder / "policies.csv", levers.table_text(plan.policies))
    else:
        (folder / "policies.csv").unlink(missing_ok=True)
    blocks = plan.blocks()
    paths = [store.part_path(ensemble, f, e, plan.plan_id) for f, e in blocks]
    spans = [s for s in (store.part_years(p) for p in paths) if s]
    years = np.arange(min(s[0] for s in spans), max(s[1] for s in spans) + 1) if spans else np.arange(0)
    metric_names, _ = metrics.metric_series(plan.series)
    try:
        return _join(ensemble, folder, plan, values, meta, years, name, units, unit,
                     metric_names, paths, blocks, shortfall_from, keep_parts,
                     summaries if summaries is not None and summaries.shortfall_from == shortfall_from
                     else None)
    except (OSError, RuntimeError) as error:  # netCDF reports a full disk as RuntimeError
        if isinstance(error, store.StoreWriteError):
            raise
        raise store.StoreWriteError("%s: the joined results cannot be written (%s); free the "
                                    "disk and merge again: the parts are kept"
                                    % (folder, error)) from None


def _join(ensemble, folder, plan, values, meta, years, name, units, unit, metric_names, paths,
          blocks, shortfall_from, keep_parts, summaries=None):
    writer = None
    samples_tmp = metrics_tmp = None
    failed = []
    statuses = []
    # the percentiles, worked out from the parts while the rate is written
    side, spread = ThreadPoolExecutor(1), None
    try:
        writer = store.EnsembleWriter(folder / "ensemble.nc", plan, values, meta, years, name,
                                      units=units)
        writer.add_metrics(metric_names, metrics.METRICS)
        writer.add_outcomes(plan.outcomes)
        samples_tmp = store.fresh_temporary(folder / "samples.csv")
        metrics_tmp = store.fresh_temporary(folder / "metrics.csv")
        with open(samples_tmp, "w", newline="") as samples_file, \
                open(metrics_tmp, "w", newline="") as metrics_file:
            samples_out = csv.writer(samples_file, lineterminator="\n")
            samples_out.writerow(["sample"] + plan.factors + plan.meta_names + ["status", "message"])
            metrics_file.write("sample,series,metric,value\n")
            # The rate's chunks are compressed side by side once netCDF has
            # written the rest (store.EnsembleWriter.close), each part's rate
            # read for it a block at a time; a block this process ran is not
            # read before that (its summary holds the rest).
            chunked = store.can_write_chunks(writer)
            spread = _start_percentiles(side, chunked, years, plan, paths, [
                summaries.blocks.get(first, (None,))[0] if summaries is not None else None
                for first, _ in blocks])
            for (first, end), path in zip(blocks, paths):
                known = summaries.blocks.get(first) if summaries is not None and chunked else None
                if known is not None and len(known[0]) == end - first:
                    status, messages, outcome, block_metrics = known
                    part_years = rate = None  # its chunks are written from the part below
                else:
                    _, part_years, rate, status, messages, outcome = store.read_part(path)
                    block_metrics = metrics.compute(part_years, rate, status, plan.series,
                                                    shortfall_from)
                writer.write(first, part_years, rate, status, messages, block_metrics, outcome,
                             with_rate=not chunked)
                statuses.append(np.asarray(status))
                metrics.write_rows(metrics_file, first, block_metrics, metric_names, status)
                metrics.write_outcome_rows(metrics_file, first, outcome, plan.outcomes, status)
                for i in range(end - first):
                    sample = first + i
                    samples_out.writerow([sample] + [repr(float(v)) for v in values[sample]]
                                         + [str(meta[k][sample]) for k in plan.meta_names]
                                         + [int(status[i]), messages[i]])
                    if status[i] != 0:
                        failed.append((sample, messages[i]))
        if spread is None:
            spread = _start_percentiles(side, chunked, years, plan, paths, statuses)
        writer.close(((first, *store.read_part_rate(path))
                      for (first, _), path in zip(blocks, paths)) if chunked else None)
        stats = spread.result() if spread is not None else None
    except BaseException:
        side.shutdown(wait=True)
        if writer is not None:
            writer.abort()
        for tmp in (samples_tmp, metrics_tmp):
            if tmp is not None:
                tmp.unlink(missing_ok=True)
        raise
    side.shutdown()
    os.replace(samples_tmp, folder / "samples.csv")
    os.replace(metrics_tmp, folder / "metrics.csv")
    if stats is None:
        stats = percentiles.compute(folder / "ensemble.nc", parts=paths)
    percentiles.write(folder / "percentiles.csv", name, unit, *stats)
    clear_derived(ensemble)
    store.mark_complete(ensemble, plan)
    if not keep_parts:
        shutil.rmtree(store.parts_dir(ensemble))
    return failed


def _start_percentiles(side, chunked, years, plan, paths, statuses):
    """The percentiles from the parts on the side thread, beside the join's
    own work (numpy's sort and deflate run without the interpreter's lock), once
    every block's status is known; None where they wait for ensemble.nc."""
    if not chunked or any(status is None for status in statuses):
        return None
    status = np.concatenate(statuses) if statuses else np.zeros(0, dtype=np.int32)
    if len(status) != plan.rows:
        return None
    return side.submit(percentiles.compute, None, parts=paths,
                       known=(years, plan.series, status))


def sample_values(ensemble, sample, factor_names):
    """The values of one sample's factors: from samples.csv, or from the plan before a merge."""
    folder = store.results_dir(ensemble)
    path = folder / "samples.csv"
    if path.exists():
        # the draws of the inputs beside them, or none (a table edited since)
        require_complete(ensemble)
        with open(path, newline="") as handle:
            reader = csv.reader(handle)
            header = next(reader)
            missing = [n for n in factor_names if n not in header]
            if missing:
                raise EnsembleError("%s: no column for the factor %r; Uncertainty.csv changed since the run"
                                    % (path, missing[0]))
            for row in reader:
                if row and row[0] == str(sample):
                    return np.array([float(row[header.index(n)]) for n in factor_names])
        raise EnsembleError("%s: no sample %d" % (path, sample))
    loaded = store.load_plan(ensemble)
    if loaded is None:
        raise EnsembleError("%s: missing (run the ensemble first)" % path)
    plan, values, _ = loaded
    if store.inputs_digest(ensemble) != plan.inputs:
        raise EnsembleError("%s: Inputs/ or Uncertainty.csv changed since the samples were drawn; "
                            "run again" % ensemble)
    if plan.factors != list(factor_names):
        raise EnsembleError("%s: the plan's factors differ from Uncertainty.csv" % store.parts_dir(ensemble))
    if not 0 <= sample < plan.rows:
        raise EnsembleError("sample %d: the ensemble has samples 0 to %d" % (sample, plan.rows - 1))
    return values[sample]
