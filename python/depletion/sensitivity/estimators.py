"""Global sensitivity analysis: the Saltelli and Morris designs in the unit
hypercube and the estimators of their indices, on plain numpy arrays.

Nothing here runs the model. A design gives unit values (one row per run, one
column per factor, each in [0, 1]); the caller maps them through the factors'
distributions, runs the rows, and hands the outputs back in the design's row
order. Outputs are arrays of shape (rows,) or (rows, ...): every trailing
position (a metric, or a series in one year) is analysed at once.

Saltelli design, N rows per block, k factors, N (k + 2) rows in this order:
    A (rows 0 .. N-1), B (N .. 2N-1), AB_1, ..., AB_k (AB_i holds A with
    column i taken from B; rows (2 + i) N .. (3 + i) N - 1, i counted from 0).
Morris design, R trajectories of k + 1 points, R (k + 1) rows, trajectory by
trajectory; row j > 0 of a trajectory differs from row j - 1 in one factor.

Failed runs are NaN outputs. An index that needs a NaN output is NaN, and its
reason names the samples (design rows) that failed; no row is dropped, since
dropping rows would silently change the estimator. An output that is constant
over A and B has no variance to share out: its Sobol indices are NaN with that
reason.
"""

import os
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy as np
from scipy.stats import qmc

# Number of bootstrap resamples and the confidence level of the intervals.
BOOTSTRAP = 1000
LEVEL = 0.95
# An interval wider than this is flagged: the index is not known well enough to
# rank factors by it.
WIDE = 0.1
# Threads of the bootstrap (the analysis of one ensemble, not of the model).
THREADS = 6


@dataclass
class SaltelliDesign:
    """unit: (N (k + 2), k) array. block[r]: "A", "B" or "AB<i>" (i from 1),
    row[r]: the row's index within its block (0 .. N-1)."""
    unit: np.ndarray
    block: np.ndarray
    row: np.ndarray
    n: int
    k: int


@dataclass
class MorrisDesign:
    """unit: (R (k + 1), k) array on the P-level grid. trajectory[r]: the
    row's trajectory (0 .. R-1); factor[r]: the factor (0 .. k-1) that moved to
    reach this row from the one before, -1 for a trajectory's first point."""
    unit: np.ndarray
    trajectory: np.ndarray
    factor: np.ndarray
    levels: int
    delta: float


def saltelli_blocks(n, k):
    """The block names and in-block indices of the N (k + 2) rows."""
    names = ["A", "B"] + ["AB%d" % (i + 1) for i in range(k)]
    block = np.repeat(np.array(names), n)
    row = np.tile(np.arange(n), k + 2)
    return block, row


def saltelli_unit(n, k, seed):
    """The Saltelli design (Saltelli et al. 2010, Comput. Phys. Commun. 181:259)
    for k factors and N rows per block, from one scrambled Sobol sequence of
    dimension 2k (A: its first k columns, B: its last k).

    N must be a power of two: only then are the Sobol points balanced (each
    dyadic box of the unit cube holds its share of them), which is what makes
    the quasi-random design converge faster than random sampling; any other N
    raises ValueError naming the two nearest powers."""
    n, k = int(n), int(k)
    if k < 1:
        raise ValueError("a Saltelli design needs at least one factor")
    if n < 2 or n & (n - 1):
        below = 1 << max(1, n.bit_length() - 1)
        raise ValueError(
            "the Saltelli design needs a power of two samples per block "
            "(Sobol points are balanced only then), not %d: take %d or %d"
            % (n, below, below * 2))
    # Scrambled Sobol points: Owen scrambling (Owen 1995) keeps the balance and
    # makes the estimates unbiased and their error estimable.
    sobol = qmc.Sobol(d=2 * k, scramble=True, seed=np.random.default_rng(seed))
    points = sobol.random_base2(n.bit_length() - 1)
    a, b = points[:, :k], points[:, k:]
    blocks = [a, b]
    for i in range(k):
        ab = a.copy()
        ab[:, i] = b[:, i]
        blocks.append(ab)
    block, row = saltelli_blocks(n, k)
    return SaltelliDesign(np.vstack(blocks), block, row, n, k)


def morris_delta(levels):
    """The Morris step on a P-level grid, as a fraction of the unit range."""
    return levels / (2.0 * (levels - 1))


def morris_unit(r, k, levels, seed):
    """R Morris trajectories (Morris 1991, Technometrics 33:161; random start,
    order and direction as in Campolongo et al. 2007, Environ. Model. Softw.
    22:1509) of k + 1 points each on the grid {0, 1/(P-1), ..., 1}: each step
    moves one factor, each factor once, by delta = P / (2 (P - 1)).

    P must be even and at least 2: then delta is P/2 grid steps, every point
    stays on the grid, and each level is reached equally often."""
    r, k, levels = int(r), int(k), int(levels)
    if k < 1 or r < 1:
        raise ValueError("a Morris design needs at least one factor and one trajectory")
    if levels < 2 or levels % 2:
        raise ValueError(
            "the Morris grid needs an even number of levels (2, 4, 6, ...), not %d: "
            "only then does the step P/(2(P-1)) land on the grid" % levels)
    rng = np.random.default_rng(seed)
    jump = levels // 2            # delta in grid steps
    grid = np.empty((r, k + 1, k), dtype=np.int64)
    moved = np.full((r, k + 1), -1, dtype=np.int64)
    for t in range(r):
        # A base point from which a step up stays on the grid; a factor that
        # goes down starts one step above it.
        base = rng.integers(0, levels - jump, size=k)
        up = rng.integers(0, 2, size=k).astype(bool)
        order = rng.permutation(k)
        point = np.where(up, base, base + jump)
        grid[t, 0] = point
        for j, i in enumerate(order):
            point = point.copy()
            point[i] += jump if up[i] else -jump
            grid[t, j + 1] = point
            moved[t, j + 1] = i
    unit = (grid / (levels - 1)).reshape(r * (k + 1), k)
    trajectory = np.repeat(np.arange(r), k + 1)
    return MorrisDesign(unit, trajectory, moved.reshape(-1), levels, morris_delta(levels))


# ---------------------------------------------------------------- estimators

def _flat(y, rows):
    y = np.asarray(y, dtype=np.float64)
    if y.shape[:1] != (rows,):
        raise ValueError("expected %d output rows in design order, got shape %s"
                         % (rows, y.shape))
    return y.reshape(rows, -1), y.shape[1:]


def _column_sums(x):
    """Sums over the first axis, each column added in row order whatever the
    other columns: an output's numbers do not depend on which outputs are
    analysed with it (numpy's own reductions change their order with the
    array's shape)."""
    x = np.asarray(x, dtype=np.float64)
    return (np.ones(x.shape[0]) @ x.reshape(x.shape[0], -1)).reshape(x.shape[1:])


def _counts(rng, batch, n):
    """Bootstrap weights: how often each of n rows is drawn, for `batch`
    resamples of n rows with replacement."""
    draws = rng.integers(0, n, size=(batch, n))
    draws += (np.arange(batch) * n)[:, None]
    return np.bincount(draws.ravel(), minlength=batch * n).reshape(batch, n).astype(np.float64)


def _bootstrap_means(terms, resamples, seed, chunk_elements=1_000_000):
    """Means over rows of `terms` (n, q) for each of `resamples` resamples of
    the rows (the same resample for every column): (resamples, q)."""
    n, q = terms.shape
    rng = np.random.default_rng(seed)
    out = np.empty((resamples, q))
    # The batch size depends on n only, so that every block of columns gets
    # the same resamples.
    batch = max(1, min(resamples, chunk_elements // n))
    for start in range(0, resamples, batch):
        stop = min(resamples, start + batch)
        out[start:stop] = _counts(rng, stop - start, n) @ terms / n
    return out


def _map(function, items):
    """map() over threads: the bootstrap's matrix products release the GIL.
    Each item's result depends on the item only, so the thread count changes
    nothing but the time."""
    items = list(items)
    workers = min(THREADS, os.cpu_count() or 1, len(items))
    if workers <= 1:
        return [function(x) for x in items]
    with ThreadPoolExecutor(workers) as pool:
        return list(pool.map(function, items))


def _missing(rows, failed, what="samples", every=None):
    """Why an index is NaN: the rows it needs that have no value, those of
    failed runs named apart from those whose output is undefined."""
    rows = np.asarray(rows, dtype=np.int64)
    if every is not None and rows.size == every:
        return "no value in any of the %s" % what
    if failed is None:
        return "no value in %s %s" % (what, _list_rows(rows))
    bad = np.asarray(failed, dtype=bool)[rows]
    parts = []
    if bad.any():
        parts.append("%s %s failed" % (what, _list_rows(rows[bad])))
    if (~bad).any():
        parts.append("no value in %s %s" % (what, _list_rows(rows[~bad])))
    return "; ".join(parts)


def _list_rows(rows, limit=5):
    rows = [int(r) for r in rows]
    text = ", ".join(str(r) for r in rows[:limit])
    if len(rows) > limit:
        text += " and %d more" % (len(rows) - limit)
    return text


def _sobol_ratios(means, k, m):
    """Row means of the terms laid out as [S1 terms (k m), ST terms (k m),
    mean f^2 (m), mean f (m)], shape (s, (2k + 2) m) -> S1, ST (s, k, m) and
    V (s, m)."""
    s = means.shape[0]
    v = means[:, 2 * k * m:(2 * k + 1) * m] - means[:, (2 * k + 1) * m:] ** 2
    with np.errstate(divide="ignore", invalid="ignore"):
        s1 = means[:, :k * m].reshape(s, k, m) / v[:, None, :]
        st = means[:, k * m:2 * k * m].reshape(s, k, m) / v[:, None, :]
    return s1, st, v


@dataclass
class SobolIndices:
    """Arrays of shape (k,) + the outputs' trailing shape. lo/hi bound the
    bootstrap interval; reason is "" where the index was computed, else why it
    is NaN. wide_S1/wide_ST: the interval is wider than WIDE."""
    S1: np.ndarray
    S1_lo: np.ndarray
    S1_hi: np.ndarray
    ST: np.ndarray
    ST_lo: np.ndarray
    ST_hi: np.ndarray
    reason: np.ndarray
    variance: np.ndarray    # variance of the output over A and B, trailing shape

    @property
    def wide_S1(self):
        return (self.S1_hi - self.S1_lo) > WIDE

    @property
    def wide_ST(self):
        return (self.ST_hi - self.ST_lo) > WIDE


def sobol_indices(y, k, resamples=BOOTSTRAP, seed=0, level=LEVEL, failed=None):
    """First-order and total Sobol indices from the outputs of a Saltelli
    design in its row order: y of shape (N (k + 2),) or (N (k + 2), ...).

    S1_i = mean f(B) (f(AB_i) - f(A)) / V   (Saltelli et al. 2010, Table 2 b)
    ST_i = mean (f(A) - f(AB_i))^2 / (2 V)  (Jansen 1999, Comput. Phys.
                                            Commun. 117:35)
    V: the variance of f over the 2N rows of A and B together. The outputs
    are first centred on their mean over A and B. That leaves the expectation
    of S1 unchanged (f(AB_i) - f(A) has mean zero) but removes a noise term
    proportional to the mean: without it an output such as a peak year near
    2030 with a spread of a few years would give meaningless first-order
    indices. ST and V do not depend on the shift.
    Intervals: percentile bootstrap (Efron & Tibshirani 1993) resampling the N
    row indices jointly (row j of A, B and every AB_i together), seeded.
    failed: optional booleans over the rows, the runs that failed; the reason
    of a NaN index names them apart from rows whose output is merely NaN."""
    k = int(k)
    total = np.asarray(y).shape[0]
    if total % (k + 2):
        raise ValueError("%d outputs do not make a Saltelli design of %d factors" % (total, k))
    n = total // (k + 2)
    flat, trailing = _flat(y, total)
    m = flat.shape[1]
    blocks = flat.reshape(k + 2, n, m)
    missing = np.isnan(blocks)
    s1, st, s1_lo, s1_hi, st_lo, st_hi = (np.empty((k, m)) for _ in range(6))
    var = np.empty(m)
    lo_q, hi_q = (1 - level) / 2, 1 - (1 - level) / 2

    def block(cols):
        """Estimates and intervals of the outputs `cols`."""
        f = blocks[:, :, cols]
        gone = missing[:, :, cols]
        base = np.concatenate([f[0], f[1]])
        # (outputs with no value at all get a centre of 0; their indices are NaN)
        counted = (~np.isnan(base)).sum(axis=0)
        centre = _column_sums(np.where(np.isnan(base), 0.0, base)) / np.maximum(counted, 1)
        c = np.where(gone, 0.0, f - centre)
        a, b, ab = c[0], c[1], c[2:]                            # ab: (k, n, mm)
        mm = len(cols)
        # Every estimate is a ratio of row means; the bootstrap resamples the
        # rows of these terms, all outputs and factors of the block at once.
        terms = np.concatenate([
            (b[None] * (ab - a[None])).transpose(1, 0, 2).reshape(n, k * mm),
            (0.5 * (a[None] - ab) ** 2).transpose(1, 0, 2).reshape(n, k * mm),
            0.5 * (a * a + b * b),                               # mean of f^2 over A and B
            0.5 * (a + b),                                       # mean of f over A and B
        ], axis=1)
        point = _sobol_ratios(_column_sums(terms)[None] / n, k, mm)
        boot_s1, boot_st, _ = _sobol_ratios(_bootstrap_means(terms, resamples, seed), k, mm)
        with np.errstate(invalid="ignore"):
            return cols, point, np.quantile(boot_s1, [lo_q, hi_q], axis=0), \
                np.quantile(boot_st, [lo_q, hi_q], axis=0)

    # The same resamples for every output; a block of outputs at a time keeps
    # the terms and the bootstrap array of a block near 16 MB whatever N and
    # the number of outputs; blocks in parallel threads.
    step = max(1, min(2_000_000 // (resamples * (2 * k + 2)), 2_000_000 // (n * (2 * k + 2))))
    for cols, point, q1, qt in _map(block, (np.arange(j, min(m, j + step))
                                            for j in range(0, m, step))):
        s1[:, cols], st[:, cols], var[cols] = point[0][0], point[1][0], point[2][0]
        s1_lo[:, cols], s1_hi[:, cols] = q1
        st_lo[:, cols], st_hi[:, cols] = qt

    reason = np.full((k, m), "", dtype=object)
    bad = np.zeros((k, m), dtype=bool)
    for j in range(m):
        if missing[:, :, j].all():
            reason[:, j] = "no value in any sample"
            bad[:, j] = True
            continue
        # Every index needs all of A and B; index i also AB_i.
        rows_ab = np.flatnonzero(missing[0, :, j]).tolist() + \
            (n + np.flatnonzero(missing[1, :, j])).tolist()
        if not rows_ab and np.all(blocks[:2, :, j] == blocks[0, 0, j]):
            reason[:, j] = "output constant over A and B: no variance to apportion"
            bad[:, j] = True
            continue
        for i in range(k):
            parts = [_missing(rows_ab, failed) + " (A/B rows)"] if rows_ab else []
            rows = np.flatnonzero(missing[2 + i, :, j])
            if rows.size:
                parts.append(_missing((2 + i) * n + rows, failed) + " (AB%d rows)" % (i + 1))
            if parts:
                reason[i, j] = "; ".join(parts)
                bad[i, j] = True
    for arr in (s1, s1_lo, s1_hi, st, st_lo, st_hi):
        arr[bad] = np.nan
    var = np.where(missing[:2].any(axis=(0, 1)), np.nan, var)

    shape = (k,) + trailing
    return SobolIndices(*(x.reshape(shape) for x in (s1, s1_lo, s1_hi, st, st_lo, st_hi)),
                        reason.reshape(shape), var.reshape(trailing))


@dataclass
class MorrisIndices:
    """Arrays of shape (k,) + the outputs' trailing shape. Elementary effects
    are changes of the output per unit of the factor's unit range (its whole
    quantile range), so mu* compares factors whatever their units."""
    mu: np.ndarray
    mu_star: np.ndarray
    mu_star_lo: np.ndarray
    mu_star_hi: np.ndarray
    sigma: np.ndarray
    reason: np.ndarray


def elementary_effects(y, unit):
    """Elementary effects of a Morris design in its row order: (R, k) + trailing
    shape, effect [t, i] of the step of trajectory t that moved factor i."""
    unit = np.asarray(unit, dtype=np.float64)
    rows, k = unit.shape
    if rows % (k + 1):
        raise ValueError("%d rows do not make Morris trajectories of %d factors" % (rows, k))
    dx = np.diff(unit.reshape(rows // (k + 1), k + 1, k), axis=1)     # (R, k, k)
    moved = dx != 0
    if not np.all(moved.sum(axis=2) == 1):
        raise ValueError("not a Morris design: each step must move exactly one factor")
    factor = np.full((rows // (k + 1), k + 1), -1)
    factor[:, 1:] = moved.argmax(axis=2)
    step = np.zeros((rows // (k + 1), k + 1))
    step[:, 1:] = np.take_along_axis(dx, factor[:, 1:, None], axis=2)[:, :, 0]
    return effects_from_steps(y, factor.reshape(-1), step.reshape(-1), k)


def effects_from_steps(y, factor, step, k):
    """Elementary effects from a Morris design described row by row: factor[r]
    the factor moved to reach row r from row r - 1 (-1 at a trajectory's
    start), step[r] the signed change of its unit value. Rows come trajectory
    by trajectory, k + 1 each. Result: (R, k) + trailing shape."""
    factor = np.asarray(factor).astype(np.int64)
    step = np.asarray(step, dtype=np.float64)
    rows = factor.shape[0]
    if rows % (k + 1):
        raise ValueError("%d rows do not make Morris trajectories of %d factors" % (rows, k))
    r = rows // (k + 1)
    flat, trailing = _flat(y, rows)
    m = flat.shape[1]
    factor = factor.reshape(r, k + 1)
    step = step.reshape(r, k + 1)
    if np.any(factor[:, 0] != -1) or \
            not np.all(np.sort(factor[:, 1:], axis=1) == np.arange(k)):
        raise ValueError("not a Morris design: each trajectory must start at a base "
                         "point and move every factor once")
    if np.any(step[:, 1:] == 0):
        raise ValueError("not a Morris design: a step of zero")
    df = np.diff(flat.reshape(r, k + 1, m), axis=1) / step[:, 1:, None]  # (R, k steps, m)
    effects = np.empty((r, k, m))
    np.put_along_axis(effects, factor[:, 1:, None], df, axis=1)
    return effects.reshape((r, k) + trailing)


def morris_indices(y, unit, resamples=BOOTSTRAP, seed=0, level=LEVEL, failed=None):
    """mu, mu* and sigma of the elementary effects of a Morris design
    (Morris 1991 for mu and sigma; mu*, the mean absolute effect, Campolongo
    et al. 2007), with a percentile-bootstrap interval of mu* resampling whole
    trajectories, seeded. y and unit are in the design's row order; failed as
    for sobol_indices."""
    return morris_summary(elementary_effects(y, unit), resamples, seed, level, failed)


def morris_summary(ee, resamples=BOOTSTRAP, seed=0, level=LEVEL, failed=None):
    """mu, mu*, its interval and sigma from elementary effects (R, k) + trailing.
    failed: optional booleans over the R (k + 1) rows of the design."""
    ee = np.asarray(ee, dtype=np.float64)
    r, k = ee.shape[:2]
    trailing = ee.shape[2:]
    ee = ee.reshape(r, k, -1)
    m = ee.shape[2]
    missing = np.isnan(ee)
    e = np.where(missing, 0.0, ee)
    mu = _column_sums(e) / r
    mu_star = _column_sums(np.abs(e)) / r
    sigma = np.sqrt(_column_sums((e - mu) ** 2) / (r - 1)) if r > 1 else np.full((k, m), np.nan)
    lo_q, hi_q = (1 - level) / 2, 1 - (1 - level) / 2
    lo = np.empty((k * m,))
    hi = np.empty((k * m,))
    flat = np.abs(e).reshape(r, k * m)
    step = max(1, 2_000_000 // resamples)

    def interval(start):
        boot = _bootstrap_means(flat[:, start:start + step], resamples, seed)
        with np.errstate(invalid="ignore"):
            return start, np.quantile(boot, [lo_q, hi_q], axis=0)

    for start, q in _map(interval, range(0, k * m, step)):
        lo[start:start + step], hi[start:start + step] = q
    lo, hi = lo.reshape(k, m), hi.reshape(k, m)

    reason = np.full((k, m), "", dtype=object)
    if r < 2:
        reason[:] = "one trajectory: sigma undefined"
    bad = missing.any(axis=0)
    failed_t = None if failed is None else \
        np.asarray(failed, dtype=bool).reshape(r, k + 1).any(axis=1)
    for i, j in zip(*np.nonzero(bad)):
        trajectories = np.flatnonzero(missing[:, i, j])
        reason[i, j] = _missing(trajectories, failed_t, "trajectories", every=r)
    for arr in (mu, mu_star, lo, hi, sigma):
        arr[bad] = np.nan
    shape = (k,) + trailing
    return MorrisIndices(*(x.reshape(shape) for x in (mu, mu_star, lo, hi, sigma)),
                         reason.reshape(shape))
