"""PRIM on synthetic ensembles whose condition is a known box."""

import numpy as np
import pandas as pd
import pytest
from scipy.stats import binom

from conftest import in_box, latin_hypercube
from depletion import discovery


def _check_recovers(result, box, ranges, tolerance=0.03):
    """The densest-enough box restricts exactly the box's factors, on the
    box's sides, within tolerance of each factor's range."""
    i = result.choose(min_density=0.95)
    stats = result.stats(i)
    assert stats["density"] >= 0.95 and stats["coverage"] >= 0.9, stats
    limits = result.limits(i)
    assert set(limits.index) == set(box)
    for factor, (low, high) in box.items():
        span = ranges[factor][1] - ranges[factor][0]
        for side, truth, edge, qp in (("min", low, ranges[factor][0], "qp_min"),
                                      ("max", high, ranges[factor][1], "qp_max")):
            if truth == edge:  # a side the box leaves open stays unrestricted
                assert np.isnan(limits.loc[factor, qp]), (factor, side)
            else:
                assert abs(limits.loc[factor, side] - truth) <= tolerance * span, (factor, side)
                assert limits.loc[factor, qp] < 1e-6, (factor, side)


def test_recovers_the_box_among_noise_factors(known_box):
    x, y, box, ranges = known_box
    result = discovery.prim(x, y)
    t = result.peeling_trajectory
    assert list(t.columns[:3]) == ["coverage", "density", "res_dim"]
    assert t.iloc[0][["coverage", "mass", "res_dim"]].tolist() == [1.0, 1.0, 0]
    _check_recovers(result, box, ranges)


@pytest.mark.parametrize("n, ranges, box, seed", [
    # 2 restricted among 6, one an integer factor (a discrete peel), the box's
    # integer side from above
    (2000, {"a": (0.0, 1.0), "b": (0, 20), "c": (0.0, 1.0), "d": (0.0, 1.0), "e": (0.0, 1.0),
            "f": (0.0, 1.0)},
     {"a": (0.3, 0.8), "b": (0, 12)}, 3),
    # 3 restricted among 10, all on both sides
    (5000, {"p%d" % j: (0.0, 1.0) for j in range(10)},
     {"p2": (0.2, 0.8), "p5": (0.1, 0.7), "p9": (0.25, 0.9)}, 11),
])
def test_recovers_boxes_of_other_shapes(n, ranges, box, seed):
    x = latin_hypercube(n, ranges, seed)
    for factor, (low, high) in ranges.items():
        if isinstance(low, int):
            x[factor] = np.floor(x[factor].clip(upper=high - 1e-9) + 0.5).astype(int)
    y = in_box(x, box)
    _check_recovers(discovery.prim(x, y), box, ranges)


def test_trajectory_counts_match_the_limits(known_box):
    """Every box's n and k are the samples its limits hold."""
    x, y, _, _ = known_box
    result = discovery.prim(x, y)
    for i in range(0, len(result.peeling_trajectory), 5):
        inside = result.inside(i)
        row = result.stats(i)
        assert (row["n"], row["k"]) == (inside.sum(), (inside & y).sum())
        assert row["coverage"] == pytest.approx(row["k"] / y.sum())
        assert row["density"] == pytest.approx(row["k"] / row["n"])


def test_quasi_p_values_are_the_binomial_test_of_each_limit(known_box):
    """Recomputed from the samples with scipy: the chance of at least k cases
    among the box's n samples at the density of the box less that limit."""
    x, y, _, _ = known_box
    result = discovery.prim(x, y)
    i = result.choose(min_density=0.8)
    limits = result.limits(i)
    n, k = result.stats(i)[["n", "k"]]
    for factor, row in limits.iterrows():
        for side, qp in (("min", "qp_min"), ("max", "qp_max")):
            if np.isnan(row[qp]):
                continue
            mask = np.ones(len(x), dtype=bool)
            for other, lim in limits.iterrows():
                if not np.isnan(lim["qp_min"]) and (other, "min") != (factor, side):
                    mask &= x[other].to_numpy() >= lim["min"]
                if not np.isnan(lim["qp_max"]) and (other, "max") != (factor, side):
                    mask &= x[other].to_numpy() <= lim["max"]
            p = y[mask].sum() / mask.sum()
            assert row[qp] == pytest.approx(binom.sf(k - 1, n, p), rel=1e-9, abs=1e-300)


def test_a_weak_limit_has_a_large_quasi_p_value():
    """A box on one factor where the condition holds by chance elsewhere: a
    limit on a noise factor, if PRIM draws one, is not significant."""
    x = latin_hypercube(1500, {"s": (0.0, 1.0), "noise": (0.0, 1.0)}, seed=5)
    rng = np.random.default_rng(5)
    y = (x["s"].to_numpy() > 0.6) & (rng.uniform(size=len(x)) < 0.7)
    result = discovery.prim(x, y)
    last = result.limits(len(result.peeling_trajectory) - 1)
    assert last.loc["s", "qp_min"] < 1e-20
    if "noise" in last.index:
        assert np.nanmin(last.loc["noise", ["qp_min", "qp_max"]]) > 1e-3


def test_categorical_and_boolean_factors():
    ranges = {"f0": (0.0, 1.0), "f1": (0.0, 1.0), "f2": (0.0, 1.0)}
    x = latin_hypercube(3000, ranges, seed=2)
    rng = np.random.default_rng(2)
    x["fuel"] = rng.choice(["coal", "gas", "oil"], size=len(x))
    x["capped"] = rng.uniform(size=len(x)) < 0.5
    y = ((x["fuel"] == "gas") & (x["f0"] > 0.5)).to_numpy()
    result = discovery.prim(x, y)
    i = result.choose(min_density=0.95)
    limits = result.limits(i)
    assert set(limits.index) == {"fuel", "f0"}
    assert limits.loc["fuel", "categories"] == ("gas",)
    assert limits.loc["fuel", "qp_min"] < 1e-6
    assert abs(limits.loc["f0", "min"] - 0.5) < 0.03
    assert limits.loc["f0", "categories"] is None
    full = result.limits(i, all_factors=True)
    assert list(full.index) == ["f0", "f1", "f2", "fuel", "capped"]
    assert full.loc["capped", "categories"] == (False, True)


def test_stability_of_a_real_box_and_repeatability(known_box):
    x, y, box, ranges = known_box
    result = discovery.prim(x, y)
    i = result.choose(min_density=0.95)
    s = result.stability(i, resamples=12, seed=4)
    assert s.resamples == 12
    assert s.jaccard > 0.85 and s.same_factors >= 0.9
    assert (s.table.loc[list(box), "restricted"] >= 0.9).all()
    noise = [f for f in ranges if f not in box]
    assert (s.table.loc[noise, "restricted"] <= 0.2).all()
    span = ranges["demand_growth"][1] - ranges["demand_growth"][0]
    assert abs(s.table.loc["demand_growth", "min_median"] - 0.01) < 0.03 * span
    again = result.stability(i, resamples=12, seed=4)
    pd.testing.assert_frame_equal(s.table, again.table)
    sub = result.stability(i, resamples=6, method="subsample", fraction=0.5, seed=1)
    assert sub.same_factors >= 0.8


def test_choose_and_select(known_box):
    x, y, _, _ = known_box
    result = discovery.prim(x, y)
    t = result.peeling_trajectory
    i = result.choose(min_density=0.9, max_res_dim=3)
    ok = t[(t.density >= 0.9) & (t.res_dim <= 3)]
    assert t.loc[i, "coverage"] == ok.coverage.max()
    assert result.selected == len(t) - 1
    assert result.select(i).selected == i
    assert result.limits().equals(result.limits(i))
    with pytest.raises(discovery.DiscoveryError, match="no box .* density of at least 2"):
        result.choose(min_density=2)
    with pytest.raises(discovery.DiscoveryError, match="not on the peeling trajectory"):
        result.limits(len(t))


def test_awkward_factors_are_kept():
    """A factor named "scenario" (a name the workbench would drop), a constant
    factor, a single category and a non-string column name all stay in the
    tables; none of them is restricted."""
    x = latin_hypercube(1000, {"a": (0.0, 1.0), "scenario": (0.0, 1.0)}, seed=1)
    x["const"] = 3.0
    x["one"] = "only"
    x[7] = np.arange(1000) % 3
    result = discovery.prim(x, x["a"].to_numpy() > 0.7)
    i = result.choose(min_density=0.9)
    assert result.restricted(i) == ["a"]
    full = result.limits(i, all_factors=True)
    assert list(full.index) == ["a", "scenario", "const", "one", "7"]
    assert full.loc["one", "categories"] == ("only",)
    assert full.loc["const", ["min", "max"]].tolist() == [3.0, 3.0]
