"""Global sensitivity analysis: the Saltelli and Morris designs in the unit
hypercube and the estimators of their indices, on plain numpy arrays.

Nothing here runs the model. A design gives unit values (one row per run, one
column per factor, each in [0, 1)); the caller maps them through the factors'
distributions, runs the rows, and hands the outputs back in the design's row
order. Outputs are arrays of shape (rows,) or (rows, ...): every trailing
position (a metric, or a series in one year) is analysed at once.

Saltelli design, N rows per block, k factors, R replicates: replicate after
replicate, each N (k + 2) rows (N (2k + 2) with second-order blocks) in this
order:
    A, B, AB_1, ..., AB_k [, BA_1, ..., BA_k]
AB_i holds A with column i taken from B, BA_i holds B with column i taken
from A. Each replicate is its own independently scrambled Sobol sequence.
Morris design, R trajectories of k + 1 points, R (k + 1) rows, trajectory by
trajectory; row j > 0 of a trajectory differs from row j - 1 in one factor.

Confidence intervals of the Sobol indices come from the spread of the
independent replicates: the index is estimated in each replicate, the
estimate is their mean and the interval the Student t interval of that mean
over the R replicates (randomised quasi-Monte Carlo: Owen, "Monte Carlo
theory, methods and examples", ch. 17; L'Ecuyer et al. 2018, "Randomized
quasi-Monte Carlo: an introduction for practitioners"). The rows of one
scrambled design are not independent draws, so resampling them (a bootstrap)
overstates the error of a quasi-random design several times over; the
replicates are independent, and their spread is the error of the design.
Intervals are given as half-widths (S1_conf, ...), as SALib gives them.

The sums the estimators need are gathered chunk by chunk (`SobolSums`,
`MorrisSums`), so that an ensemble's outputs can be read a block of rows at a
time; `sobol_indices` and `morris_indices` feed a whole array at once.

Failed runs are NaN outputs. An index that needs a NaN output is NaN, and its
reason names the samples (design rows) that failed; no row is dropped, since
dropping rows would silently change the estimator. An output that is constant
over A and B has no variance to share out: its Sobol indices are NaN with that
reason.
"""

from dataclasses import dataclass

import numpy as np
from scipy import stats
from scipy.stats import qmc

from ..ensemble.designs import SALTELLI_REPLICATES

# Confidence level of the intervals.
LEVEL = 0.95
# An interval wider than this (twice the half-width) is flagged: the index is
# not known well enough to rank factors by it.
WIDE = 0.1
# Replicates of a Saltelli design unless asked otherwise (why 8: designs.py).
REPLICATES = SALTELLI_REPLICATES
# Rows of each block read and summed at a time: the memory of an analysis is
# this many rows of every block times the outputs, whatever N and R.
CHUNK = 256
# Morris trajectories summed at a time.
TRAJECTORY_CHUNK = 256


@dataclass
class SaltelliDesign:
    """unit: (R N (k + 2), k) array (R N (2k + 2) with second-order blocks).
    block[r]: "A", "B", "AB<i>" or "BA<i>" (i from 1), row[r]: the row's index
    within its block (0 .. N-1), replicate[r]: its replicate (0 .. R-1)."""
    unit: np.ndarray
    block: np.ndarray
    row: np.ndarray
    replicate: np.ndarray
    n: int
    k: int
    replicates: int = 1
    second_order: bool = False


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


def block_names(k, second_order=False):
    """The blocks of one replicate, in their order."""
    names = ["A", "B"] + ["AB%d" % (i + 1) for i in range(k)]
    if second_order:
        names += ["BA%d" % (i + 1) for i in range(k)]
    return names


def saltelli_blocks(n, k, replicates=1, second_order=False):
    """The block names, in-block indices and replicates of the design's rows."""
    names = block_names(k, second_order)
    block = np.tile(np.repeat(np.array(names), n), replicates)
    row = np.tile(np.arange(n), len(names) * replicates)
    replicate = np.repeat(np.arange(replicates), len(names) * n)
    return block, row, replicate


def saltelli_unit(n, k, seed, replicates=1, second_order=False):
    """The Saltelli design (Saltelli et al. 2010, Comput. Phys. Commun. 181:259)
    for k factors and N rows per block, R times: each replicate from a
    scrambled Sobol sequence of dimension 2k of its own (A: its first k
    columns, B: its last k), the scramblings drawn one after the other from
    one generator seeded by `seed`. The first replicate is therefore the
    same whatever R. second_order adds the blocks BA_i that the second-order
    indices need (Saltelli 2002, Comput. Phys. Commun. 145:280).

    N must be a power of two: only then are the Sobol points balanced (each
    dyadic box of the unit cube holds its share of them), which is what makes
    the quasi-random design converge faster than random sampling; any other N
    raises ValueError naming the two nearest powers."""
    n, k, replicates = int(n), int(k), int(replicates)
    if k < 1:
        raise ValueError("a Saltelli design needs at least one factor")
    if replicates < 1:
        raise ValueError("a Saltelli design needs at least one replicate")
    if n < 2 or n & (n - 1):
        below = 1 << max(1, n.bit_length() - 1)
        raise ValueError(
            "the Saltelli design needs a power of two samples per block "
            "(Sobol points are balanced only then), not %d: take %d or %d"
            % (n, below, below * 2))
    if second_order and k < 2:
        raise ValueError("second-order indices need at least two factors")
    rng = np.random.default_rng(seed)
    blocks = []
    for _ in range(replicates):
        # Owen scrambling (Owen 1995) keeps the balance and makes each
        # replicate's estimates unbiased; independent scramblings make the
        # replicates independent.
        sobol = qmc.Sobol(d=2 * k, scramble=True, seed=rng)
        points = sobol.random_base2(n.bit_length() - 1)
        a, b = points[:, :k], points[:, k:]
        blocks += [a, b]
        for first, second in ((a, b), (b, a)) if second_order else ((a, b),):
            for i in range(k):
                mixed = first.copy()
                mixed[:, i] = second[:, i]
                blocks.append(mixed)
    block, row, replicate = saltelli_blocks(n, k, replicates, second_order)
    return SaltelliDesign(np.vstack(blocks), block, row, replicate, n, k, replicates,
                          bool(second_order))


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


# ---------------------------------------------------------------- helpers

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


def t_half_width(estimates, level=LEVEL):
    """Half-width of the Student t interval of the mean of independent
    estimates along the first axis (NaN with fewer than two)."""
    estimates = np.asarray(estimates, dtype=np.float64)
    r = estimates.shape[0]
    if r < 2:
        return np.full(estimates.shape[1:], np.nan)
    with np.errstate(invalid="ignore"):
        mean = _column_sums(estimates) / r
        sd = np.sqrt(_column_sums((estimates - mean) ** 2) / (r - 1))
    return stats.t.ppf(0.5 + level / 2, r - 1) * sd / np.sqrt(r)


def _list_rows(rows, limit=5):
    rows = [int(r) for r in rows]
    text = ", ".join(str(r) for r in rows[:limit])
    if len(rows) > limit:
        text += " and %d more" % (len(rows) - limit)
    return text


class _Gaps:
    """Where the outputs have no value, group by group (a block of the design,
    say): per group and output the number of failed and of other NaN rows and
    the first few of each, enough to say why an index is missing without
    keeping a mask of every row."""

    LIMIT = 5

    def __init__(self, groups, m):
        self.count = np.zeros((groups, 2, m), dtype=np.int64)
        self.first = {}

    def add(self, group, rows, missing, failed):
        """rows: the sample numbers of the chunk, in increasing order;
        missing: (rows, m) booleans; failed: (rows,) booleans or None."""
        if not missing.any():
            return
        bad = np.zeros(len(rows), dtype=bool) if failed is None else np.asarray(failed, bool)
        for kind, mask in ((0, missing & bad[:, None]), (1, missing & ~bad[:, None])):
            counts = mask.sum(axis=0)
            for j in np.flatnonzero((counts > 0) & (self.count[group, kind] < self.LIMIT)):
                kept = self.first.setdefault((group, kind, j), [])
                kept.extend(rows[mask[:, j]][:self.LIMIT - len(kept)].tolist())
            self.count[group, kind] += counts

    def any(self, groups):
        """(m,) booleans: some row of these groups has no value."""
        return self.count[list(groups)].sum(axis=(0, 1)) > 0

    def text(self, groups, j, what="samples"):
        """Why output j has no value in the rows of these groups, or ""."""
        parts = []
        for kind, template in ((0, "%s %s failed"), (1, "no value in %s %s")):
            total = int(self.count[list(groups), kind, j].sum())
            if not total:
                continue
            rows = sorted(r for g in groups for r in self.first.get((g, kind, j), ()))
            shown = _list_rows(rows[:self.LIMIT])
            if total > self.LIMIT:
                shown += " and %d more" % (total - self.LIMIT)
            parts.append(template % (what, shown))
        return "; ".join(parts)


# ---------------------------------------------------------- Sobol indices

@dataclass
class SobolIndices:
    """Arrays of shape (k,) + the outputs' trailing shape; S2 and S2_conf of
    shape (k, k) + trailing, filled above the diagonal (i < j) and NaN
    elsewhere, as SALib gives them (None without second-order blocks). *_conf:
    half-widths of the confidence intervals (NaN with one replicate). reason
    is "" where the index was computed, else why it is NaN (or why it has no
    interval). wide_S1/wide_ST: the interval is wider than WIDE."""
    S1: np.ndarray
    S1_conf: np.ndarray
    ST: np.ndarray
    ST_conf: np.ndarray
    reason: np.ndarray
    variance: np.ndarray    # variance of the output over A and B, trailing shape
    S2: np.ndarray = None
    S2_conf: np.ndarray = None
    S2_reason: np.ndarray = None
    replicates: int = 1

    @property
    def wide_S1(self):
        return 2 * self.S1_conf > WIDE

    @property
    def wide_ST(self):
        return 2 * self.ST_conf > WIDE


class SobolSums:
    """The sums over the rows of a Saltelli design that its Sobol indices are
    made of, per replicate and output, gathered chunk by chunk.

    add(replicate, first, blocks, failed) takes rows first .. first + n_c - 1
    of every block of one replicate, values (blocks, n_c, m) in the order of
    block_names; chunks may come in any order, and the result depends on the
    chunks' sizes and order only through rounding (and the notes of missing
    values name the first rows met, the lowest when the chunks come in
    order). result() gives the indices.

    The outputs are taken relative to a provisional centre (the mean over the
    A and B rows of the first chunk) so that the sums keep their precision
    whatever the outputs' mean (a peak year near 2030); the estimators then
    centre exactly on the mean over A and B of each replicate."""

    def __init__(self, n, k, replicates=1, second_order=False, m=1):
        self.n, self.k, self.replicates, self.second_order, self.m = \
            int(n), int(k), int(replicates), bool(second_order), int(m)
        self.names = block_names(self.k, self.second_order)
        r, k, m = self.replicates, self.k, self.m
        self.shift = None
        self.sa, self.sb, self.sq, self.sab = (np.zeros((r, m)) for _ in range(4))
        # per factor: sums of ab_i - a, of b (ab_i - a) and of (a - ab_i)^2
        self.s_d, self.s_bd, self.s_q = (np.zeros((r, k, m)) for _ in range(3))
        if self.second_order:
            self.s_ba = np.zeros((r, k, m))
            self.s_baab = np.zeros((r, k, k, m))
        self.low = np.full(m, np.inf)
        self.high = np.full(m, -np.inf)
        self.gaps = _Gaps(len(self.names), m)

    def rows_of(self, replicate, block, first, count):
        """The design row numbers of rows first .. first + count - 1 of a block."""
        return (replicate * len(self.names) + block) * self.n + first + np.arange(count)

    def add(self, replicate, first, blocks, failed=None):
        """blocks: (len(names), n_c, m) values; failed: (len(names), n_c)
        booleans (the runs that failed) or None."""
        blocks = np.asarray(blocks, dtype=np.float64)
        groups, count, m = blocks.shape
        if groups != len(self.names) or m != self.m:
            raise ValueError("expected blocks of shape (%d, rows, %d), got %s"
                             % (len(self.names), self.m, blocks.shape))
        missing = np.isnan(blocks)
        for g in range(groups):
            self.gaps.add(g, self.rows_of(replicate, g, first, count), missing[g],
                          None if failed is None else failed[g])
        base = blocks[:2]
        if self.shift is None:
            counted = (~missing[:2]).sum(axis=(0, 1))
            total = _column_sums(np.where(missing[:2], 0.0, base).reshape(-1, m))
            self.shift = np.where(counted > 0, total / np.maximum(counted, 1), 0.0)
        if count:
            self.low = np.minimum(self.low, np.where(missing[:2], np.inf, base).min(axis=(0, 1)))
            self.high = np.maximum(self.high,
                                   np.where(missing[:2], -np.inf, base).max(axis=(0, 1)))
        c = np.where(missing, 0.0, blocks - self.shift)
        k = self.k
        a, b, ab = c[0], c[1], c[2:2 + k]
        r = replicate
        self.sa[r] += _column_sums(a)
        self.sb[r] += _column_sums(b)
        self.sq[r] += _column_sums(a * a + b * b)
        self.sab[r] += _column_sums(a * b)
        d = ab - a[None]                                     # (k, n_c, m)
        self.s_d[r] += _column_sums(d.transpose(1, 0, 2))
        self.s_bd[r] += _column_sums((b[None] * d).transpose(1, 0, 2))
        self.s_q[r] += _column_sums((d * d).transpose(1, 0, 2))
        if self.second_order:
            ba = c[2 + k:]
            self.s_ba[r] += _column_sums(ba.transpose(1, 0, 2))
            # sum over rows of ba_j * ab_l for every pair (j, l)
            self.s_baab[r] += _column_sums(
                (ba[:, None] * ab[None, :]).transpose(2, 0, 1, 3))

    def result(self, level=LEVEL):
        n, k, m, R = self.n, self.k, self.m, self.replicates
        with np.errstate(divide="ignore", invalid="ignore"):
            centre = (self.sa + self.sb) / (2 * n)                  # (R, m), shifted
            v = self.sq / (2 * n) - centre ** 2
            num = (self.s_bd - centre[:, None] * self.s_d) / n
            s1 = num / v[:, None]
            st = self.s_q / (2 * n * v[:, None])
            all_centre = (self.sa + self.sb).sum(axis=0) / (2 * n * R)
            variance = self.sq.sum(axis=0) / (2 * n * R) - all_centre ** 2
            if self.second_order:
                # Closed second-order effect of (j, l): mean (f(BA_j) f(AB_l)
                # - f(A) f(B)) over V (Saltelli 2002), less S1_j and S1_l.
                closed = (self.s_baab - self.sab[:, None, None]
                          - centre[:, None, None] * (self.s_ba[:, :, None] + self.s_d[:, None, :]
                                                     - self.sb[:, None, None])) / n
                s2 = closed / v[:, None, None] - s1[:, :, None] - s1[:, None, :]
        est = {"S1": s1, "ST": st}
        if self.second_order:
            est["S2"] = s2
        out = {}
        for name, x in est.items():
            out[name] = _column_sums(x) / R
            out[name + "_conf"] = t_half_width(x, level)

        reason = np.full((k, m), "", dtype=object)
        bad = np.zeros((k, m), dtype=bool)
        total = self.gaps.count.sum(axis=(0, 1))
        rows = len(self.names) * n * R
        gap_ab = self.gaps.any((0, 1))
        constant = ~gap_ab & (self.low == self.high)
        flat_rep = ~np.isfinite(v) | (v <= 0)          # (R, m): a replicate without variance
        for j in range(m):
            if total[j] == rows:
                reason[:, j] = "no value in any sample"
                bad[:, j] = True
                continue
            if constant[j]:
                reason[:, j] = "output constant over A and B: no variance to apportion"
                bad[:, j] = True
                continue
            ab_text = self.gaps.text((0, 1), j)
            for i in range(k):
                parts = [ab_text + " (A/B rows)"] if ab_text else []
                text = self.gaps.text((2 + i,), j)
                if text:
                    parts.append(text + " (AB%d rows)" % (i + 1))
                if not parts and flat_rep[:, j].any():
                    parts.append("output constant over A and B of replicate %s"
                                 % _list_rows(np.flatnonzero(flat_rep[:, j])))
                if parts:
                    reason[i, j] = "; ".join(parts)
                    bad[i, j] = True
        for name in ("S1", "S1_conf", "ST", "ST_conf"):
            out[name][bad] = np.nan
        if R < 2:
            reason[~bad] = "one replicate: no confidence interval"
        s2 = s2_conf = s2_reason = None
        if self.second_order:
            s2, s2_conf = out["S2"], out["S2_conf"]
            s2_reason = np.full((k, k, m), "", dtype=object)
            lower = ~np.triu(np.ones((k, k), dtype=bool), 1)
            s2[lower] = np.nan
            s2_conf[lower] = np.nan
            for j in range(m):
                for p in range(k):
                    ba_text = self.gaps.text((2 + k + p,), j)
                    for q in range(p + 1, k):
                        if bad[p, j] or bad[q, j] or ba_text:
                            parts = [x for x in (reason[p, j], reason[q, j]) if x]
                            if ba_text:
                                parts.append(ba_text + " (BA%d rows)" % (p + 1))
                            s2_reason[p, q, j] = "; ".join(dict.fromkeys(parts))
                            s2[p, q, j] = s2_conf[p, q, j] = np.nan
                        elif R < 2:
                            s2_reason[p, q, j] = "one replicate: no confidence interval"
        variance = np.where(gap_ab, np.nan, variance)
        return SobolIndices(out["S1"], out["S1_conf"], out["ST"], out["ST_conf"], reason,
                            variance, s2, s2_conf, s2_reason, R)


def sobol_indices(y, k, replicates=1, second_order=False, level=LEVEL, failed=None):
    """First-order, total and (with second_order) second-order Sobol indices
    from the outputs of a Saltelli design in its row order: y of shape
    (R N (k + 2),) or (R N (k + 2), ...), R N (2k + 2) rows with second_order.

    In each replicate, with V the variance of f over its 2N rows of A and B:
    S1_i = mean f(B) (f(AB_i) - f(A)) / V   (Saltelli et al. 2010, Table 2 b)
    ST_i = mean (f(A) - f(AB_i))^2 / (2 V)  (Jansen 1999, Comput. Phys.
                                            Commun. 117:35)
    S2_ij = mean (f(BA_i) f(AB_j) - f(A) f(B)) / V - S1_i - S1_j
                                            (Saltelli 2002; as SALib's
                                            calc_second_order)
    The outputs are first centred on their mean over A and B. That leaves the
    expectation of S1 unchanged (f(AB_i) - f(A) has mean zero) but removes a
    noise term proportional to the mean: without it an output such as a peak
    year near 2030 with a spread of a few years would give meaningless
    first-order indices. ST and V do not depend on the shift.
    The index is the mean of the replicates' estimates; *_conf is the
    half-width of the Student t interval of that mean at `level`.
    failed: optional booleans over the rows, the runs that failed; the reason
    of a NaN index names them apart from rows whose output is merely NaN."""
    k, replicates = int(k), int(replicates)
    groups = (2 * k + 2) if second_order else (k + 2)
    total = np.asarray(y).shape[0]
    if total % (groups * replicates):
        raise ValueError("%d outputs do not make a Saltelli design of %d factors and %d "
                         "replicates%s" % (total, k, replicates,
                                           " with second-order blocks" if second_order else ""))
    n = total // (groups * replicates)
    flat, trailing = _flat(y, total)
    m = flat.shape[1]
    sums = SobolSums(n, k, replicates, second_order, m)
    design = flat.reshape(replicates, groups, n, m)
    fail = None if failed is None else np.asarray(failed, dtype=bool).reshape(
        replicates, groups, n)
    for r in range(replicates):
        for first in range(0, n, CHUNK):
            last = min(n, first + CHUNK)
            sums.add(r, first, design[r, :, first:last],
                     None if fail is None else fail[r, :, first:last])
    return shape_sobol(sums.result(level), k, trailing)


def shape_sobol(r, k, trailing):
    """The indices of SobolSums.result with the outputs' trailing shape."""
    shape = (k,) + tuple(trailing)
    for name in ("S1", "S1_conf", "ST", "ST_conf", "reason"):
        setattr(r, name, getattr(r, name).reshape(shape))
    r.variance = r.variance.reshape(tuple(trailing))
    if r.S2 is not None:
        for name in ("S2", "S2_conf", "S2_reason"):
            setattr(r, name, getattr(r, name).reshape((k,) + shape))
    return r


# --------------------------------------------------------- Morris indices

@dataclass
class MorrisIndices:
    """Arrays of shape (k,) + the outputs' trailing shape. Elementary effects
    are changes of the output per unit of the factor's unit range (its whole
    quantile range), so mu* compares factors whatever their units.
    mu_star_conf: half-width of the Student t interval of mu* over the
    independent trajectories."""
    mu: np.ndarray
    mu_star: np.ndarray
    mu_star_conf: np.ndarray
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


class MorrisSums:
    """Counts, means and sums of squared deviations of the elementary effects
    and of their absolute values, per factor and output, gathered chunk by
    chunk of trajectories (the pairwise update of Chan, Golub & LeVeque 1979,
    exact for effects that are all equal)."""

    def __init__(self, k, m):
        self.k, self.m = int(k), int(m)
        self.r = 0
        self.mean = np.zeros((2, k, m))
        self.m2 = np.zeros((2, k, m))
        self.gaps = _Gaps(k, m)

    def add(self, first, ee, failed=None):
        """ee: effects (t, k, m) of trajectories first .. first + t - 1;
        failed: (t,) booleans, a trajectory with a failed run."""
        ee = np.asarray(ee, dtype=np.float64)
        t = ee.shape[0]
        if not t:
            return
        missing = np.isnan(ee)
        trajectories = first + np.arange(t)
        for i in range(self.k):
            self.gaps.add(i, trajectories, missing[:, i], failed)
        e = np.where(missing, 0.0, ee)
        x = np.stack([e, np.abs(e)])                          # (2, t, k, m)
        mean = _column_sums(x.transpose(1, 0, 2, 3)) / t
        m2 = _column_sums(((x - mean[:, None]) ** 2).transpose(1, 0, 2, 3))
        total = self.r + t
        delta = mean - self.mean
        self.m2 += m2 + delta ** 2 * (self.r * t / total)
        self.mean += delta * (t / total)
        self.r = total

    def result(self, level=LEVEL):
        r, k, m = self.r, self.k, self.m
        mu, mu_star = self.mean[0].copy(), self.mean[1].copy()
        if r > 1:
            sigma = np.sqrt(self.m2[0] / (r - 1))
            conf = stats.t.ppf(0.5 + level / 2, r - 1) * np.sqrt(self.m2[1] / (r - 1)) / np.sqrt(r)
        else:
            sigma = np.full((k, m), np.nan)
            conf = np.full((k, m), np.nan)
        reason = np.full((k, m), "", dtype=object)
        if r < 2:
            reason[:] = "one trajectory: sigma undefined"
        bad = self.gaps.count.sum(axis=1) > 0                  # (k, m)
        for i, j in zip(*np.nonzero(bad)):
            if self.gaps.count[i, :, j].sum() == r:
                reason[i, j] = "no value in any of the trajectories"
            else:
                reason[i, j] = self.gaps.text((i,), j, "trajectories")
        for arr in (mu, mu_star, conf, sigma):
            arr[bad] = np.nan
        return MorrisIndices(mu, mu_star, conf, sigma, reason)


def morris_indices(y, unit, level=LEVEL, failed=None):
    """mu, mu* and sigma of the elementary effects of a Morris design
    (Morris 1991 for mu and sigma; mu*, the mean absolute effect, Campolongo
    et al. 2007), with the Student t interval of mu* over the trajectories,
    which are independent draws. y and unit are in the design's row order;
    failed as for sobol_indices."""
    return morris_summary(elementary_effects(y, unit), level, failed)


def morris_summary(ee, level=LEVEL, failed=None):
    """mu, mu*, its interval and sigma from elementary effects (R, k) + trailing.
    failed: optional booleans over the R (k + 1) rows of the design."""
    ee = np.asarray(ee, dtype=np.float64)
    r, k = ee.shape[:2]
    trailing = ee.shape[2:]
    ee = ee.reshape(r, k, -1)
    sums = MorrisSums(k, ee.shape[2])
    failed_t = None if failed is None else \
        np.asarray(failed, dtype=bool).reshape(r, k + 1).any(axis=1)
    for first in range(0, r, TRAJECTORY_CHUNK):
        last = min(r, first + TRAJECTORY_CHUNK)
        sums.add(first, ee[first:last], None if failed_t is None else failed_t[first:last])
    return shape_morris(sums.result(level), k, trailing)


def shape_morris(r, k, trailing):
    shape = (k,) + tuple(trailing)
    return MorrisIndices(*(x.reshape(shape) for x in (r.mu, r.mu_star, r.mu_star_conf,
                                                       r.sigma, r.reason)))
