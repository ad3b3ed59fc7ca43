"""Satisficing, regret and spread on a table small enough to work by hand.

cost (to minimise)     shortfall (goal: <= 0.05)
      s1  s2  s3             s1    s2    s3
  A   10  20  30        A  0.00  0.10  0.02
  B   12  15  40        B  0.01  0.00  0.03
  C   11  25  28        C  0.06  0.04  0.00

Best cost per scenario: 10 (A), 15 (B), 28 (C), so the regrets are
A 0 5 2 (max 5, mean 7/3), B 2 0 12 (max 12, mean 14/3), C 1 10 0 (max 10,
mean 11/3). The goal holds in 2, 3 and 2 of 3 scenarios.
"""

import pandas as pd
import pytest

from depletion import discovery

COST = {"A": [10, 20, 30], "B": [12, 15, 40], "C": [11, 25, 28]}
SHORTFALL = {"A": [0.0, 0.10, 0.02], "B": [0.01, 0.0, 0.03], "C": [0.06, 0.04, 0.0]}


def _long():
    rows = [(p, s, COST[p][j], SHORTFALL[p][j], -COST[p][j])
            for p in "ABC" for j, s in enumerate(["s1", "s2", "s3"])]
    return pd.DataFrame(rows, columns=["policy", "scenario", "cost", "shortfall", "profit"])


def _xarray(long):
    xr = pytest.importorskip("xarray")
    return xr.Dataset.from_dataframe(long.set_index(["policy", "scenario"]))


@pytest.mark.parametrize("form", [
    lambda long: long,                                    # policy and scenario columns
    lambda long: long.set_index(["scenario", "policy"]),  # index levels, in either order
    _xarray,                                              # an xarray Dataset
])
def test_hand_computed_table(form):
    outcomes = form(_long())
    rb = discovery.robustness(outcomes, goal="shortfall <= 0.05", objectives={"cost": "min"})
    assert rb.ranking == ["B", "A", "C"]
    t = rb.table
    assert t["satisficing"].to_dict() == pytest.approx({"A": 2 / 3, "B": 1.0, "C": 2 / 3})
    assert t["cost max regret"].to_dict() == {"A": 5, "B": 12, "C": 10}
    assert t["cost mean regret"].to_dict() == pytest.approx({"A": 7 / 3, "B": 14 / 3,
                                                             "C": 11 / 3})
    assert t["rank"].to_dict() == {"B": 1, "A": 2, "C": 3}
    assert rb.regret["cost"].loc["s3"].to_dict() == {"A": 2, "B": 12, "C": 0}
    assert rb.meets.loc["s1"].to_dict() == {"A": True, "B": True, "C": False}
    assert rb.spread.loc["A", ("cost", "p50")] == 20
    assert rb.spread.loc["A", ("cost", "p5")] == pytest.approx(11.0)  # 10 + 0.1 * (20 - 10)
    assert rb.spread.loc["C", ("shortfall", "mean")] == pytest.approx(0.1 / 3)


def test_goal_forms_and_directions():
    long = _long()
    by_threshold = discovery.satisficing(long, {"shortfall": ("<=", 0.05)})
    by_function = discovery.satisficing(long, lambda t: t["shortfall"] <= 0.05)
    by_text = discovery.satisficing(long, "shortfall <= 0.05")
    for share in (by_function, by_text):
        pd.testing.assert_series_equal(by_threshold, share)
    both = discovery.satisficing(long, {"shortfall": ("<=", 0.05), "cost": ("<", 30)})
    assert both.to_dict() == pytest.approx({"A": 1 / 3, "B": 2 / 3, "C": 2 / 3})
    pd.testing.assert_frame_equal(discovery.regret(long, "cost", "min"),
                                  discovery.regret(long, "profit", "max"))
    # minimax regret alone ranks A (5), C (10), B (12); equal keys share a rank
    assert discovery.robustness(long, objectives={"cost": "min"}).ranking == ["A", "C", "B"]
    tie = discovery.robustness(long, goal="shortfall <= 0.05",
                               rank_by=[("satisficing", False)]).table["rank"]
    assert tie.to_dict() == {"B": 1, "A": 2, "C": 2}


@pytest.mark.parametrize("change, call, message", [
    (lambda t: t.iloc[:-1], "table", "policy 'C' was not run on the same scenarios as policy 'A'"),
    (lambda t: pd.concat([t, t.iloc[:1]]), "table", "policy 'A' has scenario 's1' twice"),
    (lambda t: t.drop(columns="scenario"), "table", "no 'policy' and 'scenario'"),
    (None, "goal unknown", "the goal 'shortfal <= 0.05' names no outcome"),
    (None, "goal dict", "the goal for 'shortfall' must be \\(operator, number\\)"),
    (None, "regret unknown", "no outcome 'price'"),
    (None, "direction", "the direction of 'cost' must be 'min' or 'max'"),
    (None, "nothing", "a goal, objectives or both"),
    (lambda t: t.assign(cost=t["cost"].where(t["policy"] != "B")), "regret",
     "outcome 'cost' is missing for policy 'B' in scenario 's1'"),
])
def test_bad_outcomes(change, call, message):
    long = _long() if change is None else change(_long())
    calls = {
        "table": lambda: discovery.robustness(long, objectives={"cost": "min"}),
        "goal unknown": lambda: discovery.satisficing(long, "shortfal <= 0.05"),
        "goal dict": lambda: discovery.satisficing(long, {"shortfall": ("about", 0.05)}),
        "regret unknown": lambda: discovery.regret(long, "price", "min"),
        "direction": lambda: discovery.regret(long, "cost", "lowest"),
        "nothing": lambda: discovery.robustness(long),
        "regret": lambda: discovery.regret(long, "cost", "min"),
    }
    with pytest.raises(discovery.DiscoveryError, match=message):
        calls[call]()
