"""Robustness of policies across scenarios, on a plain table of outcomes.

An experiment runs every policy on the same sampled scenarios (worlds); its
outcomes are a table with one row per (policy, scenario) and one column per
outcome. Across the scenarios this module measures, per policy:

- satisficing: the share of scenarios in which the policy meets a goal
  (Simon's satisficing criterion; Starr's domain criterion);
- regret: in each scenario, how far the policy falls short of the best policy
  in that scenario on one outcome (Savage 1951): value - best for an outcome
  to minimise, best - value for one to maximise; 0 for the best policy. Its
  maximum over the scenarios is the minimax-regret criterion;
- spread: the mean and percentiles of each outcome over the scenarios.

The outcomes can be a DataFrame indexed by (policy, scenario) levels, a
DataFrame with policy and scenario columns, or an xarray Dataset or DataArray
with policy and scenario dimensions.
"""

import dataclasses
import numbers
import operator

import numpy as np
import pandas as pd

from ._data import DiscoveryError

_OPERATORS = {"<": operator.lt, "<=": operator.le, ">": operator.gt, ">=": operator.ge,
              "==": operator.eq, "!=": operator.ne}
_DIRECTIONS = {"min": "min", "minimize": "min", "minimise": "min",
               "max": "max", "maximize": "max", "maximise": "max"}


def outcome_table(outcomes, policy="policy", scenario="scenario"):
    """outcomes as a DataFrame indexed by (policy, scenario), policies in the
    order they first appear, every policy on the same scenarios."""
    if hasattr(outcomes, "to_dataframe") and hasattr(outcomes, "dims"):  # xarray
        missing = [d for d in (policy, scenario) if d not in outcomes.dims]
        if missing:
            raise DiscoveryError("the outcomes have no %s dimension (they have %s)"
                                 % (" or ".join(repr(m) for m in missing),
                                    ", ".join(map(str, outcomes.dims))))
        if not hasattr(outcomes, "data_vars"):  # a DataArray
            outcomes = outcomes.to_dataset(name=outcomes.name or "value")
        outcomes = outcomes.to_dataframe()
    if not isinstance(outcomes, pd.DataFrame):
        raise DiscoveryError("outcomes must be a DataFrame indexed by (policy, scenario) or "
                             "an xarray Dataset, not %s" % type(outcomes).__name__)
    table = outcomes
    names = list(table.index.names)
    if policy not in names or scenario not in names:
        if policy in table.columns and scenario in table.columns:
            table = table.reset_index(drop=table.index.names == [None]) \
                .set_index([policy, scenario])
        else:
            raise DiscoveryError("the outcomes name no %r and %r index levels or columns "
                                 "(one row per policy and scenario)" % (policy, scenario))
    else:
        extra = [n for n in names if n not in (policy, scenario)]
        if extra:
            raise DiscoveryError("the outcomes' index has levels besides %r and %r: %s"
                                 % (policy, scenario, ", ".join(map(str, extra))))
        table = table.reorder_levels([policy, scenario])
    table.index = table.index.set_names(["policy", "scenario"])
    if table.shape[0] == 0:
        raise DiscoveryError("the outcomes have no rows")
    if table.shape[1] == 0:
        raise DiscoveryError("the outcomes have no outcome columns")
    if table.index.duplicated().any():
        p, s = table.index[table.index.duplicated()][0]
        raise DiscoveryError("policy %r has scenario %r twice" % (p, s))
    policies = list(pd.unique(table.index.get_level_values("policy")))
    scenarios = {p: set(table.loc[p].index) for p in policies}
    first = scenarios[policies[0]]
    for p in policies[1:]:
        if scenarios[p] != first:
            lacks = sorted(map(str, first - scenarios[p]))
            more = sorted(map(str, scenarios[p] - first))
            raise DiscoveryError("policy %r was not run on the same scenarios as policy %r "
                                 "(%s): policies are compared on the same worlds"
                                 % (p, policies[0], "lacks " + ", ".join(lacks[:5])
                                    if lacks else "has also " + ", ".join(more[:5])))
    return table


def _policies(table):
    return list(pd.unique(table.index.get_level_values("policy")))


def _numeric(table, outcome):
    if outcome not in table.columns:
        raise DiscoveryError("no outcome %r (the outcomes are %s)"
                             % (outcome, ", ".join(map(str, table.columns))))
    column = table[outcome]
    if not pd.api.types.is_numeric_dtype(column.dtype) or \
            pd.api.types.is_bool_dtype(column.dtype):
        raise DiscoveryError("outcome %r is not numeric" % outcome)
    return column.astype(np.float64)


def _meets(table, goal):
    """Boolean Series over the rows of table: does the row meet goal?"""
    if callable(goal):
        met = goal(table)
    elif isinstance(goal, str):
        try:
            met = table.eval(goal)
        except (NameError, KeyError) as unknown:
            raise DiscoveryError("the goal %r names no outcome: %s (the outcomes are %s)"
                                 % (goal, unknown, ", ".join(map(str, table.columns)))) \
                from None
        except SyntaxError as bad:
            raise DiscoveryError("the goal %r is not an expression: %s" % (goal, bad.msg)) \
                from None
    elif isinstance(goal, dict):
        if not goal:
            raise DiscoveryError("the goal names no outcome")
        met = pd.Series(True, index=table.index)
        for outcome, rule in goal.items():
            if not (isinstance(rule, tuple) and len(rule) == 2 and rule[0] in _OPERATORS and
                    isinstance(rule[1], numbers.Real)):
                raise DiscoveryError("the goal for %r must be (operator, number) with an "
                                     "operator of %s, not %r"
                                     % (outcome, " ".join(_OPERATORS), rule))
            met &= _OPERATORS[rule[0]](_numeric(table, outcome), rule[1])
    else:
        raise DiscoveryError("a goal is a function of the outcomes, an expression such as "
                             "'shortfall <= 0.05' or {outcome: (operator, number)}, not %s"
                             % type(goal).__name__)
    met = pd.Series(np.asarray(met), index=table.index) if not isinstance(met, pd.Series) \
        else met
    if len(met) != len(table) or not pd.api.types.is_bool_dtype(met.dtype):
        raise DiscoveryError("the goal must give one true/false per (policy, scenario) row")
    return met.reindex(table.index)


def satisficing(outcomes, goal, policy="policy", scenario="scenario"):
    """Per policy, the share of scenarios in which it meets goal: a Series
    indexed by policy. goal is a function of the outcome table (rows
    (policy, scenario)) giving a boolean per row, an expression over the
    outcome names ("shortfall <= 0.05 and peak_year > 2030", read by
    DataFrame.eval) or {outcome: (operator, number)}, all of which must hold."""
    table = outcome_table(outcomes, policy, scenario)
    met = _meets(table, goal)
    share = met.groupby(level="policy", sort=False).mean()
    return share.reindex(_policies(table)).rename("satisficing")


def _direction(direction, outcome):
    if direction not in _DIRECTIONS:
        raise DiscoveryError("the direction of %r must be 'min' or 'max', not %r"
                             % (outcome, direction))
    return _DIRECTIONS[direction]


def regret(outcomes, outcome, direction, policy="policy", scenario="scenario"):
    """The regret of each policy in each scenario on outcome, to be minimised
    (direction "min") or maximised ("max"): a DataFrame indexed by scenario
    with a column per policy, 0 for the best policy of a scenario."""
    table = outcome_table(outcomes, policy, scenario)
    return _regret(table, outcome, _direction(direction, outcome))


def _regret(table, outcome, direction):
    values = _numeric(table, outcome)
    if values.isna().any():
        p, s = values.index[values.isna()][0]
        raise DiscoveryError("outcome %r is missing for policy %r in scenario %r"
                             % (outcome, p, s))
    wide = values.unstack("policy")[_policies(table)]
    if direction == "min":
        return wide.sub(wide.min(axis=1), axis=0)
    return (-wide).add(wide.max(axis=1), axis=0)


def spread(outcomes, percentiles=(5, 50, 95), columns=None, policy="policy",
           scenario="scenario"):
    """Per policy, the mean and the percentiles of each numeric outcome (or of
    the outcomes named in columns) over the scenarios: a DataFrame indexed by
    policy with columns (outcome, statistic), statistics "mean", "p5", ...
    Missing values are left out."""
    table = outcome_table(outcomes, policy, scenario)
    return _spread(table, percentiles, columns)


def _spread(table, percentiles, columns):
    percentiles = list(percentiles)
    for p in percentiles:
        if isinstance(p, bool) or not isinstance(p, numbers.Real) or not 0 <= p <= 100:
            raise DiscoveryError("a percentile must be a number from 0 to 100, not %r" % (p,))
    if columns is None:
        columns = [c for c in table.columns if pd.api.types.is_numeric_dtype(table[c].dtype)
                   and not pd.api.types.is_bool_dtype(table[c].dtype)]
    parts = {}
    grouped = {c: _numeric(table, c).groupby(level="policy", sort=False) for c in columns}
    for c in columns:
        parts[(c, "mean")] = grouped[c].mean()
        for p in percentiles:
            parts[(c, "p%g" % p)] = grouped[c].quantile(p / 100.0)
    out = pd.DataFrame(parts).reindex(_policies(table))
    out.columns = pd.MultiIndex.from_tuples(out.columns, names=["outcome", "statistic"])
    out.index.name = "policy"
    return out


@dataclasses.dataclass
class Robustness:
    """Policies compared across the same scenarios.

    table: per policy (sorted by rank): satisficing (the share of scenarios
      meeting the goal; only with a goal), and per objective outcome O the
      columns "O max regret" and "O mean regret"; then rank (1 = the most
      robust; equal keys share a rank).
    regret: {outcome: DataFrame scenario x policy of regrets}.
    meets: DataFrame scenario x policy, True where the goal is met (None
      without a goal).
    spread: the spread() table.
    ranking: the policies from the most robust.
    rank_by: the [(column, ascending), ...] the ranking sorted on.
    """
    table: pd.DataFrame
    regret: dict
    meets: object
    spread: pd.DataFrame
    ranking: list
    rank_by: list


def robustness(outcomes, goal=None, objectives=None, percentiles=(5, 50, 95), rank_by=None,
               policy="policy", scenario="scenario"):
    """Compare the policies of outcomes across the scenarios; a Robustness.

    goal: as for satisficing() (optional). objectives: {outcome: "min" or
    "max"}, the outcomes whose regret is measured (optional; at least a goal
    or one objective). rank_by: [(column of the table, ascending), ...]; by
    default the share meeting the goal, highest first, then the max regret of
    each objective in the order given, lowest first."""
    table = outcome_table(outcomes, policy, scenario)
    objectives = dict(objectives or {})
    if goal is None and not objectives:
        raise DiscoveryError("say what makes a policy robust: a goal, objectives or both")
    policies = _policies(table)
    result = pd.DataFrame(index=pd.Index(policies, name="policy"))
    keys = []
    meets = None
    if goal is not None:
        met = _meets(table, goal)
        meets = met.unstack("policy")[policies]
        result["satisficing"] = meets.mean(axis=0)
        keys.append(("satisficing", False))
    regrets = {}
    for outcome, direction in objectives.items():
        r = _regret(table, outcome, _direction(direction, outcome))
        regrets[outcome] = r
        result["%s max regret" % outcome] = r.max(axis=0)
        result["%s mean regret" % outcome] = r.mean(axis=0)
        keys.append(("%s max regret" % outcome, True))
    if rank_by is not None:
        keys = [tuple(k) for k in rank_by]
        for column, ascending in keys:
            if column not in result.columns:
                raise DiscoveryError("cannot rank by %r: the table has %s"
                                     % (column, ", ".join(result.columns)))
            if not isinstance(ascending, bool):
                raise DiscoveryError("rank_by wants (column, ascending) with ascending "
                                     "True or False, not %r" % (ascending,))
    ordered = result.sort_values([k for k, _ in keys], ascending=[a for _, a in keys],
                                 kind="stable")
    ranks, last, rank = [], None, 0
    for position, (_, row) in enumerate(ordered.iterrows(), start=1):
        key = tuple(row[k] for k, _ in keys)
        if key != last:
            rank, last = position, key
        ranks.append(rank)
    ordered["rank"] = ranks
    return Robustness(ordered, regrets, meets, _spread(table, percentiles, None),
                      list(ordered.index), keys)
