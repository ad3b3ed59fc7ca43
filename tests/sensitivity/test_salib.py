"""Our Sobol indices against SALib's own analysis of the same samples: each
replicate of a Saltelli design with second-order blocks, its rows put in
SALib's order (per base row: A, AB_1..AB_k, BA_1..BA_k, B), analysed by
SALib.analyze.sobol with calc_second_order=True, and the mean over the
replicates compared with ours."""

import numpy as np

from depletion.sensitivity import estimators as sa
from SALib.analyze import sobol


def ishigami(unit, a=7.0, b=0.1):
    x = -np.pi + 2 * np.pi * unit
    return np.sin(x[:, 0]) + a * np.sin(x[:, 1]) ** 2 + b * x[:, 2] ** 4 * np.sin(x[:, 0])


def test_same_indices_as_salib():
    k, n, replicates = 3, 512, 8
    design = sa.saltelli_unit(n, k, seed=2, replicates=replicates, second_order=True)
    y = ishigami(design.unit)
    ours = sa.sobol_indices(y, k, replicates=replicates, second_order=True)
    problem = {"num_vars": k, "names": ["x1", "x2", "x3"], "bounds": [[0, 1]] * k}
    order = [0] + list(range(2, 2 + 2 * k)) + [1]         # A, AB.., BA.., B
    theirs = []
    for blocks in y.reshape(replicates, 2 * k + 2, n):
        s = sobol.analyze(problem, blocks[order].T.reshape(-1), calc_second_order=True,
                          num_resamples=10, seed=1)
        theirs.append((s["S1"], s["ST"], s["S2"]))
    s1, st, s2 = (np.mean([t[i] for t in theirs], axis=0) for i in range(3))
    upper = np.triu_indices(k, 1)
    # ST does not depend on where the outputs are centred: the same numbers.
    np.testing.assert_allclose(st, ours.ST, rtol=1e-12, atol=1e-14)
    # SALib centres on the mean of all rows, we on that of A and B: S1 and S2
    # differ by a noise term far inside the intervals.
    assert np.all(np.abs(s1 - ours.S1) < 0.01 * ours.S1_conf)
    assert np.all(np.abs(s2[upper] - ours.S2[upper]) < 0.01 * ours.S2_conf[upper])
