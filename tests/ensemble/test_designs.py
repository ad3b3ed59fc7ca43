"""The sampling designs and the distributions drawn through them.

The quantiles are checked against closed forms written out here, not against
scipy's own functions."""

import math

import numpy as np
import pytest

from depletion.ensemble import designs
from depletion.ensemble import factors as uncertainty


@pytest.mark.parametrize("name", ["montecarlo", "lhs", "sobol"])
def test_same_seed_same_samples(name):
    a = designs.make(name, 64, 5, seed=7).unit
    b = designs.make(name, 64, 5, seed=7).unit
    c = designs.make(name, 64, 5, seed=8).unit
    assert a.shape == (64, 5)
    assert np.array_equal(a, b)
    assert not np.array_equal(a, c)
    assert np.all((a >= 0) & (a < 1))


@pytest.mark.parametrize("n", [1, 7, 100])
def test_latin_hypercube_one_sample_per_stratum(n):
    unit = designs.make("lhs", n, 6, seed=3).unit
    for column in unit.T:
        assert sorted(np.floor(column * n).astype(int)) == list(range(n))


def test_a_registered_design_is_offered():
    designs.register("corners", lambda n, k, seed, options: designs.Design(
        np.zeros((n, k)), {"matrix": np.array(["A"] * n)}))
    try:
        design = designs.make("corners", 3, 2, 0)
        assert design.meta["matrix"].tolist() == ["A", "A", "A"]
    finally:
        del designs.DESIGNS["corners"]


Z95 = 1.6448536269514722  # standard normal quantile of 0.95
Z75 = 0.6744897501960817


def _triangular(q, low, mode, high):
    cut = (mode - low) / (high - low)
    if q < cut:
        return low + math.sqrt(q * (high - low) * (mode - low))
    return high - math.sqrt((1 - q) * (high - low) * (high - mode))


CASES = [
    # distribution, parameters, (low, high) range or None, {quantile: closed form}
    ("uniform", (2.0, 5.0), (2.0, 5.0), {0.05: 2.15, 0.5: 3.5, 0.95: 4.85}),
    ("loguniform", (0.01, 100.0), (0.01, 100.0), {0.05: 0.01 * 10 ** 0.2, 0.5: 1.0, 0.75: 10.0}),
    ("triangular", (0.7, 1.0, 1.4), (0.7, 1.4),
     {q: _triangular(q, 0.7, 1.0, 1.4) for q in (0.05, 0.3, 0.5, 0.95)}),
    ("normal", (10.0, 2.0), None, {0.05: 10 - 2 * Z95, 0.5: 10.0, 0.75: 10 + 2 * Z75}),
    ("lognormal", (0.0, 0.25), (0.0, math.inf),
     {0.05: math.exp(-0.25 * Z95), 0.5: 1.0, 0.95: math.exp(0.25 * Z95)}),
]


@pytest.mark.parametrize("name,params,bounds,quantiles", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("design", ["montecarlo", "lhs", "sobol"])
def test_distribution_range_and_quantiles(name, params, bounds, quantiles, design):
    n = 4096
    dist = uncertainty.Distribution(name, params)
    draws = dist.ppf(designs.make(design, n, 1, seed=11).unit[:, 0])
    assert np.all(np.isfinite(draws))
    if bounds:
        assert draws.min() >= bounds[0] and draws.max() <= bounds[1]
    spread = np.quantile(draws, 0.95) - np.quantile(draws, 0.05)
    # Monte Carlo draws wander by about sqrt(q (1 - q) / n) in probability
    tolerance = (0.06 if design == "montecarlo" else 0.01) * spread
    for q, expected in quantiles.items():
        assert abs(np.quantile(draws, q) - expected) < tolerance, (q, np.quantile(draws, q), expected)


def test_choice_draws_each_value_equally():
    dist = uncertainty.Distribution("choice", (), (1.0, 0.5, 2.0))
    draws = dist.ppf(designs.make("lhs", 300, 1, seed=2).unit[:, 0])
    values, counts = np.unique(draws, return_counts=True)
    assert values.tolist() == [0.5, 1.0, 2.0]
    assert counts.tolist() == [100, 100, 100]
