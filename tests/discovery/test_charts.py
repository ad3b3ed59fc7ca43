"""The charts: Figures drawn off pyplot, names as plain text, sizes bounded.
Their looks were checked by eye on PNGs of these same calls."""

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.figure import Figure

from depletion import discovery
from depletion.discovery import charts


@pytest.fixture(scope="module")
def boxed(known_box):
    x, y, _, _ = known_box
    result = discovery.prim(x, y)
    return result.select(result.choose(min_density=0.95))


def _policies(n):
    rng = np.random.default_rng(0)
    rows = [("policy $%d" % p, s, 100 + p + 10 * rng.standard_normal(), rng.uniform(0, 0.1))
            for p in range(n) for s in range(40)]
    return pd.DataFrame(rows, columns=["policy", "scenario", "cost", "shortfall"])


def test_every_chart_draws_without_pyplot(boxed, known_box, tmp_path):
    x, y, _, _ = known_box
    rb = discovery.robustness(_policies(4), goal="shortfall <= 0.05", objectives={"cost": "min"})
    before = plt.get_fignums()
    figures = {
        "tradeoff": charts.tradeoff(boxed),
        "limits": charts.box_limits(boxed),
        "pairs": charts.pairs_scatter(boxed, factors=["price $/bbl", "kDD"]),  # a '$' name
        "tree": charts.tree(discovery.tree(x, y)),
        "scores": charts.feature_scores(discovery.feature_scores(x, y, n_estimators=20)),
        "policies": charts.policy_comparison(rb),
        "goal only": charts.policy_comparison(discovery.robustness(_policies(3),
                                                                   goal="shortfall < 0.05")),
    }
    for name, fig in figures.items():
        assert isinstance(fig, Figure)
        path = tmp_path / ("%s.png" % name)
        fig.savefig(path)
        assert path.stat().st_size > 5000, name
    assert plt.get_fignums() == before


def test_many_factors_and_policies_stay_bounded(boxed):
    scores = pd.Series(np.linspace(1, 0, 60), index=["factor %d" % j for j in range(60)])
    fig = charts.feature_scores(scores / scores.sum(), max_factors=30)
    assert fig.get_size_inches()[1] < 12
    assert "30 more not drawn" in fig.axes[0].get_title()
    fig = charts.pairs_scatter(boxed, factors=boxed.factors, max_factors=5)
    assert len([ax for ax in fig.axes if ax.get_visible()]) == 5 * 6 // 2
    rb = discovery.robustness(_policies(50), objectives={"cost": "min"})
    fig = charts.policy_comparison(rb, max_policies=30)
    assert fig.get_size_inches()[1] < 14
    assert "20 more not drawn" in fig.texts[0].get_text()
