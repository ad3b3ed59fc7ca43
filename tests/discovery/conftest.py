"""Shared fixtures of the discovery tests (run on the installed package)."""

import matplotlib  # noqa: E402

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402
from scipy.stats import qmc  # noqa: E402


def latin_hypercube(n, ranges, seed):
    """n Latin-hypercube samples of the factors {name: (low, high)}."""
    unit = qmc.LatinHypercube(d=len(ranges), seed=seed).random(n)
    lows = np.array([r[0] for r in ranges.values()])
    highs = np.array([r[1] for r in ranges.values()])
    return pd.DataFrame(lows + unit * (highs - lows), columns=list(ranges))


def in_box(x, box):
    """The condition 'inside box' for {factor: (low, high)}."""
    mask = np.ones(len(x), dtype=bool)
    for factor, (low, high) in box.items():
        mask &= (x[factor] >= low).to_numpy() & (x[factor] <= high).to_numpy()
    return mask


@pytest.fixture(scope="session")
def known_box():
    """8 factors on ranges of different scales, the condition a box on three of
    them (one restricted on both sides, one from below, one from above); the
    other five are noise."""
    ranges = {"demand_growth": (0.0, 0.04), "urr_scale": (0.5, 1.5), "kDD": (0.01, 0.05),
              "price $/bbl": (20.0, 150.0), "n1": (0.0, 1.0), "n2": (-5.0, 5.0),
              "n3": (0.0, 100.0), "n4": (1.0, 2.0)}
    box = {"demand_growth": (0.01, 0.03), "urr_scale": (0.9, 1.5), "kDD": (0.01, 0.035)}
    x = latin_hypercube(3000, ranges, seed=7)
    return x, in_box(x, box), box, ranges
