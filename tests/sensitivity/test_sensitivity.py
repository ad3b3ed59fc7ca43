"""The designs and estimators of depletion.sensitivity.estimators against
functions with known indices, evaluated directly (no simulation)."""

import numpy as np
import pytest

from depletion.sensitivity import estimators as sa


def ishigami(unit, a=7.0, b=0.1):
    x = -np.pi + 2 * np.pi * unit
    return np.sin(x[:, 0]) + a * np.sin(x[:, 1]) ** 2 + b * x[:, 2] ** 4 * np.sin(x[:, 0])


def sobol_g(unit, a):
    return np.prod((np.abs(4 * unit - 2) + a) / (1 + a), axis=1)


# Analytic indices of the Ishigami function (a = 7, b = 0.1; Ishigami & Homma
# 1990, the values as tabulated by Saltelli et al. 2010). A fourth input that
# the function ignores is a dummy: both its indices are 0. Its only
# interaction is that of x1 and x3: S13 = ST3.
ISHIGAMI_S1 = [0.3139, 0.4424, 0.0, 0.0]
ISHIGAMI_ST = [0.5576, 0.4424, 0.2437, 0.0]


def ishigami_exact(a=7.0, b=0.1):
    """(S1, ST, S13) of the Ishigami function from its variance terms."""
    v1 = 0.5 * (1 + b * np.pi ** 4 / 5) ** 2
    v2 = a * a / 8
    v13 = b * b * np.pi ** 8 * (1 / 18 - 1 / 50)
    v = v1 + v2 + v13
    return np.array([v1, v2, 0]) / v, np.array([v1 + v13, v2, v13]) / v, v13 / v


def g_exact(a):
    """(S1, ST) of Sobol's G function: V_i = 1 / (3 (1 + a_i)^2),
    V = prod (1 + V_i) - 1 (Saltelli et al. 2010)."""
    vi = 1 / (3 * (1 + a) ** 2)
    whole = np.prod(1 + vi)
    return vi / (whole - 1), vi * whole / (1 + vi) / (whole - 1)


@pytest.fixture(scope="module")
def ishigami_indices():
    design = sa.saltelli_unit(1024, 4, seed=3, replicates=8, second_order=True)
    return sa.sobol_indices(ishigami(design.unit), 4, replicates=8, second_order=True)


def test_ishigami_indices(ishigami_indices):
    r = ishigami_indices
    np.testing.assert_allclose(ishigami_exact()[0], ISHIGAMI_S1[:3], atol=1e-4)
    np.testing.assert_allclose(r.S1, ISHIGAMI_S1, atol=0.02)
    np.testing.assert_allclose(r.ST, ISHIGAMI_ST, atol=0.02)
    # The intervals hold the true values and are reported as not wide here.
    assert np.all(np.abs(r.S1 - ISHIGAMI_S1) <= r.S1_conf)
    assert np.all(np.abs(r.ST[:3] - ISHIGAMI_ST[:3]) <= r.ST_conf[:3])
    assert not r.wide_S1.any() and not r.wide_ST.any()
    assert all(reason == "" for reason in r.reason)


def test_ishigami_second_order(ishigami_indices):
    # S13 = 0.2437, every other pair 0; S2 is given above the diagonal only.
    r = ishigami_indices
    exact = np.zeros((4, 4))
    exact[0, 2] = ishigami_exact()[2]
    upper = np.triu(np.ones((4, 4), dtype=bool), 1)
    np.testing.assert_allclose(r.S2[upper], exact[upper], atol=0.02)
    assert np.all(np.abs(r.S2 - exact)[upper] <= r.S2_conf[upper])
    assert np.isnan(r.S2[~upper]).all() and np.isnan(r.S2_conf[~upper]).all()
    assert all(x == "" for x in r.S2_reason[upper])


def test_dummy_interval_holds_zero(ishigami_indices):
    r = ishigami_indices
    # x3 has no first-order effect, x4 none at all: their intervals hold 0.
    for i in (2, 3):
        assert abs(r.S1[i]) <= r.S1_conf[i]
    assert r.ST[3] == 0 and r.S1[3] == 0 and r.ST_conf[3] == 0


@pytest.mark.parametrize("function", ["ishigami", "g"])
def test_intervals_cover_the_true_indices(function):
    # In independent repetitions (design seeds) the stated 95% interval holds
    # the analytic index in about 95% of them: in 200 repetitions a true 95%
    # interval covers 177 to 198 times but for a chance below 1e-3 (binomial).
    # The mean over the indices of one function (not independent of each
    # other) is nearer 0.95. (A bootstrap over the rows of one scrambled
    # design covers nearly always: its intervals are several times too wide.)
    if function == "ishigami":
        k, f, second = 3, ishigami, True
        s1, st, s13 = ishigami_exact()
        s2 = np.array([0.0, s13, 0.0])
    else:
        a = np.array([0.0, 1.0, 4.5, 9.0, 99.0, 99.0])
        k, f, second = len(a), lambda u: sobol_g(u, a), False
        s1, st = g_exact(a)
    repetitions, n, replicates = 200, 256, 8
    hits = []
    for rep in range(repetitions):
        design = sa.saltelli_unit(n, k, seed=1000 + rep, replicates=replicates,
                                  second_order=second)
        r = sa.sobol_indices(f(design.unit), k, replicates=replicates, second_order=second)
        hit = [np.abs(r.S1 - s1) <= r.S1_conf, np.abs(r.ST - st) <= r.ST_conf]
        if second:
            pairs = r.S2[np.triu_indices(k, 1)], r.S2_conf[np.triu_indices(k, 1)]
            hit.append(np.abs(pairs[0] - s2) <= pairs[1])
        hits.append(np.concatenate(hit))
    coverage = np.mean(hits, axis=0)
    assert np.all((coverage >= 0.885) & (coverage <= 0.99)), coverage
    assert 0.92 <= coverage.mean() <= 0.98, coverage


def test_indices_ignore_an_offset():
    # A peak year: about 2030 with a spread of a few years. The indices of
    # f + c must be those of f (up to rounding), however large c is.
    design = sa.saltelli_unit(256, 3, seed=1, replicates=4, second_order=True)
    f = ishigami(design.unit)
    plain = sa.sobol_indices(f, 3, replicates=4, second_order=True)
    shifted = sa.sobol_indices(f + 2030.0, 3, replicates=4, second_order=True)
    for name in ("S1", "S1_conf", "ST", "ST_conf", "S2", "S2_conf"):
        np.testing.assert_allclose(getattr(shifted, name), getattr(plain, name), atol=1e-9)


def test_linear_function():
    # f = sum c_i x_i with x_i independent uniforms: S1_i = ST_i =
    # c_i^2 / sum c_j^2 (variances add, no interaction). Several outputs at
    # once, one per coefficient vector, as a time series would be analysed.
    coefficients = np.array([[1.0, 2.0, 3.0, 0.5], [4.0, 0.0, 1.0, 1.0]])
    design = sa.saltelli_unit(512, 4, seed=11, replicates=4)
    y = design.unit @ coefficients.T                      # (rows, 2 outputs)
    r = sa.sobol_indices(y, 4, replicates=4)
    expected = (coefficients ** 2 / (coefficients ** 2).sum(axis=1, keepdims=True)).T
    assert r.S1.shape == (4, 2)
    np.testing.assert_allclose(r.S1, expected, atol=0.02)
    np.testing.assert_allclose(r.ST, expected, atol=0.02)
    assert r.ST[1, 1] == 0 and r.S1[1, 1] == 0


def test_many_outputs_match_one_at_a_time():
    # The vectorised path (outputs and chunks of rows at once) gives each
    # output the indices and intervals it would get alone, and chunks of rows
    # added in another order give the same sums.
    design = sa.saltelli_unit(512, 3, seed=0, replicates=2, second_order=True)
    base = ishigami(design.unit)
    y = np.stack([base * (1 + 0.1 * j) + np.sin(j * design.unit[:, 2]) for j in range(40)], axis=1)
    together = sa.sobol_indices(y.reshape(len(base), 4, 10), 3, replicates=2, second_order=True)
    for j in (0, 17, 39):
        alone = sa.sobol_indices(y[:, j], 3, replicates=2, second_order=True)
        for name in ("S1", "S1_conf", "ST", "ST_conf", "S2", "S2_conf"):
            np.testing.assert_allclose(getattr(together, name).reshape(-1, 40)[:, j],
                                       getattr(alone, name).reshape(-1), rtol=1e-12, atol=1e-12)
    sums = sa.SobolSums(512, 3, 2, True, 1)
    blocks = y[:, 5].reshape(2, 8, 512, 1)
    for r, first in ((1, 100), (0, 0), (1, 0), (0, 100)):
        end = 512 if first else 100
        sums.add(r, first, blocks[r, :, first:end])
    chunked = sums.result()
    alone = sa.sobol_indices(y[:, 5], 3, replicates=2, second_order=True)
    for name in ("S1", "S1_conf", "ST", "ST_conf"):
        np.testing.assert_allclose(getattr(chunked, name)[:, 0], getattr(alone, name),
                                   rtol=1e-10, atol=1e-12)


def test_one_replicate_has_no_interval():
    design = sa.saltelli_unit(64, 3, seed=0)
    r = sa.sobol_indices(ishigami(design.unit), 3)
    assert np.isfinite(r.S1).all() and np.isnan(r.S1_conf).all() and np.isnan(r.ST_conf).all()
    assert all(x == "one replicate: no confidence interval" for x in r.reason)
    assert not r.wide_S1.any()


def test_failed_samples_and_constant_output():
    n, k = 16, 3
    design = sa.saltelli_unit(n, k, seed=0, replicates=2)
    f = ishigami(design.unit)
    y = np.stack([f, f, f, np.full_like(f, 2.5)], axis=1)
    y[2 * n + 3, 1] = np.nan          # AB1 row 3 failed: only factor 1's indices are lost
    y[n + 5, 2] = np.nan              # B row 5 failed: every index of that output is lost
    failed = np.zeros(len(f), dtype=bool)
    failed[2 * n + 3] = True
    r = sa.sobol_indices(y, k, replicates=2, failed=failed)
    assert np.isfinite(r.S1[:, 0]).all() and (r.reason[:, 0] == "").all()
    assert np.isnan(r.S1[0, 1]) and np.isnan(r.ST_conf[0, 1])
    assert r.reason[0, 1] == "samples 35 failed (AB1 rows)"
    assert np.isfinite(r.ST[1:, 1]).all() and r.reason[1, 1] == ""
    assert np.isnan(r.S1[:, 2]).all()
    assert all(x == "no value in samples 21 (A/B rows)" for x in r.reason[:, 2])
    assert np.isnan(r.ST[:, 3]).all() and all("constant" in x for x in r.reason[:, 3])


def test_saltelli_design_layout():
    n, k = 8, 3
    d = sa.saltelli_unit(n, k, seed=42)
    assert d.unit.shape == (n * (k + 2), k)
    assert list(d.block[::n]) == ["A", "B", "AB1", "AB2", "AB3"]
    assert list(d.row[:n]) == list(range(n)) and list(d.row[-n:]) == list(range(n))
    a, b = d.unit[:n], d.unit[n:2 * n]
    # A and B are the two halves of one scrambled Sobol sequence of dimension 2k.
    from scipy.stats import qmc
    points = qmc.Sobol(d=2 * k, scramble=True, seed=np.random.default_rng(42)).random(n)
    np.testing.assert_array_equal(np.hstack([a, b]), points)
    for i in range(k):
        ab = d.unit[(2 + i) * n:(3 + i) * n]
        expected = a.copy()
        expected[:, i] = b[:, i]
        np.testing.assert_array_equal(ab, expected)
    np.testing.assert_array_equal(sa.saltelli_unit(n, k, seed=42).unit, d.unit)
    assert not np.array_equal(sa.saltelli_unit(n, k, seed=42 + 1).unit, d.unit)

    # Replicates, each with the BA blocks: the first replicate's A, B and AB
    # blocks are the design of one replicate; BA_i is B with column i from A;
    # the other replicates are scrambled afresh.
    r = sa.saltelli_unit(n, k, seed=42, replicates=3, second_order=True)
    per = n * (2 * k + 2)
    assert r.unit.shape == (3 * per, k)
    np.testing.assert_array_equal(r.replicate, np.repeat([0, 1, 2], per))
    assert list(r.block[:per:n]) == ["A", "B", "AB1", "AB2", "AB3", "BA1", "BA2", "BA3"]
    np.testing.assert_array_equal(r.unit[:n * (k + 2)], d.unit)
    for i in range(k):
        ba = r.unit[(2 + k + i) * n:(3 + k + i) * n]
        expected = b.copy()
        expected[:, i] = a[:, i]
        np.testing.assert_array_equal(ba, expected)
    assert not np.array_equal(r.unit[per:per + 2 * n], r.unit[:2 * n])
    assert not np.array_equal(r.unit[2 * per:2 * per + 2 * n], r.unit[per:per + 2 * n])


@pytest.mark.parametrize("n", [0, 1, 3, 100, 1000])
def test_saltelli_needs_a_power_of_two(n):
    with pytest.raises(ValueError, match="power of two"):
        sa.saltelli_unit(n, 2, seed=0)


@pytest.mark.parametrize("levels", [2, 4, 6, 8])
def test_morris_design_grid(levels):
    r, k = 30, 5
    d = sa.morris_unit(r, k, levels, seed=7)
    delta = levels / (2 * (levels - 1))
    assert d.delta == delta
    assert d.unit.shape == (r * (k + 1), k)
    np.testing.assert_array_equal(d.trajectory, np.repeat(np.arange(r), k + 1))
    # Every point on the grid {0, 1/(P-1), ..., 1}.
    steps = d.unit * (levels - 1)
    np.testing.assert_allclose(steps, np.round(steps), atol=1e-12)
    assert d.unit.min() >= 0 and d.unit.max() <= 1
    x = d.unit.reshape(r, k + 1, k)
    moved = d.factor.reshape(r, k + 1)
    assert (moved[:, 0] == -1).all()
    for t in range(r):
        assert sorted(moved[t, 1:]) == list(range(k))
        for j in range(1, k + 1):
            change = x[t, j] - x[t, j - 1]
            i = moved[t, j]
            assert abs(abs(change[i]) - delta) < 1e-12
            assert np.count_nonzero(change) == 1
    # Random directions and orders: both signs and more than one order occur.
    first_moves = {tuple(moved[t, 1:]) for t in range(r)}
    assert len(first_moves) > 1
    signs = np.sign(np.diff(x, axis=1).sum(axis=2))
    assert (signs > 0).any() and (signs < 0).any()
    np.testing.assert_array_equal(sa.morris_unit(r, k, levels, seed=7).unit, d.unit)


@pytest.mark.parametrize("levels", [1, 3, 5])
def test_morris_needs_even_levels(levels):
    with pytest.raises(ValueError, match="even number of levels"):
        sa.morris_unit(4, 3, levels, seed=0)


def test_morris_screens_the_g_function():
    # Sobol's G function: input i matters the more, the smaller a_i (a = 0
    # very, 1 much, 9 little, 99 hardly); an input it ignores is a dummy.
    a = np.array([99.0, 0.0, 99.0, 1.0, 99.0, 9.0, 99.0, 99.0])
    k = len(a) + 1
    d = sa.morris_unit(30, k, 4, seed=5)
    y = sobol_g(d.unit[:, :-1], a)
    r = sa.morris_indices(y, d.unit)
    influential = [1, 3, 5]                                # by decreasing influence
    assert list(np.argsort(-r.mu_star)[:3]) == influential
    assert r.mu_star[influential].min() > 3 * r.mu_star[:-1][a == 99].max()
    assert r.mu_star[-1] == 0 and r.sigma[-1] == 0 and r.mu[-1] == 0
    assert r.mu_star_conf[-1] == 0 and np.all(r.mu_star_conf[:-1] > 0)
    assert np.all(np.abs(r.mu) <= r.mu_star + 1e-12)


def test_morris_effects_of_a_linear_function():
    # The elementary effect of f = sum c_i x_i is exactly c_i in every step,
    # up or down: mu = mu* = |c_i|, sigma = 0; several outputs at once.
    c = np.array([[2.0, -1.0, 0.0], [0.5, 3.0, -4.0]])
    d = sa.morris_unit(6, 3, 6, seed=1)
    r = sa.morris_indices(d.unit @ c.T, d.unit)
    np.testing.assert_allclose(r.mu, c.T, atol=1e-12)
    np.testing.assert_allclose(r.mu_star, np.abs(c.T), atol=1e-12)
    np.testing.assert_allclose(r.sigma, 0, atol=1e-12)
    # The same effects from the row-by-row record (moved factor, signed step)
    # that an ensemble's samples.csv keeps.
    step = np.zeros(len(d.factor))
    moving = d.factor >= 0
    step[moving] = (d.unit[moving] - d.unit[np.flatnonzero(moving) - 1])[
        np.arange(moving.sum()), d.factor[moving]]
    np.testing.assert_array_equal(sa.effects_from_steps(d.unit @ c.T, d.factor, step, 3),
                                  sa.elementary_effects(d.unit @ c.T, d.unit))


def test_morris_failed_sample():
    d = sa.morris_unit(5, 3, 4, seed=2)
    y = d.unit.sum(axis=1)
    y[2 * 4 + 2] = np.nan               # trajectory 2, its third point
    r = sa.morris_indices(y, d.unit)
    lost = {d.factor[2 * 4 + 2], d.factor[2 * 4 + 3]}  # the steps into and out of it
    for i in range(3):
        if i in lost:
            assert np.isnan(r.mu_star[i]) and r.reason[i] == "no value in trajectories 2"
        else:
            assert r.mu_star[i] == pytest.approx(1.0) and r.reason[i] == ""
