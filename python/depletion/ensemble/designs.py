"""Sampling designs: points of the unit hypercube, one row per sample.

A design is a function (samples, factors, seed, options) -> Design. It returns
points in [0, 1)^k; uncertainty.draw maps every column through its factor's
inverse distribution function, so each design works with every distribution.
A design may return more rows than `samples` (designs for sensitivity analysis
run N (k + 2) samples, say) and per-row metadata columns (the matrix or the
trajectory a row belongs to), which samples.csv records beside the values.

New designs register themselves with `register`; `tools/ensemble --design`
offers every registered name.
"""

import warnings
from dataclasses import dataclass, field

import numpy as np
from scipy.stats import qmc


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


def _lhs(samples, factors, seed, options):
    # One point in each of the `samples` equal strata of every factor, the
    # strata of the factors paired at random.
    return Design(qmc.LatinHypercube(d=factors, seed=seed).random(samples))


def _sobol(samples, factors, seed, options):
    # Scrambled Sobol points; their balance properties hold for powers of 2,
    # other counts are taken as the first `samples` points of the sequence.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return Design(qmc.Sobol(d=factors, scramble=True, seed=seed).random(samples))


register("montecarlo", _montecarlo)
register("lhs", _lhs)
register("sobol", _sobol)
