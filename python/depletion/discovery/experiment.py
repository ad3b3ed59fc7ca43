"""Scenario discovery and robustness on an ensemble that has run.

    from depletion import discovery
    d = discovery.discover("run/ensemble", "Oil.peak_year < 2030")
    d.limits                      # the chosen box, with quasi-p-values
    rb = discovery.compare("run/ensemble",
                           goal="World.shortfall_year is None or World.shortfall_year >= 2050",
                           objectives={"World.cumulative_2100": "max"})
    rb.table

The factor values are those of samples.csv, the outcomes those of
metrics.csv (SERIES.METRIC, the outcomes computed in Python by their name);
conditions and goals are read by conditions.py. Only the samples that ran
count: a failed sample has no outcomes. `report.py` writes the tables and
charts of both into Results/.
"""

import dataclasses
import os

import numpy as np
import pandas as pd

from . import conditions
from ._data import DiscoveryError
from .prim import prim as run_prim
from .robustness import robustness as run_robustness
from .trees import feature_scores as run_scores
from .trees import tree as run_tree

DEFAULT_MIN_DENSITY = 0.8


def _open(ensemble):
    from ..ensemble import Ensemble, EnsembleError

    if isinstance(ensemble, Ensemble):
        return ensemble
    if not isinstance(ensemble, (str, os.PathLike)):
        raise DiscoveryError("an ensemble is an Ensemble or the path of its folder, not %s"
                             % type(ensemble).__name__)
    try:
        return Ensemble(ensemble)
    except EnsembleError as error:
        raise DiscoveryError(str(error)) from None


def _samples_and_metrics(ensemble):
    """(ensemble, samples.csv, metrics.csv with columns SERIES.METRIC) of an
    ensemble, every sample, its reading errors as DiscoveryError."""
    from ..ensemble import EnsembleError

    ens = _open(ensemble)
    try:
        samples = ens.samples()
        metrics = ens.metrics()
    except EnsembleError as error:
        raise DiscoveryError(str(error)) from None
    metrics.columns = conditions.flat_names(metrics.columns)
    return ens, samples, metrics


def tables(ensemble):
    """(ensemble, samples, outcomes, failed) of an ensemble: samples.csv's
    rows and the outcomes of metrics.csv with columns SERIES.METRIC, both
    indexed by sample over the samples that ran, and how many failed."""
    ens, samples, metrics = _samples_and_metrics(ensemble)
    ran = samples.index[samples["status"] == 0]
    failed = len(samples) - len(ran)
    samples = samples.loc[ran]
    metrics = metrics.reindex(ran)
    if not len(samples):
        raise DiscoveryError("%s: no sample ran" % (ens.results / "samples.csv"))
    return ens, samples, metrics, failed


def _factor_names(ens, samples):
    names = [f.name for f in ens.factors]
    missing = [n for n in names if n not in samples.columns]
    if missing:
        raise DiscoveryError("%s: no column for the factor %r; Uncertainty.csv changed since "
                             "the run" % (ens.results / "samples.csv", missing[0]))
    return names


def _policies(samples):
    if "policy" not in samples.columns:
        return []
    return list(pd.unique(samples["policy"].astype(str)))


@dataclasses.dataclass
class Discovery:
    """Scenario discovery on an ensemble.

    condition: the condition's text (or the function's name); policy: the
      policy whose rows were used (None: all rows). x: the factor values (a
      column `policy` too when several policies were pooled); y: the
      condition per row. prim: the PrimResult, its box `box` selected (the
      largest coverage at min_density); limits: that box's limits with
      quasi-p-values (restricted factors); stability: its Stability under
      bootstrap resamples (None with resamples=0); tree: a TreeResult; scores:
      the feature scores (Series, summing to 1).
    """
    condition: str
    policy: object
    min_density: float
    x: pd.DataFrame
    y: np.ndarray
    prim: object
    box: int
    limits: pd.DataFrame
    stability: object
    tree: object
    scores: pd.Series
    failed: int = 0

    def figures(self):
        """The charts as {file name: (matplotlib Figure, caption)}: the
        trade-off curve, the box's limits (when it restricts a factor), the
        pairwise scatter with the box, the tree and the feature scores."""
        from . import charts

        out = {"tradeoff.png": (charts.tradeoff(self.prim, self.box),
                                "PRIM peeling trajectory: density against coverage, box %d "
                                "ringed" % self.box)}
        if len(self.limits):
            out["box.png"] = (charts.box_limits(self.prim, self.box),
                              "the limits of box %d against the range of each factor" % self.box)
        out["pairs.png"] = (charts.pairs_scatter(self.prim, self.box),
                            "samples meeting the condition (red) and the others, box %d drawn"
                            % self.box)
        out["tree.png"] = (charts.tree(self.tree), "classification tree of the condition")
        out["feature_scores.png"] = (charts.feature_scores(self.scores),
                                     "feature scores (extra trees) of the condition")
        return out

    def summary(self):
        t = self.prim.peeling_trajectory.loc[self.box]
        restricted = list(self.limits.index)
        left = (" (%d samples failed and are left out)" % self.failed) if self.failed else ""
        return ("%s: true in %d of %d samples%s%s. Box %d (the largest coverage at density >= %g): "
                "coverage %.3f, density %.3f, mass %.3f, %d factors restricted (%s)."
                % (self.condition, int(self.y.sum()), len(self.y),
                   "" if self.policy is None else " of policy %s" % self.policy, left,
                   self.box, self.min_density, t["coverage"], t["density"], t["mass"],
                   int(t["res_dim"]), ", ".join(restricted) or "none"))


def discover(ensemble, condition, policy=None, min_density=DEFAULT_MIN_DENSITY, max_res_dim=None,
             peel_alpha=0.05, paste_alpha=0.05, mass_min=0.05, resamples=20, tree_depth=3,
             seed=0):
    """Scenario discovery of `condition` on an ensemble (an Ensemble or its
    folder): where in factor space does the condition hold?

    condition: an expression over the outcomes ("Oil.peak_year < 2030",
      conditions.py) or a function of one sample's outcomes (a pandas Series
      indexed by SERIES.METRIC, NaN where missing) giving True or False.
    policy: with policies, the policy whose worlds are searched; None pools
      every policy's rows with `policy` as one more (categorical) factor.
    min_density, max_res_dim: the box chosen on the peeling trajectory, the
      one of largest coverage among those at least that dense (and
      restricting at most max_res_dim factors).
    peel_alpha, paste_alpha, mass_min: PRIM's settings (prim.prim).
    resamples: bootstrap resamples of the stability (0: none).
    tree_depth, seed: the classification tree's depth; the seed of the tree,
      the feature scores and the resamples.
    Returns a Discovery; bad input raises DiscoveryError."""
    ens, samples, outcomes, failed = tables(ensemble)
    names = _factor_names(ens, samples)
    known = _policies(samples)
    if policy is not None:
        if not known:
            raise DiscoveryError("the ensemble was run without policies; leave out the policy")
        if str(policy) not in known:
            raise DiscoveryError("no policy %r (the policies are %s)"
                                 % (policy, ", ".join(known)))
        keep = samples["policy"].astype(str) == str(policy)
        samples, outcomes = samples[keep], outcomes[keep.to_numpy()]
    x = samples[names].reset_index(drop=True).astype(np.float64)
    if policy is None and len(known) > 1:
        x["policy"] = pd.Categorical(samples["policy"].astype(str).to_numpy(), categories=known)
    y = conditions.evaluate(condition, outcomes)
    text = condition if isinstance(condition, str) else getattr(condition, "__name__", "condition")
    hits = int(y.sum())
    if hits == 0 or hits == len(y):
        raise DiscoveryError("the condition %r holds in %s of the %d samples that ran: there is "
                             "no region to find" % (text, "none" if hits == 0 else "all", len(y)))
    if isinstance(resamples, bool) or not isinstance(resamples, (int, np.integer)) or resamples < 0:
        raise DiscoveryError("resamples must be a whole number of 0 or more, not %r"
                             % (resamples,))
    result = run_prim(x, y, peel_alpha=peel_alpha, paste_alpha=paste_alpha, mass_min=mass_min)
    try:
        box = result.choose(float(min_density), max_res_dim)
    except (TypeError, ValueError) as error:
        raise DiscoveryError(str(error)) from None
    result.select(box)
    stability = result.stability(box, resamples=resamples, seed=seed) if resamples else None
    return Discovery(text, policy, float(min_density), x, y, result, box, result.limits(box),
                     stability, run_tree(x, y, max_depth=tree_depth, seed=seed),
                     run_scores(x, y, seed=seed), failed)


def outcome_table(ensemble):
    """The outcomes of a policy experiment: (ensemble, DataFrame indexed by
    (policy, scenario), columns SERIES.METRIC, dropped scenarios). A world in
    which some policy's run failed is left out for every policy (the policies
    are compared on the same worlds)."""
    ens, samples, metrics = _samples_and_metrics(ensemble)
    if "policy" not in samples.columns or "scenario" not in samples.columns:
        raise DiscoveryError("%s: the ensemble was run without policies (run it with "
                             "--policies POLICIES.csv, or Ensemble.run(policies=...))"
                             % (ens.results / "samples.csv"))
    failed = samples.loc[samples["status"] != 0, "scenario"].unique()
    keep = ~samples["scenario"].isin(failed)
    samples = samples[keep]
    table = metrics.reindex(samples.index)
    table.index = pd.MultiIndex.from_arrays([samples["policy"].astype(str).to_numpy(),
                                             samples["scenario"].to_numpy()],
                                            names=["policy", "scenario"])
    if not len(table):
        raise DiscoveryError("%s: every world has a policy whose run failed"
                             % (ens.results / "samples.csv"))
    return ens, table, sorted(int(s) for s in failed)


@dataclasses.dataclass
class Comparison:
    """Policies compared across the worlds of an ensemble: `robustness` (the
    Robustness of robustness.py), the `goal` text, the `objectives`
    {SERIES.METRIC: min or max}, the outcomes `table` ((policy, scenario)
    rows) and the worlds `dropped` because some policy's run failed there."""
    robustness: object
    goal: object
    objectives: dict
    table: pd.DataFrame
    dropped: list

    @property
    def ranking(self):
        return self.robustness.ranking

    def figure(self):
        """The chart ranking the policies (a matplotlib Figure)."""
        from . import charts

        return charts.policy_comparison(self.robustness)

    def summary(self):
        rb = self.robustness
        n = len(self.table.index.get_level_values("scenario").unique())
        parts = ["%d policies on the same %d worlds" % (len(rb.ranking), n)]
        if self.dropped:
            parts.append("%d worlds left out (a policy's run failed there)" % len(self.dropped))
        if self.goal is not None:
            parts.append("goal: %s" % self.goal)
        for name, direction in self.objectives.items():
            parts.append("regret on %s (%s)" % (name, "higher is better" if direction == "max"
                                                 else "lower is better"))
        return "; ".join(parts) + ". Most robust first: " + ", ".join(rb.ranking) + "."


def _objective_name(name, known):
    if name in known:
        return name
    if "Outcome." + name in known:
        return "Outcome." + name
    raise DiscoveryError("the objective %r names no outcome (the outcomes are %s)"
                         % (name, conditions._listing(known)))


def compare(ensemble, goal=None, objectives=None, percentiles=(5, 50, 95)):
    """Robustness of the policies of an ensemble run with policies.

    goal: an expression over the outcomes (conditions.py), or a function of
      one row of outcomes giving True or False: the share of worlds meeting it
      per policy (satisficing). objectives: {SERIES.METRIC: "min" or "max"}:
      the regret of each policy against the best policy of each world. At
      least one of the two. Returns a Comparison; bad input raises
      DiscoveryError."""
    if goal is None and not objectives:
        raise DiscoveryError("say what makes a policy robust: a goal, objectives or both")
    ens, table, dropped = outcome_table(ensemble)
    known = list(table.columns)
    chosen = {}
    for name, direction in dict(objectives or {}).items():
        chosen[_objective_name(name, known)] = direction
    goal_rows = None
    if goal is not None:
        met = conditions.evaluate(goal, table, what="goal")
        goal_rows = pd.Series(met, index=table.index)
    text = goal if goal is None or isinstance(goal, str) else getattr(goal, "__name__", "goal")
    columns = list(dict.fromkeys(
        list(conditions.Condition(goal, known).names if isinstance(goal, str) else [])
        + list(chosen)))
    rb = run_robustness(table[columns] if columns else table,
                        goal=(lambda t: goal_rows) if goal_rows is not None else None,
                        objectives=chosen, percentiles=percentiles)
    return Comparison(rb, text, chosen, table, dropped)
