"""Scenario discovery and robustness on plain data.

    from depletion import discovery
    r = discovery.prim(x, y)          # x: DataFrame of factors, y: booleans
    r.peeling_trajectory              # coverage, density, res_dim, ... per box
    r.limits(r.choose(min_density=0.9))
    r.stability(resamples=20)
    discovery.tree(x, y).rules        # a classification tree as a second view
    discovery.feature_scores(x, y)    # how much each factor tells about y
    rb = discovery.robustness(outcomes, goal="shortfall <= 0.05",
                              objectives={"cost": "min"})
    rb.table                          # per policy: share meeting the goal, regret, ...
    discovery.charts.tradeoff(r)      # matplotlib Figures
    # on an ensemble that has run (experiment.py, conditions.py, report.py):
    d = discovery.discover("run/ensemble", "Oil.peak_year < 2030")
    c = discovery.compare("run/ensemble", goal="World.shortfall_year is None",
                          objectives={"World.cumulative_2100": "max"})

See docs/discovery-api.md.
"""

from ._data import DiscoveryError
from .prim import PrimResult, Stability, prim
from .robustness import Robustness, regret, robustness, satisficing, spread
from .trees import TreeResult, feature_scores, tree
from . import charts
from .conditions import Condition
from .experiment import Comparison, Discovery, compare, discover

__all__ = ["DiscoveryError", "PrimResult", "Stability", "prim", "TreeResult", "tree",
           "feature_scores", "Robustness", "robustness", "satisficing", "regret", "spread",
           "charts", "Condition", "Discovery", "discover", "Comparison", "compare"]
