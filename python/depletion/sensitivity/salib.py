"""SALib and this package's sensitivity analysis on the same samples.

`problem(factors)` is SALib's problem dictionary of our factors (num_vars,
names, bounds, dists): SALib's samplers then draw the factors from the same
distributions as Uncertainty.csv does, and SALib's analyses take it.

`salib_order(block, block_row)` maps the rows of our Saltelli design to
SALib's. Our design keeps the matrices one after the other (A, B, AB_1 ..
AB_k: samples.csv's `block` and `block_row` columns); SALib's samplers and
`SALib.analyze.sobol.analyze` take them interleaved, row j of every matrix
together: A_j, AB_1j .. AB_kj, (BA_1j .. BA_kj with second-order indices),
B_j. `outputs[salib_order(block, block_row)]` are our outputs in SALib's
order, and `our_order(...)` undoes it: SALib's samples in our order, for our
estimator.

    from SALib.analyze import sobol
    ens = depletion.ensemble.Ensemble("my-ensemble")
    samples, metrics = ens.samples(), ens.metrics()
    y = metrics[("World", "peak_year")].reindex(samples.index).to_numpy()
    order = salib_order(samples["block"], samples["block_row"], samples.get("replicate"))
    sobol.analyze(problem(ens.factors), y[order], calc_second_order=False)
"""

import numpy as np

__all__ = ["problem", "salib_order", "our_order"]


def _salib_distribution(distribution):
    """(SALib's name, its bounds) of one of our distributions."""
    name, p = distribution.name, tuple(float(x) for x in distribution.params)
    if name == "uniform":
        return "unif", [p[0], p[1]]
    if name == "loguniform":
        return "logunif", [p[0], p[1]]
    if name == "normal":
        return "norm", [p[0], p[1]]
    if name == "lognormal":
        # both: the mean and standard deviation of the logarithm
        return "lognorm", [p[0], p[1]]
    if name == "triangular":
        low, mode, high = p
        peak = (mode - low) / (high - low)
        if peak >= 1:
            # SALib's triangle needs its peak below the upper end
            raise ValueError("a triangular distribution whose mode is its upper end (%r) has no "
                             "SALib form; use problem(factors, unit=True)" % high)
        return "triang", [low, high, peak]
    raise ValueError("the %s distribution has no SALib form; use problem(factors, unit=True)"
                     % name)


def problem(factors, unit=False):
    """SALib's problem dictionary of our factors (depletion.ensemble.factors
    Factor, in their order): num_vars, names, bounds and dists. unit=True
    describes the unit hypercube instead (every factor uniform on [0, 1]):
    the points our designs make, which factors.draw maps to values; it
    serves every factor, a choice too, which SALib's distributions lack."""
    factors = list(factors)
    names = [f.name for f in factors]
    if len(set(names)) != len(names):
        raise ValueError("two factors have the same name")
    if unit:
        return {"num_vars": len(factors), "names": names, "bounds": [[0.0, 1.0]] * len(factors),
                "dists": ["unif"] * len(factors)}
    dists, bounds = [], []
    for f in factors:
        try:
            name, bound = _salib_distribution(f.distribution)
        except ValueError as error:
            raise ValueError("factor %r: %s" % (f.name, error)) from None
        dists.append(name)
        bounds.append(bound)
    return {"num_vars": len(factors), "names": names, "bounds": bounds, "dists": dists}


def _block_index(block, k):
    """For every row its matrix in SALib's interleaved order: A 0, AB_i i,
    BA_i k + i, B last (k + 1, or 2k + 1 with BA blocks)."""
    block = [str(b) for b in block]
    second = any(b.startswith("BA") for b in block)
    last = 2 * k + 1 if second else k + 1
    out = np.empty(len(block), dtype=np.int64)
    for r, b in enumerate(block):
        if b == "A":
            out[r] = 0
        elif b == "B":
            out[r] = last
        elif b.startswith("AB"):
            out[r] = int(b[2:])
        elif b.startswith("BA"):
            out[r] = k + int(b[2:])
        else:
            raise ValueError("row %d: %r is no block of a Saltelli design" % (r, b))
    return out, last + 1


def salib_order(block, block_row, replicate=None):
    """The permutation that puts rows of our Saltelli design (their `block`,
    "A", "B", "AB1" .. "ABk" (and "BA1" .. "BAk"), `block_row` and, for a
    design of several replicates, `replicate`, as samples.csv has them) in
    SALib's order: salib_rows = our_rows[salib_order(block, block_row)].
    Replicates become consecutive base rows of one SALib design (each
    replicate's A and B are independent draws, so together they are a
    design of R N base rows); SALib then pools them, where our estimator
    averages the estimates of the replicates: for the same numbers as ours,
    give SALib one replicate's rows at a time."""
    block = np.asarray(block).astype(str)
    row = np.asarray(block_row, dtype=np.int64)
    k = sum(1 for b in set(block.tolist()) if b.startswith("AB"))
    index, step = _block_index(block, k)
    n = len(block) // step
    if n * step != len(block) or k == 0:
        raise ValueError("%d rows are not a Saltelli design of %d factors" % (len(block), k))
    if replicate is not None:
        replicate = np.asarray(replicate, dtype=np.int64)
        row = replicate * (int(row.max()) + 1) + row
    position = row * step + index  # where each of our rows goes in SALib's order
    if not np.array_equal(np.sort(position), np.arange(len(block))):
        raise ValueError("the block and block_row columns are not a whole Saltelli design")
    order = np.empty(len(block), dtype=np.int64)
    order[position] = np.arange(len(block))
    return order


def our_order(block, block_row, replicate=None):
    """The inverse of salib_order: our_rows = salib_rows[our_order(block, block_row)]."""
    order = salib_order(block, block_row, replicate)
    inverse = np.empty_like(order)
    inverse[order] = np.arange(len(order))
    return inverse
