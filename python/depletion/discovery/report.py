"""The files of scenario discovery and of the policy comparison of an
ensemble, and their command lines (`depletion-ensemble discover` and
`depletion-ensemble robustness`).

The command lines' options are in cli/discovery.py. discover writes Results/discovery/ (trajectory.csv, box.csv,
stability.csv, feature_scores.csv, tree_leaves.csv, summary.txt) and the
charts Results/Plots/discovery/*.png; robustness writes
Results/robustness.csv, Results/robustness_spread.csv and
Results/Plots/robustness/policies.png. Each has its own section of
Results/Plots/index.html between its markers, kept beside the charts as
section.html so that a redraw of the other charts puts it back (restore).
"""

import math
import sys
from pathlib import Path

import pandas as pd

from . import experiment
from ._data import DiscoveryError

SECTIONS = {"discovery": ("<!-- discovery -->", "<!-- /discovery -->"),
            "robustness": ("<!-- robustness -->", "<!-- /robustness -->")}
SECTION_FILE = "section.html"


# ------------------------------------------------------------ index.html

def insert_section(index, section, which):
    """Puts `section` into index.html between the markers of `which`,
    replacing the one there."""
    from ..plot.sensitivity import insert_between

    insert_between(index, section, *SECTIONS[which])


def restore_sections(ensemble):
    """After the other charts were redrawn: the discovery and robustness
    sections again."""
    plots = Path(ensemble) / "Results" / "Plots"
    for which in SECTIONS:
        saved = plots / which / SECTION_FILE
        if saved.exists():
            insert_section(plots / "index.html", saved.read_text(), which)


def _section(which, title, summary, tables, figures):
    from ..plot.sensitivity import section_html

    return section_html(*SECTIONS[which], title, summary, tables, figures)


def _save(fig, path):
    fig.savefig(path, dpi=100)


def _fresh(folder, pattern):
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob(pattern):
        old.unlink()


# ------------------------------------------------------------ discovery

def discovery_tables(d):
    """{file name: DataFrame} of a Discovery, as written into Results/discovery/."""
    trajectory = d.prim.peeling_trajectory[["coverage", "density", "res_dim", "mass", "n", "k"]]
    trajectory = trajectory.rename_axis("box").reset_index()
    limits = d.prim.limits(d.box, all_factors=True)
    restricted = set(d.limits.index)
    box = limits.rename_axis("factor").reset_index()
    box.insert(1, "restricted", [f in restricted for f in box["factor"]])
    if "categories" in box.columns:
        box["categories"] = [";".join(map(str, c)) if isinstance(c, tuple) else ""
                             for c in box["categories"]]
    out = {"trajectory.csv": trajectory, "box.csv": box}
    if d.stability is not None:
        out["stability.csv"] = d.stability.table.rename_axis("factor").reset_index()
    out["feature_scores.csv"] = d.scores.rename("score").rename_axis("factor").reset_index()
    out["tree_leaves.csv"] = d.tree.leaves
    return out


def write_discovery(d, ensemble):
    """Writes the tables, charts and index section of a Discovery; returns
    the folder of the tables."""
    results = Path(ensemble) / "Results"
    folder = results / "discovery"
    _fresh(folder, "*.csv")
    names = []
    for name, frame in discovery_tables(d).items():
        frame.to_csv(folder / name, index=False, float_format="%.10g")
        names.append("../discovery/" + name)
    summary = d.summary()
    if d.stability is not None:
        summary += (" Under %d bootstrap resamples the box's samples overlap by %.2f (Jaccard) "
                    "and %.0f%% of the resampled boxes restrict the same factors."
                    % (d.stability.resamples, d.stability.jaccard, 100 * d.stability.same_factors))
    (folder / "summary.txt").write_text(summary + "\n")
    plots = results / "Plots" / "discovery"
    _fresh(plots, "*.png")
    shown = []
    for name, (fig, caption) in d.figures().items():
        _save(fig, plots / name)
        shown.append(("discovery/" + name, caption))
    section = _section("discovery", "Scenario discovery: " + d.condition, summary, names, shown)
    (plots / SECTION_FILE).write_text(section)
    insert_section(results / "Plots" / "index.html", section, "discovery")
    return folder


# ------------------------------------------------------------ robustness

def comparison_tables(c):
    """(robustness.csv, robustness_spread.csv) of a Comparison as DataFrames."""
    table = c.robustness.table.rename_axis("policy").reset_index()
    wide = c.robustness.spread
    outcomes = list(dict.fromkeys(o for o, _ in wide.columns))
    # the statistics leave the missing values out: say how many there were
    missing = c.table.isna().groupby(level="policy", sort=False).mean()
    rows = []
    for policy in wide.index:
        for outcome in outcomes:
            row = {"policy": policy, "outcome": outcome}
            row.update({stat: wide.loc[policy, (o, stat)] for o, stat in wide.columns
                        if o == outcome})
            row["missing"] = missing.loc[policy, outcome]
            rows.append(row)
    return table, pd.DataFrame(rows)


def write_comparison(c, ensemble):
    """Writes robustness.csv, robustness_spread.csv, the chart and the index
    section of a Comparison."""
    results = Path(ensemble) / "Results"
    table, spread = comparison_tables(c)
    table.to_csv(results / "robustness.csv", index=False, float_format="%.10g")
    spread.to_csv(results / "robustness_spread.csv", index=False, float_format="%.10g")
    plots = results / "Plots" / "robustness"
    _fresh(plots, "*.png")
    _save(c.figure(), plots / "policies.png")
    section = _section("robustness", "Policies across the worlds", c.summary(),
                       ["../robustness.csv", "../robustness_spread.csv"],
                       [("robustness/policies.png", "the policies ranked, most robust on top")])
    (plots / SECTION_FILE).write_text(section)
    insert_section(results / "Plots" / "index.html", section, "robustness")


# ------------------------------------------------------------ command line

def _objectives(texts):
    out = {}
    for text in texts:
        name, sep, direction = text.rpartition(":")
        if not sep or not name or direction not in ("min", "max"):
            raise DiscoveryError("--objective %r: write OUTCOME:min or OUTCOME:max" % text)
        out[name] = direction
    return out


def _finite(value, what):
    if not math.isfinite(value):
        raise DiscoveryError("%s must be a number" % what)


def cmd_discover(args):
    if args.min_density is None:
        args.min_density = experiment.DEFAULT_MIN_DENSITY
    _finite(args.min_density, "--min-density")
    for option, value, low in (("--seed", args.seed, 0), ("--tree-depth", args.tree_depth, 1),
                               ("--resamples", args.resamples, 0)):
        if value < low:
            raise DiscoveryError("%s must be at least %d" % (option, low))
    d = experiment.discover(args.ensemble, args.condition, policy=args.policy,
                            min_density=args.min_density, max_res_dim=args.max_dims,
                            peel_alpha=args.peel_alpha, mass_min=args.mass_min,
                            resamples=args.resamples, tree_depth=args.tree_depth,
                            seed=args.seed)
    folder = write_discovery(d, args.ensemble)
    print(d.summary())
    shown = d.limits[[c for c in ("min", "max", "qp_min", "qp_max", "categories")
                      if c in d.limits.columns]]
    with pd.option_context("display.width", 120, "display.max_columns", 10):
        print(shown.to_string(float_format="%.4g"))
    print("tables in %s; charts in %s" % (folder, Path(args.ensemble) / "Results" / "Plots"
                                          / "index.html"))
    return 0


def cmd_robustness(args):
    c = experiment.compare(args.ensemble, goal=args.goal, objectives=_objectives(args.objective))
    write_comparison(c, args.ensemble)
    print(c.summary())
    with pd.option_context("display.width", 120, "display.max_columns", 10):
        print(c.robustness.table.to_string(float_format="%.4g"))
    results = Path(args.ensemble) / "Results"
    print("tables in %s and %s; chart in %s" % (results / "robustness.csv",
                                                results / "robustness_spread.csv",
                                                results / "Plots" / "index.html"))
    return 0


def run_command(args):
    """discover or robustness; DiscoveryError -> one line per problem and 2."""
    try:
        return cmd_discover(args) if args.command == "discover" else cmd_robustness(args)
    except DiscoveryError as error:
        for line in str(error).splitlines():
            sys.stderr.write("ensemble: %s\n" % line)
        return 2
