"""Sampling designs: points of the unit hypercube, one row per sample.

A design is a function (samples, factors, seed, options) -> Design. It returns
points in [0, 1)^k; uncertainty.draw maps every column through its factor's
inverse distribution function, so each design works with every distribution.
A design may return more rows than `samples` (designs for sensitivity analysis
run N (k + 2) samples, say) and per-row metadata columns (the matrix or the
trajectory a row belongs to), which samples.csv records beside the values.

New designs register themselves with `register`; `depletion-ensemble run --design`
offers every registered name.
"""

import warnings
from dataclasses import dataclass, field

import numpy as np

SALTELLI = "saltelli"
MORRIS = "morris"
MORRIS_LEVELS = 4
# Replicates of a Saltelli design unless asked otherwise: 7 degrees of
# freedom, so the t quantile (2.36) is within a fifth of the normal one (1.96)
# and the half-width itself is known to about a quarter (1 / sqrt(2 (R - 1))),
# while a replicate keeps most of the runs' quasi-random balance.
SALTELLI_REPLICATES = 8


@dataclass
class Design:
    unit: np.ndarray  # rows x factors, in [0, 1)
    # name -> array of one value per row (ints or strings); written as columns
    # of samples.csv and variables of ensemble.nc
    meta: dict = field(default_factory=dict)


DESIGNS = {}


def register(name, function):
    """Makes `function(samples, factors, seed, options)` the design `name`."""
    DESIGNS[name] = function


def make(name, samples, factors, seed, options=None):
    """The design `name` of `samples` points of `factors` dimensions."""
    design = DESIGNS[name](samples, factors, seed, options or {})
    unit = np.asarray(design.unit, dtype=float)
    if unit.ndim != 2 or unit.shape[1] != factors:
        raise ValueError("design %s gave an array of shape %s" % (name, unit.shape))
    if np.any(unit < 0) or np.any(unit >= 1):
        raise ValueError("design %s gave points outside [0, 1)" % name)
    design.unit = unit
    return design


def _montecarlo(samples, factors, seed, options):
    return Design(np.random.default_rng(seed).random((samples, factors)))


def latin_hypercube(samples, factors, seed):
    """One point in each of the `samples` equal strata of every factor, at a
    uniform place within its stratum, the strata of the factors paired at
    random (McKay, Beckman & Conover 1979): the draws and the operations of
    scipy.stats.qmc.LatinHypercube(d=factors, seed=seed).random(samples),
    which the tests hold it to, without importing scipy.stats."""
    rng = np.random.default_rng(seed)
    within = rng.uniform(size=(samples, factors))
    strata = np.tile(np.arange(1, samples + 1), (factors, 1))
    for column in range(factors):
        rng.shuffle(strata[column, :])
    return (strata.T - within) / samples


def _lhs(samples, factors, seed, options):
    return Design(latin_hypercube(samples, factors, seed))


def _sobol(samples, factors, seed, options):
    # Scrambled Sobol points; their balance properties hold for powers of 2,
    # other counts are taken as the first `samples` points of the sequence.
    from scipy.stats import qmc

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return Design(qmc.Sobol(d=factors, scramble=True, seed=seed).random(samples))


register("montecarlo", _montecarlo)
register("lhs", _lhs)
register("sobol", _sobol)


def saltelli_design(samples, factors, seed, options):
    """N = samples rows per block, options "replicates" (R, default
    SALTELLI_REPLICATES) and "second_order" (add the BA blocks)."""
    from ..sensitivity import estimators

    d = estimators.saltelli_unit(samples, factors, seed,
                                 int(options.get("replicates", SALTELLI_REPLICATES)),
                                 bool(options.get("second_order", False)))
    return Design(d.unit, {"block": d.block, "block_row": d.row, "replicate": d.replicate})


def morris_levels_to_unit(unit, levels):
    """Grid values l / (P - 1) -> the quantiles (l + 1/2) / P that they draw."""
    return (np.rint(unit * (levels - 1)) + 0.5) / levels


def morris_design(trajectories, factors, seed, options):
    from ..sensitivity import estimators

    levels = int(options.get("levels", MORRIS_LEVELS))
    d = estimators.morris_unit(trajectories, factors, levels, seed)
    # The signed step of each row, exactly +-delta.
    step = np.zeros(len(d.factor))
    moving = np.flatnonzero(d.factor >= 0)
    step[moving] = np.sign(d.unit[moving, d.factor[moving]]
                           - d.unit[moving - 1, d.factor[moving]]) * d.delta
    return Design(morris_levels_to_unit(d.unit, levels),
                  {"trajectory": d.trajectory, "moved": d.factor, "step": step})


register(SALTELLI, saltelli_design)
register(MORRIS, morris_design)
