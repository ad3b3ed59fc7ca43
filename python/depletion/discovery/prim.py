"""PRIM, the patient rule induction method, for scenario discovery.

PRIM (Friedman and Fisher 1999, "Bump hunting in high-dimensional data",
Statistics and Computing 9:123-143), as used for scenario discovery by Bryant
and Lempert (2010, Technological Forecasting and Social Change 77:34-49), finds
a box of factor space (an interval per numeric factor, a set of categories per
categorical factor) inside which a condition holds in many samples. It peels:
from the box that holds every sample it repeatedly cuts the thin slice
(peel_alpha of the samples in the box) off one side of one factor that raises
the share of samples meeting the condition the most, until the box holds less
than mass_min of the samples; then it pastes slices back while that raises the
share. Every box on the way is kept: the peeling trajectory, from which the
user picks the box that trades coverage against density as the question needs.

The peeling and pasting themselves, and the quasi-p-values of the limits, are
those of the EMA workbench's `ema_workbench.analysis.prim` (Kwakkel 2017), run
on the data as given; this module checks the input, reads the boxes out into
plain tables and adds the resampling test of a box's stability.

Terms, for a box B and the condition y:
  coverage = samples in B meeting y / all samples meeting y
  density  = samples in B meeting y / samples in B
  mass     = samples in B / all samples
  res_dim  = number of factors B restricts
"""

import dataclasses
import warnings

import numpy as np
import pandas as pd

from . import _data
from ._data import DiscoveryError

OBJECTIVES = ("lenient1", "lenient2", "original")

# The workbench counts a sample as a case of interest when y >= threshold and
# keeps the box it found only when its mean is at least that: with y in {0, 1}
# any positive threshold up to 1 counts the true samples, and a tiny one keeps
# every box, so that the whole trajectory is there to choose from.
_CASE_THRESHOLD = 1e-9


def _workbench():
    """The workbench's PRIM module, imported on first use (its package is slow
    to import and warns about optional parts this use does not need)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            from ema_workbench.analysis import prim as wb_prim
        except ImportError as missing:
            raise ImportError("depletion.discovery.prim needs the EMA workbench: "
                              "pip install 'ema-workbench>=2.5' (%s)" % missing) from missing
    return wb_prim


@dataclasses.dataclass(frozen=True)
class Settings:
    """The PRIM settings one run used (see prim())."""
    peel_alpha: float = 0.05
    paste_alpha: float = 0.05
    mass_min: float = 0.05
    objective: str = "lenient1"


def _check_settings(peel_alpha, paste_alpha, mass_min, objective):
    if objective not in OBJECTIVES:
        raise DiscoveryError("objective must be one of %s, not %r"
                             % (", ".join(OBJECTIVES), objective))
    return Settings(_data.fraction(peel_alpha, "peel_alpha", 0.0, 0.5),
                    _data.fraction(paste_alpha, "paste_alpha", 0.0, 0.5),
                    _data.fraction(mass_min, "mass_min", 0.0, 1.0), objective)


def _run(x, y, settings):
    """One PRIM run on the factor table x (as made by factor_table) and the
    boolean y: (trajectory DataFrame, list of box limits, list of quasi-p dicts,
    the initial limits). A box's limits map each factor to (low, high) or to a
    frozenset of categories; a quasi-p dict maps a restricted factor to
    (p of its low limit, p of its high limit), None where that side is free."""
    wb = _workbench()
    # The workbench drops a column named "scenario" and wants string names:
    # it runs on positional names and the results are mapped back.
    names = list(x.columns)
    inner = ["f%d" % j for j in range(len(names))]
    frame = x.set_axis(inner, axis=1)
    # The workbench's pasting writes a midpoint into an integer column, which
    # pandas refuses: integer factors run as floats, and their limits are
    # read back as the integers they let in (the same samples).
    integral = {name for name in inner if pd.api.types.is_integer_dtype(frame[name].dtype)}
    for name in integral:
        frame[name] = frame[name].astype(np.float64)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        run = wb.Prim(frame, y.astype(np.int64), threshold=_CASE_THRESHOLD,
                      obj_function=wb.PRIMObjectiveFunctions(settings.objective),
                      peel_alpha=settings.peel_alpha, paste_alpha=settings.paste_alpha,
                      mass_min=settings.mass_min)
        box = run.find_box()
    back = dict(zip(inner, names))

    def limits(table):
        out = {}
        for name in inner:
            if name not in table.columns:  # a one-category column the workbench left out
                continue
            low, high = table.loc[0, name], table.loc[1, name]
            if isinstance(low, (set, frozenset)):
                out[back[name]] = frozenset(low)
            elif name in integral:
                out[back[name]] = (float(np.ceil(low)), float(np.floor(high)))
            else:
                out[back[name]] = (float(low), float(high))
        return out

    trajectory = box.peeling_trajectory
    table = pd.DataFrame({
        "coverage": trajectory["coverage"].astype(float).to_numpy(),
        "density": trajectory["density"].astype(float).to_numpy(),
        "res_dim": trajectory["res_dim"].astype(np.int64).to_numpy(),
        "mass": trajectory["mass"].astype(float).to_numpy(),
        "n": trajectory["n"].astype(np.int64).to_numpy(),
        "k": trajectory["k"].astype(np.int64).to_numpy(),
    })
    table.insert(len(table.columns), "id", np.arange(len(table), dtype=np.int64))
    table.index.name = "box"
    qps = []
    for qp in box.qp:
        qps.append({back[name]: tuple(None if v is None or v < 0 else float(v)
                                      for v in (values + [-1, -1])[:2])
                    for name, values in qp.items()})
    return table, [limits(b) for b in box.box_lims], qps, limits(run.box_init)


def _restricted(lims, init):
    """{factor: (low restricted, high restricted)} for the factors lims restricts."""
    out = {}
    for factor, full in init.items():
        mine = lims.get(factor, full)
        if isinstance(full, frozenset):
            if mine != full:
                out[factor] = (True, False)
        else:
            low, high = mine[0] != full[0], mine[1] != full[1]
            if low or high:
                out[factor] = (low, high)
    return out


def _inside(x, lims, init):
    """Boolean mask of the rows of x inside the box lims; a side the box leaves
    as it found it is open, so samples beyond the range the box came from count."""
    mask = np.ones(len(x), dtype=bool)
    for factor, (low, high) in _restricted(lims, init).items():
        column = x[factor]
        bound = lims[factor]
        if isinstance(bound, frozenset):
            mask &= column.isin(list(bound)).to_numpy()
            continue
        values = column.to_numpy(dtype=np.float64)
        if low:
            mask &= values >= bound[0]
        if high:
            mask &= values <= bound[1]
    return mask


def prim(x, y, *, peel_alpha=0.05, paste_alpha=0.05, mass_min=0.05, objective="lenient1"):
    """Run PRIM on plain data and return its PrimResult.

    x: DataFrame of factor values, one row a sample and one column a factor
       (numeric, or categorical: a pandas Categorical, strings or booleans).
    y: one boolean per sample, true where the condition holds.
    peel_alpha: share of the box's samples a peel cuts off (0.05).
    paste_alpha: share a paste adds back (0.05).
    mass_min: the smallest share of all samples a box may hold (0.05).
    objective: what a peel maximises: "lenient1" (the workbench's default: gain
       in density per sample removed), "lenient2" (Friedman and Fisher's
       eq. 14.6) or "original" (the density of the peeled box).
    Bad input raises DiscoveryError (a ValueError) naming the problem."""
    settings = _check_settings(peel_alpha, paste_alpha, mass_min, objective)
    table = _data.factor_table(x)
    condition = _data.condition(y, len(table))
    return PrimResult(table, condition, settings, *_run(table, condition, settings))


@dataclasses.dataclass
class Stability:
    """How a box holds up when PRIM runs again on resampled samples.

    table: per factor (in the order of x): `min`, `max` of the box under test
      (NaN where that side is free); `restricted`, the share of resamples whose
      matching box restricts the factor at all; `min_share`, `max_share`, the
      share restricting that side; `min_median`, `max_median`, the median of
      those resampled limits (NaN where no resample restricts the side).
    jaccard: the mean, over resamples, of |A and B| / |A or B| with A the
      samples inside the box under test and B those inside the resample's box,
      both counted on all the samples: 1 when every resample finds the same
      samples.
    same_factors: the share of resamples whose box restricts exactly the
      factors the box under test does.
    resamples: the number of resamples PRIM ran on.
    """
    table: pd.DataFrame
    jaccard: float
    same_factors: float
    resamples: int


class PrimResult:
    """The peeling trajectory of one PRIM run and the boxes on it.

    peeling_trajectory: DataFrame indexed by box number 0..m-1 (box 0 holds
      every sample), columns coverage, density, res_dim, mass, n (samples in
      the box), k (of them meeting the condition), id (= the box number).
    selected: the box number that charts and methods use when given none; the
      last box of the trajectory at first (the workbench's convention).
    x, y: the factor table and condition PRIM ran on.
    """

    def __init__(self, x, y, settings, trajectory, lims, qps, init):
        self.x = x
        self.y = y
        self.settings = settings
        self.peeling_trajectory = trajectory
        self._lims = lims
        self._qps = qps
        self._init = init
        self.selected = len(trajectory) - 1

    @property
    def factors(self):
        """The factor names, in the order of x."""
        return list(self.x.columns)

    def _box(self, i):
        if i is None:
            return self.selected
        n = len(self.peeling_trajectory)
        if isinstance(i, bool) or not isinstance(i, (int, np.integer)) or not -n <= i < n:
            raise DiscoveryError("box %r is not on the peeling trajectory (boxes 0 to %d)"
                                 % (i, n - 1))
        return int(i) % n

    def select(self, i):
        """Make box i the selected one; returns self."""
        self.selected = self._box(i)
        return self

    def choose(self, min_density, max_res_dim=None):
        """The number of the box with the largest coverage among those whose
        density is at least min_density (and that restrict at most max_res_dim
        factors); on a tie the denser, then the earlier box. DiscoveryError
        when no box qualifies. Does not change `selected`."""
        t = self.peeling_trajectory
        ok = t["density"] >= float(min_density)
        if max_res_dim is not None:
            ok &= t["res_dim"] <= int(max_res_dim)
        if not ok.any():
            raise DiscoveryError("no box on the peeling trajectory has a density of at least "
                                 "%g%s (the densest has %.3g)"
                                 % (min_density, "" if max_res_dim is None else
                                    " with at most %d restricted factors" % max_res_dim,
                                    t["density"].max()))
        candidates = t[ok].sort_values(["coverage", "density", "id"],
                                       ascending=[False, False, True])
        return int(candidates["id"].iloc[0])

    def stats(self, i=None):
        """The trajectory's row of box i as a Series."""
        return self.peeling_trajectory.iloc[self._box(i)]

    def limits(self, i=None, all_factors=False):
        """The limits of box i (default: the selected box) as a DataFrame indexed
        by factor, in the order of x, with the columns:
          min, max: the box's interval of a numeric factor (NaN for a
            categorical one);
          qp_min, qp_max: the quasi-p-value of that limit (NaN where the side
            is not restricted): the one-sided binomial probability of finding
            at least the box's k cases among its n samples if the cases
            occurred at the density of the box with that limit removed
            (Bryant and Lempert 2010). Small values (below 0.05, say) mark a
            limit the data support; a large one marks a limit that may be
            chance;
          categories: the categories the box keeps, a tuple (None for numeric
            factors); present only when x has a categorical factor.
        By default only the factors the box restricts are listed, as the
        exploratory-modelling tools list a box; all_factors=True lists every
        factor, an unrestricted one with the range of its samples."""
        lims = self._lims[self._box(i)]
        qps = self._qps[self._box(i)]
        restricted = _restricted(lims, self._init)
        categorical = any(isinstance(t, pd.CategoricalDtype) for t in self.x.dtypes)
        rows = []
        for factor in self.factors:
            if factor not in self._init or (not all_factors and factor not in restricted):
                if all_factors and factor not in self._init:  # a single category
                    rows.append(self._row(factor, frozenset(self.x[factor].unique()),
                                          (None, None), categorical))
                continue
            rows.append(self._row(factor, lims.get(factor, self._init[factor]),
                                  qps.get(factor, (None, None)), categorical))
        columns = ["min", "max", "qp_min", "qp_max"] + (["categories"] if categorical else [])
        table = pd.DataFrame(rows, columns=["factor"] + columns).set_index("factor")
        for column in ("min", "max", "qp_min", "qp_max"):
            table[column] = table[column].astype(float)
        return table

    @staticmethod
    def _row(factor, bound, qp, categorical):
        nan = float("nan")
        qp = [nan if v is None else v for v in qp]
        if isinstance(bound, frozenset):
            row = [factor, nan, nan, qp[0], qp[1]]
            return row + [tuple(sorted(bound, key=str))]
        row = [factor, bound[0], bound[1], qp[0], qp[1]]
        return row + ([None] if categorical else [])

    def box_limits(self, i=None):
        """Box i's limits as {factor: (min, max) or frozenset of categories},
        every factor included."""
        lims = dict(self._init)
        lims.update(self._lims[self._box(i)])
        return lims

    def restricted(self, i=None):
        """The factors box i restricts, in the order of x."""
        found = _restricted(self._lims[self._box(i)], self._init)
        return [f for f in self.factors if f in found]

    def inside(self, i=None, x=None):
        """Boolean array: which samples of x (default: the samples PRIM ran on)
        lie in box i."""
        table = self.x if x is None else _data.factor_table(x)
        missing = [f for f in self.restricted(i) if f not in table.columns]
        if missing:
            raise DiscoveryError("x lacks the factor(s) the box restricts: %s"
                                 % ", ".join(missing))
        return _inside(table, self._lims[self._box(i)], self._init)

    def stability(self, i=None, resamples=20, method="bootstrap", fraction=0.5, seed=0):
        """Re-run PRIM, with the same settings, on `resamples` resamples of the
        samples and compare the box each finds with box i (default: the
        selected box); returns a Stability.

        method "bootstrap" draws as many samples as there are, with
        replacement; "subsample" draws fraction of them without replacement
        (the workbench's resampling, fraction 0.5). In each resample's
        trajectory the box nearest to box i in (coverage, density) is the one
        compared. A resample whose condition holds in none or all of its
        samples is skipped. seed makes the draws repeatable."""
        box = self._box(i)
        resamples = _data.count(resamples, "resamples")
        if method not in ("bootstrap", "subsample"):
            raise DiscoveryError("method must be 'bootstrap' or 'subsample', not %r" % method)
        n = len(self.x)
        if method == "subsample":
            size = int(round(_data.fraction(fraction, "fraction") * n))
            if size < 2:
                raise DiscoveryError("fraction %g of %d samples leaves fewer than 2" %
                                     (fraction, n))
        rng = np.random.default_rng(seed)
        target = self.peeling_trajectory.iloc[box]
        mine = self._lims[box]
        my_factors = set(_restricted(mine, self._init))
        inside = _inside(self.x, mine, self._init)
        found, jaccard, same = [], [], 0
        for _ in range(resamples):
            if method == "bootstrap":
                rows = rng.integers(0, n, size=n)
            else:
                rows = rng.choice(n, size=size, replace=False)
            y = self.y[rows]
            if y.all() or not y.any():
                continue
            x = self.x.iloc[rows].reset_index(drop=True)
            for factor in x.columns:
                if isinstance(x[factor].dtype, pd.CategoricalDtype):
                    x[factor] = x[factor].cat.remove_unused_categories()
            table, lims, _, init = _run(x, y, self.settings)
            distance = np.hypot(table["coverage"] - target["coverage"],
                                table["density"] - target["density"])
            theirs = lims[int(np.argmin(distance.to_numpy()))]
            restricted = _restricted(theirs, init)
            found.append((theirs, restricted))
            other = _inside(self.x, theirs, init)
            union = int((inside | other).sum())
            jaccard.append(int((inside & other).sum()) / union if union else 1.0)
            same += set(restricted) == my_factors
        if not found:
            raise DiscoveryError("every resample had the condition in none or all of its "
                                 "samples: too few samples meet it to resample")
        rows = []
        mine_restricted = _restricted(mine, self._init)
        for factor in self.factors:
            lo_hi = mine_restricted.get(factor, (False, False))
            bound = mine.get(factor)
            numeric = bound is not None and not isinstance(bound, frozenset)
            row = {"factor": factor,
                   "min": bound[0] if numeric and lo_hi[0] else np.nan,
                   "max": bound[1] if numeric and lo_hi[1] else np.nan}
            lows = [l[factor][0] for l, r in found
                    if factor in r and r[factor][0] and not isinstance(l[factor], frozenset)]
            highs = [l[factor][1] for l, r in found
                     if factor in r and r[factor][1] and not isinstance(l[factor], frozenset)]
            row["restricted"] = sum(factor in r for _, r in found) / len(found)
            row["min_share"] = sum(factor in r and r[factor][0] for _, r in found) / len(found)
            row["max_share"] = sum(factor in r and r[factor][1] for _, r in found) / len(found)
            row["min_median"] = float(np.median(lows)) if lows else np.nan
            row["max_median"] = float(np.median(highs)) if highs else np.nan
            rows.append(row)
        table = pd.DataFrame(rows).set_index("factor")
        return Stability(table, float(np.mean(jaccard)), same / len(found), len(found))
