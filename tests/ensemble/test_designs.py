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


# The Latin hypercube and the inverse distribution functions are written out
# in the package (so that drawing a design imports no scipy.stats); a seeded
# ensemble must draw the numbers it drew when they came from scipy.stats, so
# they are held to its bits here: every design size, seed and distribution,
# the edges of [0, 1) included.
@pytest.mark.parametrize("samples,factors,seed", [(1, 1, 0), (2, 6, 1), (300, 6, 1), (1001, 3, 12345),
                                                  (64, 20, 2 ** 40)])
def test_latin_hypercube_draws_what_scipy_draws(samples, factors, seed):
    from scipy.stats import qmc

    expected = qmc.LatinHypercube(d=factors, seed=seed).random(samples)
    assert designs.latin_hypercube(samples, factors, seed).tobytes() == expected.tobytes()


@pytest.mark.parametrize("name,params", [
    ("uniform", (0.02, 0.04)), ("uniform", (-3.0, 1e10)), ("loguniform", (1e-3, 7.0)),
    ("triangular", (0.7, 1.0, 1.4)), ("triangular", (0.0, 0.0, 2.0)), ("triangular", (0.0, 2.0, 2.0)),
    ("normal", (0.0, 0.03)), ("normal", (-5.0, 2.5)), ("lognormal", (0.0, 0.25)),
    ("lognormal", (3.1, 1.7))])
def test_inverse_distribution_has_scipys_bits(name, params):
    unit = np.concatenate([[0.0, 5e-324, 1e-300, 0.5, np.nextafter(1.0, 0.0)],
                           np.random.default_rng(5).random(20000)])
    dist = uncertainty.Distribution(name, params)
    with np.errstate(divide="ignore"):
        expected = uncertainty.frozen(dist).ppf(unit)
    assert dist.ppf(unit).tobytes() == expected.tobytes()


# The normal quantile behind the normal and lognormal draws: every branch of
# its rational approximations (the centre, the tails to exp(-32) and beyond),
# their boundaries, the ends and the points outside [0, 1].
def test_normal_quantile_has_scipys_bits():
    from scipy.special import ndtri

    from depletion import _core

    rng = np.random.default_rng(11)
    edges = [0.0, 1.0, -0.1, 1.1, np.nan, 5e-324, 1e-300, 0.5, np.exp(-2.0), 1 - np.exp(-2.0),
             np.exp(-32.0), np.nextafter(np.exp(-2.0), 1.0), np.nextafter(1.0, 0.0)]
    p = np.concatenate([edges, rng.random(200000), np.linspace(0.0, 1.0, 100001),
                        np.exp(-745 * rng.random(100000)), 1 - np.exp(-37 * rng.random(100000))])
    assert _core.normal_quantiles(p).tobytes() == ndtri(p).tobytes()
    assert _core.normal_quantiles(p[:13000].reshape(1000, 13)).tobytes() == ndtri(p[:13000]).tobytes()
