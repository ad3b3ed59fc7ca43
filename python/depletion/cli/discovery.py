"""The options of `depletion-ensemble discover` and `depletion-ensemble
robustness` (the work is in depletion.discovery.report, imported only when
one of them runs, so the other commands start without it)."""

def add_parsers(sub):
    d = sub.add_parser("discover", help="scenario discovery: where in factor space a condition "
                                        "on the outcomes holds (PRIM, a tree, feature scores)")
    d.add_argument("ensemble")
    d.add_argument("--condition", required=True,
                   help='an expression over the outcomes, e.g. "Oil.peak_year < 2030"')
    d.add_argument("--policy", default=None, help="search the worlds of this policy only")
    d.add_argument("--min-density", type=float, default=None,
                   help="the box: the largest coverage at this density (default 0.8, "
                   "depletion.discovery.experiment.DEFAULT_MIN_DENSITY)")
    d.add_argument("--max-dims", type=int, default=None,
                   help="the box restricts at most this many factors")
    d.add_argument("--peel-alpha", type=float, default=0.05,
                   help="share of a box's samples one peel cuts off (default 0.05)")
    d.add_argument("--mass-min", type=float, default=0.05,
                   help="the smallest share of all samples a box holds (default 0.05)")
    d.add_argument("--resamples", type=int, default=20,
                   help="bootstrap resamples of the box's stability (default 20; 0: none)")
    d.add_argument("--tree-depth", type=int, default=3,
                   help="depth of the classification tree (default 3)")
    d.add_argument("--seed", type=int, default=0,
                   help="seed of the tree, the feature scores and the resamples (default 0)")
    r = sub.add_parser("robustness", help="compare the policies of an ensemble across its worlds")
    r.add_argument("ensemble")
    r.add_argument("--goal", default=None, help="an expression over the outcomes, e.g. "
                   '"World.shortfall_year is None or World.shortfall_year >= 2050"')
    r.add_argument("--objective", action="append", default=[], metavar="OUTCOME:min|max",
                   help="regret on this outcome, lower (min) or higher (max) is better")


def run_command(args):
    from ..discovery import report

    return report.run_command(args)
