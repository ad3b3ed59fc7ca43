"""Bad input to the discovery tools: a DiscoveryError (a ValueError) naming
the problem."""

import numpy as np
import pandas as pd
import pytest

from depletion import discovery

X = pd.DataFrame({"a": np.linspace(0, 1, 6), "b": np.arange(6)})
Y = np.array([True, False, True, False, False, True])


def _with(**columns):
    x = X.copy()
    for name, values in columns.items():
        x[name] = values
    return x


@pytest.mark.parametrize("x, y, kwargs, message", [
    (X, np.zeros(6, bool), {}, "holds in none of the 6 samples"),
    (X, np.ones(6, bool), {}, "holds in all 6 samples"),
    (X, Y[:5], {}, "y has 5 values but x has 6 samples"),
    (X, np.array([0, 1, 0.5, 1, 0, 0]), {}, "must be boolean"),
    (X, np.array(["yes"] * 3 + ["no"] * 3), {}, "must be boolean"),
    (X, np.ones((6, 2), bool), {}, "one boolean per sample"),
    (X.to_numpy(), Y, {}, "must be a pandas DataFrame"),
    (X.iloc[:, :0], Y, {}, "no factor columns"),
    (_with(when=pd.date_range("2030-01-01", periods=6)), Y, {}, "factor 'when' has values of type"),
    (_with(mixed=["a", 1, "b", 2.5, "c", "d"]), Y, {}, "factor 'mixed' holds a value of type int"),
    (_with(gap=[0.1, np.nan, 0.3, 0.4, 0.5, 0.6]), Y, {}, "factor 'gap' has a missing value \\(row 1\\)"),
    (_with(big=[0.1, np.inf, 0.3, 0.4, 0.5, 0.6]), Y, {}, "factor 'big' has a value that is not finite"),
    (X.set_axis(["a", "a"], axis=1), Y, {}, "names the factor 'a' twice"),
    (X, Y, {"peel_alpha": 0.7}, "peel_alpha must be a number between 0 and 0.5"),
    (X, Y, {"mass_min": 0}, "mass_min must be"),
    (X, Y, {"objective": "best"}, "objective must be one of lenient1, lenient2, original"),
])
def test_prim_refuses(x, y, kwargs, message):
    with pytest.raises(discovery.DiscoveryError, match=message):
        discovery.prim(x, y, **kwargs)


@pytest.mark.parametrize("tool", [discovery.tree, discovery.feature_scores])
def test_trees_refuse_the_same(tool):
    assert issubclass(discovery.DiscoveryError, ValueError)
    with pytest.raises(discovery.DiscoveryError, match="holds in none"):
        tool(X, np.zeros(6, bool))
    with pytest.raises(discovery.DiscoveryError, match="factor 'when'"):
        tool(_with(when=pd.date_range("2030-01-01", periods=6)), Y)


def test_stability_refuses_bad_settings():
    x = pd.DataFrame({"a": np.linspace(0, 1, 200), "b": np.linspace(1, 0, 200) ** 2})
    result = discovery.prim(x, x["a"].to_numpy() > 0.5)
    with pytest.raises(discovery.DiscoveryError, match="method must be"):
        result.stability(method="jackknife")
    with pytest.raises(discovery.DiscoveryError, match="resamples must be a whole number"):
        result.stability(resamples=0)
