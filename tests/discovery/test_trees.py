"""The classification tree and the feature scores on a known box."""

import numpy as np
import pytest

from conftest import latin_hypercube
from depletion import discovery


def test_tree_isolates_the_box(known_box):
    x, y, box, _ = known_box
    result = discovery.tree(x, y, max_depth=4)
    best = result.leaves.iloc[0]
    assert best["density"] >= 0.95 and best["coverage"] >= 0.9 and best["predicted"]
    for factor in box:
        assert factor in best["rule"]
    assert result.leaves["n"].sum() == len(x)
    assert result.leaves["k"].sum() == y.sum()
    assert "demand_growth" in result.rules


def test_feature_scores_rank_the_box_factors_first(known_box):
    x, y, box, _ = known_box
    scores = discovery.feature_scores(x, y, n_estimators=100)
    assert scores.sum() == pytest.approx(1.0)
    assert set(scores.index[:3]) == set(box)
    assert scores.iloc[3] < 0.5 * scores.iloc[2]


def test_categorical_factor_in_tree_and_scores():
    x = latin_hypercube(2000, {"f0": (0.0, 1.0), "f1": (0.0, 1.0)}, seed=3)
    rng = np.random.default_rng(3)
    x["fuel"] = rng.choice(["coal", "gas", "oil"], size=len(x))
    y = ((x["fuel"] == "gas") & (x["f0"] > 0.5)).to_numpy()
    scores = discovery.feature_scores(x, y, n_estimators=100)
    assert list(scores.index[:2]) in (["fuel", "f0"], ["f0", "fuel"])
    assert scores["f1"] < 0.1
    result = discovery.tree(x, y, max_depth=3)
    best = result.leaves.iloc[0]
    assert "fuel == gas" in best["rule"] and "f0 > 0.5" in best["rule"]
    assert best["density"] > 0.95
