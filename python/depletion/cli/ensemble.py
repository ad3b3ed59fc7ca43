"""depletion-ensemble: the command line of uncertainty ensembles (docs/ensembles.md)."""

import argparse
import sys
import time
from pathlib import Path

from .. import runs as depletion_api
from ..ensemble import Ensemble, designs, metrics, store
from ..ensemble import runner as ensemble
from ..ensemble.factors import UncertaintyError
from ..units import udunits
from . import discovery as discovery_options
from . import ignores_late_interrupts, interrupts_raise
from ._streams import drop_text_of_closed_pipes

USAGE = """\
depletion-ensemble run ENSEMBLE [--samples N] [--design DESIGN] [--seed S] [--threads J] [--unit U] [--policies P.csv]
depletion-ensemble run ENSEMBLE --scheduler dask[:ADDRESS] [--threads J] ...
depletion-ensemble run ENSEMBLE --design saltelli --samples N [--replicates R] [--second-order] | --design morris --trajectories R [--levels P]
depletion-ensemble analyze ENSEMBLE [--metric M ...] [--series S ...]
depletion-ensemble materialize ENSEMBLE SAMPLE DEST
depletion-ensemble plot ENSEMBLE
depletion-ensemble slurm ENSEMBLE --tasks K [--samples N] [--design DESIGN] [--seed S] [SBATCH-OPTION...]
depletion-ensemble merge ENSEMBLE [--unit U]
depletion-ensemble calibrate ENSEMBLE --tolerance T [--history FOLDER] [--from YEAR] [--to YEAR]
depletion-ensemble discover ENSEMBLE --condition EXPR [--policy P] [--min-density D] [--max-dims R] [--resamples K]
depletion-ensemble robustness ENSEMBLE [--goal EXPR] [--objective OUTCOME:min|max ...]
"""

DEFAULT_SAMPLES = 1000
DEFAULT_SEED = 1
# A seed is stored in ensemble.nc as a 64-bit signed integer.
MAX_SEED = 2**63 - 1


def _say(text):
    sys.stderr.write("ensemble: %s\n" % text)


class _Parser(argparse.ArgumentParser):
    """Bad options get one line naming the option, and exit status 2."""

    def error(self, message):
        _say("%s (depletion-ensemble COMMAND --help lists the options)" % message)
        sys.exit(2)


def _sampling_options(parser):
    parser.add_argument("--samples", type=int, default=DEFAULT_SAMPLES,
                        help="number of samples (default %d)" % DEFAULT_SAMPLES)
    parser.add_argument("--design", default="lhs", help="one of: " + ", ".join(designs.DESIGNS))
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED, help="seed of the design (default 1)")
    parser.add_argument("--block", type=int, default=ensemble.DEFAULT_BLOCK, help=argparse.SUPPRESS)
    parser.add_argument("--policies", default=None, metavar="POLICIES.csv",
                        help="run every policy of this table on the same samples")
    add_design_options(parser)


def _output_options(parser):
    parser.add_argument("--unit", default="EJ/yr",
                        help="unit of the series: the Unit column of percentiles.csv, and in "
                             "UDUNITS form the units of ensemble.nc (default EJ/yr)")
    parser.add_argument("--shortfall-from", type=int, default=metrics.SHORTFALL_FROM,
                        help="first year counted by the shortfall metric (default %d)" % metrics.SHORTFALL_FROM)
    parser.add_argument("--keep-parts", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--no-charts", dest="charts", action="store_false",
                        help="leave the charts out (draw them later with `plot`)")


def parser():
    top = _Parser(prog="depletion-ensemble", usage=USAGE,
                                  description="Uncertainty ensembles of depletion runs.")
    sub = top.add_subparsers(dest="command", metavar="COMMAND")
    run = sub.add_parser("run", help="draw the samples, run them here, write Results/")
    run.add_argument("ensemble")
    _sampling_options(run)
    run.add_argument("--threads", type=int, default=0, help="threads (default 0: every core)")
    run.add_argument("--scheduler", default="local",
                     help="local (default), dask (J worker processes here) or dask:ADDRESS (the workers "
                          "of a Dask scheduler; Results/ on a file system they share)")
    _output_options(run)
    mat = sub.add_parser("materialize", help="write the run folder of one sample")
    mat.add_argument("ensemble")
    mat.add_argument("sample", type=int)
    mat.add_argument("dest")
    plot = sub.add_parser("plot", help="draw the charts of Results/")
    plot.add_argument("ensemble")
    slurm = sub.add_parser("slurm", help="submit the samples as a Slurm job array")
    slurm.add_argument("ensemble")
    slurm.add_argument("--tasks", type=int, required=True)
    _sampling_options(slurm)
    add_analyze_parser(sub)
    merge = sub.add_parser("merge", help="join the parts of a Slurm run into Results/")
    merge.add_argument("ensemble")
    _output_options(merge)
    cal = sub.add_parser("calibrate", help="keep the samples whose world hindcast is within T%% "
                                           "(Results/Calibrated/)")
    cal.add_argument("ensemble")
    cal.add_argument("--tolerance", type=float, required=True,
                     help="largest mean absolute percentage error of the world's 5-year means, in %%")
    cal.add_argument("--history", default=None, help="folder of the records (default data/history)")
    cal.add_argument("--from", dest="first", type=int, default=None,
                     help="first compared year (default 1950)")
    cal.add_argument("--to", dest="last", type=int, default=None,
                     help="last compared year (default: the last recorded one)")
    discovery_options.add_parsers(sub)
    task = sub.add_parser("task", help=argparse.SUPPRESS)
    task.add_argument("ensemble")
    task.add_argument("--task", type=int, required=True)
    task.add_argument("--tasks", type=int, required=True)
    task.add_argument("--threads", type=int, default=None)
    return top


@ignores_late_interrupts
def main(argv=None):
    interrupts_raise()
    drop_text_of_closed_pipes()
    argv = list(sys.argv[1:] if argv is None else argv)
    extra = []
    # After "--" the slurm command takes sbatch options; for every other
    # command "--" ends the options as usual (run -- -dash is the folder -dash).
    if "--" in argv and argv[:1] == ["slurm"]:
        cut = argv.index("--")
        argv, extra = argv[:cut], argv[cut + 1:]
    top = parser()
    args, unknown = top.parse_known_args(argv)
    if args.command is None:
        top.print_usage(sys.stderr)
        return 2
    if unknown and args.command != "slurm":
        top.error("unrecognized arguments: " + " ".join(unknown))
    if args.command != "slurm" and extra:
        top.error("unrecognized arguments: " + " ".join(extra))
    try:
        if args.command == "run":
            return cmd_run(args)
        if args.command == "materialize":
            return cmd_materialize(args)
        if args.command == "plot":
            return cmd_plot(args)
        if args.command == "slurm":
            return cmd_slurm(args, unknown + extra)
        if args.command == "merge":
            return cmd_merge(args)
        if args.command == "analyze":
            return cmd_analyze(args)
        if args.command == "task":
            return cmd_task(args)
        if args.command == "calibrate":
            return cmd_calibrate(args)
        if args.command in ("discover", "robustness"):
            return discovery_options.run_command(args)
    except (ensemble.EnsembleError, UncertaintyError) as error:
        for line in str(error).splitlines():
            _say(line)
        return 2
    except store.StoreWriteError as error:
        _say(str(error))
        return 1
    except KeyboardInterrupt:
        _say("interrupted; the complete parts are kept, run again to go on")
        return 130
    return 2


def add_design_options(parser):
    parser.add_argument("--trajectories", type=int, default=None,
                        help="Morris trajectories R (with --design morris): R (k + 1) runs")
    parser.add_argument("--levels", type=int, default=None,
                        help="levels P of the Morris grid, even (default %d)" % designs.MORRIS_LEVELS)
    parser.add_argument("--replicates", type=int, default=None,
                        help="independent replicates R of the Saltelli design (default %d): "
                             "R N (k + 2) runs" % designs.SALTELLI_REPLICATES)
    parser.add_argument("--second-order", action="store_true",
                        help="with --design saltelli: also the BA blocks of the second-order "
                             "indices S2, R N (2k + 2) runs")


def design_size(args):
    """(samples, options) that designs.make gets for the chosen design:
    saltelli takes --samples as N, the rows of each block, --replicates R and
    --second-order (R N (k + 2) runs, R N (2k + 2) with second-order blocks);
    morris takes --trajectories and --levels."""
    if args.design != designs.SALTELLI and (args.replicates is not None or args.second_order):
        raise ensemble.EnsembleError("--replicates and --second-order go with --design saltelli only")
    if args.design == designs.MORRIS:
        if args.trajectories is None:
            raise ensemble.EnsembleError("--design morris needs --trajectories R")
        if args.trajectories < 1:
            raise ensemble.EnsembleError("--trajectories must be at least 1")
        return args.trajectories, {
            "levels": designs.MORRIS_LEVELS if args.levels is None else args.levels}
    if args.trajectories is not None or args.levels is not None:
        raise ensemble.EnsembleError("--trajectories and --levels go with --design morris only")
    if args.design == designs.SALTELLI:
        replicates = designs.SALTELLI_REPLICATES if args.replicates is None else args.replicates
        if replicates < 1:
            raise ensemble.EnsembleError("--replicates must be at least 1 (2 or more for intervals)")
        return args.samples, {"replicates": replicates, "second_order": args.second_order}
    return args.samples, {}


def add_analyze_parser(sub):
    analyze_parser = sub.add_parser(
        "analyze", help="sensitivity indices of a saltelli or morris ensemble")
    analyze_parser.add_argument("ensemble")
    analyze_parser.add_argument("--metric", nargs="+", action="extend", default=None,
                                help="analyse only these metrics (names of metrics.csv)")
    analyze_parser.add_argument("--series", nargs="+", action="extend", default=None,
                                help="analyse only these series (World, a mineral)")


def cmd_analyze(args):
    from ..sensitivity import analysis

    ensemble.require_complete(args.ensemble)
    try:
        with ensemble.locked(args.ensemble):
            status = analysis.analyze(args.ensemble, args.metric, args.series)
    except analysis.AnalysisError as error:
        report("ensemble: %s" % error)
        return 2
    results = Path(args.ensemble) / "Results"
    print("sensitivity indices in %s and %s; charts in %s"
          % (results / "sensitivity.csv", results / "sensitivity_years.csv",
             results / "Plots" / "index.html"))
    return status


def report(message):
    print(message, file=sys.stderr)


def _check_sampling(args):
    if args.samples < 1:
        raise ensemble.EnsembleError("--samples must be at least 1")
    if args.design not in designs.DESIGNS:
        raise ensemble.EnsembleError("--design %s: unknown (one of %s)" % (args.design, ", ".join(designs.DESIGNS)))
    if args.block < 1:
        raise ensemble.EnsembleError("--block must be at least 1")
    if not 0 <= args.seed <= MAX_SEED:
        raise ensemble.EnsembleError("--seed %d: a seed is a whole number from 0 to %d"
                                     % (args.seed, MAX_SEED))


def _plan(args, depletion):
    _check_sampling(args)
    inputs, factors = ensemble.load(args.ensemble, depletion)
    samples, options = design_size(args)
    return inputs, factors, *_draw(args, inputs, factors, samples, options)


def _draw(args, inputs, factors, samples, options):
    chosen = None
    if args.policies is not None:
        from ..ensemble import policies as levers

        try:
            chosen = levers.read(args.policies, inputs, factors, depletion_api)
        except levers.PolicyError as error:
            raise ensemble.EnsembleError(str(error)) from None
    try:
        plan, values, meta = ensemble.make_plan(args.ensemble, inputs, factors, args.design, samples,
                                                args.seed, args.block, options, policies=chosen)
    except UncertaintyError:
        raise
    except ValueError as error:
        raise ensemble.EnsembleError("--design %s: %s" % (args.design, error))
    return plan, values, meta


def _report(failed, total):
    for sample, message in failed[:20]:
        _say("sample %d failed: %s" % (sample, message))
    if len(failed) > 20:
        _say("... %d more (Results/samples.csv lists them all)" % (len(failed) - 20))
    if failed:
        _say("%d of %d samples failed; the others are in the results" % (len(failed), total))
        return 1
    return 0


def _check_unit(args):
    """Refuses a --unit that UDUNITS cannot read before anything runs."""
    try:
        udunits(args.unit)
    except ValueError as error:
        raise ensemble.EnsembleError("--unit: %s" % error)


def cmd_run(args):
    _check_unit(args)
    if not 0 <= args.threads <= depletion_api.MAX_THREADS:
        raise ensemble.EnsembleError("--threads %d: give 0 (one per core) to %d threads"
                                     % (args.threads, depletion_api.MAX_THREADS))
    _check_sampling(args)
    samples, options = design_size(args)
    from ..ensemble import distributed

    address = distributed.parse_scheduler(args.scheduler)
    ens = Ensemble(args.ensemble)
    start = time.monotonic()
    progress = ensemble.Progress(0)
    try:
        ens.run(samples, args.design, args.seed, args.threads, unit=args.unit,
                shortfall_from=args.shortfall_from, block=args.block, options=options,
                charts=args.charts, progress=progress.update, policies=args.policies,
                scheduler=address, keep_parts=args.keep_parts, dataset=False)
    except UncertaintyError:
        raise
    except ValueError as error:
        raise ensemble.EnsembleError("--design %s: %s" % (args.design, error))
    finally:
        progress.finish()
    plan = ens.last_run.plan
    elapsed = time.monotonic() - start
    worlds = ("%d worlds x %d policies, " % (plan.rows // len(plan.policies), len(plan.policies))
              if plan.policies else "")
    print("%d samples (%s%s, seed %d) in %.1f s (%.0f samples/s running); results in %s"
          % (plan.rows, worlds, plan.design, plan.seed, elapsed, progress.rate(), ens.results))
    return _report(ens.last_run.failed, plan.rows)


def cmd_materialize(args):
    dest = Ensemble(args.ensemble).materialize(args.sample, args.dest)
    print("sample %d: %s (run it with `depletion %s`)" % (args.sample, dest / "Inputs", dest))
    return 0


def cmd_plot(args):

    folder = store.results_dir(args.ensemble)
    Ensemble(args.ensemble).plot()
    print("charts in %s" % (folder / "Plots" / "index.html"))
    return 0


def cmd_merge(args):
    _check_unit(args)
    loaded = store.load_plan(args.ensemble)
    if loaded is None and (store.results_dir(args.ensemble) / "ensemble.nc").exists():
        print("%s: already merged" % store.results_dir(args.ensemble))
        return 0
    with ensemble.locked(args.ensemble):
        failed = ensemble.merge(args.ensemble, unit=args.unit, keep_parts=args.keep_parts,
                                shortfall_from=args.shortfall_from)
    if args.charts:
        Ensemble(args.ensemble).plot()
    import netCDF4

    with netCDF4.Dataset(store.results_dir(args.ensemble) / "ensemble.nc") as ds:
        total = len(ds.dimensions["sample"])
    print("merged %d samples into %s" % (total, store.results_dir(args.ensemble)))
    return _report(failed, total)


def cmd_slurm(args, sbatch_options):
    from ..ensemble import slurm

    depletion = depletion_api
    if args.tasks < 1:
        raise ensemble.EnsembleError("--tasks must be at least 1")
    inputs, factors, plan, values, meta = _plan(args, depletion)
    if args.tasks > len(plan.blocks()):
        raise ensemble.EnsembleError("--tasks %d: more tasks than blocks of samples (%d); use fewer tasks"
                                     % (args.tasks, len(plan.blocks())))
    # Planned under the lock; the tasks take it shared while they run, so the
    # submission (which may wait for them: --wait) must not hold it.
    with ensemble.locked(args.ensemble):
        ensemble.prepare(args.ensemble, plan, values, meta)
    return slurm.submit(args.ensemble, plan, args.tasks, sbatch_options)


def cmd_task(args):
    depletion = depletion_api
    loaded = store.load_plan(args.ensemble)
    if loaded is None:
        raise ensemble.EnsembleError("%s: no plan of samples" % store.parts_dir(args.ensemble))
    plan, values, _ = loaded
    inputs, factors = ensemble.load(args.ensemble, depletion)
    if store.inputs_digest(args.ensemble) != plan.inputs or plan.factors != [f.name for f in factors]:
        raise ensemble.EnsembleError("%s: Inputs/ or Uncertainty.csv changed since the samples were drawn"
                                     % args.ensemble)
    if not 0 <= args.task < args.tasks:
        raise ensemble.EnsembleError("--task %d of --tasks %d" % (args.task, args.tasks))
    from ..ensemble import slurm

    threads = args.threads if args.threads is not None else slurm.task_threads()
    blocks = plan.task_blocks(args.task, args.tasks)
    start = time.monotonic()
    with ensemble.locked(args.ensemble, shared=True):
        ran = ensemble.run_blocks(args.ensemble, depletion, inputs, factors, plan, values, blocks,
                                  threads)
    print("task %d of %d: samples %d-%d, %d blocks run (%d already done) on %d threads in %.1f s"
          % (args.task, args.tasks, blocks[0][0], blocks[-1][1] - 1, ran, len(blocks) - ran, threads,
             time.monotonic() - start) if blocks else "task %d: no samples" % args.task)
    return 0


def cmd_calibrate(args):
    from ..history import rejection

    summary = Ensemble(args.ensemble).calibrate(args.tolerance, args.history, args.first, args.last)
    for line in rejection.report(summary):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
