"""SALib and our sensitivity analysis on the same Saltelli samples: SALib's
problem dictionary of our factors, our rows in SALib's order and back, and
SALib's own sobol.analyze against our estimator, on the Ishigami function
(known indices) and on a small ensemble of the world example."""

import math

import numpy as np
import pandas as pd
import pytest
from SALib.analyze import sobol as salib_sobol
from SALib.sample import sobol as salib_sample
from SALib.test_functions import Ishigami
from SALib.util import scale_samples

from depletion.ensemble import Ensemble
from depletion.ensemble import factors as uncertainty
from depletion.ensemble.factors import Distribution, Factor
from depletion.sensitivity import estimators
from depletion.sensitivity.salib import our_order, problem, salib_order

# Ishigami (a = 7, b = 0.1) on [-pi, pi]^3: S1 and ST (Saltelli et al. 2008, Global
# Sensitivity Analysis: The Primer, p. 179).
ISHIGAMI_S1 = np.array([0.3139, 0.4424, 0.0])
ISHIGAMI_ST = np.array([0.5576, 0.4424, 0.2437])


def _factor(name, distribution, *params, choices=()):
    return Factor(name, "kDD", "set", Distribution(distribution, params, choices), 2)


def _half_width(indices, name):
    """Half the width of our interval of S1 or ST, as the estimator gives it."""
    if hasattr(indices, name + "_conf"):
        return np.asarray(getattr(indices, name + "_conf"))
    hi, lo = getattr(indices, name + "_hi"), getattr(indices, name + "_lo")
    return (np.asarray(hi) - np.asarray(lo)) / 2


def _agree(ours, theirs):
    """Our S1 and ST against SALib's on the same outputs: within the wider of the
    two intervals. ST is one formula in both (Jansen's, over the variance of A
    and B; SALib first standardises the outputs, which cancels): equal to
    rounding. S1 differs only by where the outputs are centred."""
    for name in ("S1", "ST"):
        ours_x = np.asarray(getattr(ours, name))
        theirs_x, conf = np.asarray(theirs[name]), np.asarray(theirs[name + "_conf"])
        # (our interval may be NaN: one replicate has no spread to give one)
        allowed = np.fmax(conf, _half_width(ours, name))
        assert np.all(np.abs(ours_x - theirs_x) <= allowed), (name, ours_x, theirs_x, allowed)
    np.testing.assert_allclose(ours.ST, theirs["ST"], rtol=1e-9, atol=1e-12)


@pytest.mark.parametrize("factor, salib", [
    (_factor("u", "uniform", 2.0, 5.0), ("unif", [2.0, 5.0])),
    (_factor("lu", "loguniform", 0.1, 10.0), ("logunif", [0.1, 10.0])),
    (_factor("t", "triangular", 0.8, 1.0, 1.25), ("triang", [0.8, 1.25, 0.2 / 0.45])),
    (_factor("n", "normal", 0.0, 0.03), ("norm", [0.0, 0.03])),
    (_factor("ln", "lognormal", 0.0, 0.25), ("lognorm", [0.0, 0.25])),
])
def test_salib_draws_what_we_draw(factor, salib):
    p = problem([factor])
    assert p["num_vars"] == 1 and p["names"] == [factor.name]
    assert p["dists"] == [salib[0]]
    np.testing.assert_allclose(p["bounds"][0], salib[1], rtol=1e-15)
    unit = np.random.default_rng(7).random((200, 1))
    np.testing.assert_allclose(scale_samples(unit.copy(), p), uncertainty.draw([factor], unit),
                               rtol=1e-12)


def test_factors_salib_cannot_describe():
    choice = _factor("c", "choice", choices=(1.0, 2.0))
    with pytest.raises(ValueError, match="factor 'c': the choice distribution has no SALib form"):
        problem([choice])
    with pytest.raises(ValueError, match="mode is its upper end"):
        problem([_factor("t", "triangular", 0.0, 1.0, 1.0)])
    # the unit hypercube serves every factor
    p = problem([choice], unit=True)
    assert p == {"num_vars": 1, "names": ["c"], "bounds": [[0.0, 1.0]], "dists": ["unif"]}


def test_row_orders_are_inverse_and_match_salibs_sampler():
    n, k = 8, 3
    block, row = estimators.saltelli_blocks(n, k)[:2]
    order = salib_order(block, row)
    assert np.array_equal(order[our_order(block, row)], np.arange(n * (k + 2)))
    # row j of SALib's layout: A_j, AB_1j .. AB_kj, B_j
    labels = np.char.add(block.astype(str), row.astype(str))[order]
    assert labels[:k + 2].tolist() == ["A0", "AB10", "AB20", "AB30", "B0"]
    # SALib's own sampler has that layout: AB_i of its rows is A with column i of B
    x = salib_sample.sample(problem([_factor(str(i), "uniform", 0, 1) for i in range(k)]), n,
                            calc_second_order=False, seed=2)
    ours = x[our_order(block, row)].reshape(k + 2, n, k)
    a, b = ours[0], ours[1]
    for i in range(k):
        expected = a.copy()
        expected[:, i] = b[:, i]
        assert np.array_equal(ours[2 + i], expected)
    with pytest.raises(ValueError, match="not a whole Saltelli design"):
        salib_order(block, np.zeros_like(row))


ISHIGAMI = [_factor("x%d" % i, "uniform", -math.pi, math.pi) for i in (1, 2, 3)]


def test_ishigami_our_design_salibs_analysis():
    n, k = 1024, 3
    design = estimators.saltelli_unit(n, k, seed=11)
    y = Ishigami.evaluate(uncertainty.draw(ISHIGAMI, design.unit))
    ours = estimators.sobol_indices(y, k)
    theirs = salib_sobol.analyze(problem(ISHIGAMI), y[salib_order(design.block, design.row)],
                                 calc_second_order=False, num_resamples=1000, seed=1)
    _agree(ours, theirs)
    # and both near the known indices
    assert np.all(np.abs(ours.S1 - ISHIGAMI_S1) < 0.05)
    assert np.all(np.abs(ours.ST - ISHIGAMI_ST) < 0.05)


def test_ishigami_salibs_samples_our_estimator():
    n, k = 1024, 3
    x = salib_sample.sample(problem(ISHIGAMI), n, calc_second_order=False, seed=5)
    y = Ishigami.evaluate(x)
    theirs = salib_sobol.analyze(problem(ISHIGAMI), y, calc_second_order=False,
                                 num_resamples=1000, seed=1)
    block, row = estimators.saltelli_blocks(n, k)[:2]
    ours = estimators.sobol_indices(y[our_order(block, row)], k)
    _agree(ours, theirs)
    assert np.all(np.abs(theirs["S1"] - ISHIGAMI_S1) < 0.05)


def test_world_ensemble_salib_agrees(saltelli_ensemble):
    ens = Ensemble(saltelli_ensemble)
    samples, metrics = ens.samples(), ens.metrics()
    assert (samples["status"] == 0).all()
    k = len(ens.factors)
    p = problem(ens.factors)
    assert p["names"] == [f.name for f in ens.factors]
    assert p["dists"] == ["unif", "triang", "triang", "unif", "lognorm", "norm"]
    # one replicate at a time (a design may hold several, each its own A and B)
    replicate = samples["replicate"] if "replicate" in samples else pd.Series(0, samples.index)
    compared = 0
    for r in sorted(set(replicate)):
        rows = samples[replicate == r]
        order = salib_order(rows["block"], rows["block_row"])
        for output in (("World", "peak_year"), ("World", "cumulative_2100"),
                       ("Oil", "peak_rate"), ("Coal", "production_2050")):
            y = metrics[output].reindex(rows.index).to_numpy(dtype=float)
            assert np.isfinite(y).all() and np.ptp(y) > 0
            ours = estimators.sobol_indices(y, k)
            theirs = salib_sobol.analyze(p, y[order], calc_second_order=False,
                                         num_resamples=1000, seed=1)
            _agree(ours, theirs)
            compared += 1
    assert compared >= 4
    # all replicates at once: one SALib design of R N base rows
    whole = salib_order(samples["block"], samples["block_row"], replicate)
    assert sorted(whole) == list(range(len(samples)))


def test_replicates_are_consecutive_base_rows():
    n, k = 4, 2
    block, row = estimators.saltelli_blocks(n, k)[:2]
    block, row = np.tile(block, 2), np.tile(row, 2)
    replicate = np.repeat([0, 1], n * (k + 2))
    order = salib_order(block, row, replicate)
    labels = ["%s%d.%d" % t for t in zip(block[order], replicate[order], row[order])]
    step = k + 2
    assert labels[:step] == ["A0.0", "AB10.0", "AB20.0", "B0.0"]
    assert labels[n * step:(n + 1) * step] == ["A1.0", "AB11.0", "AB21.0", "B1.0"]
