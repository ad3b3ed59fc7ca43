"""Uncertainty ensembles (the Ensemble object is in core.py): factors (Uncertainty.csv or built in code), designs
that sample them, the runs of every sample in blocks, the store under an
ensemble folder's Results/, outcomes (built-in metrics and your own) and
their percentiles.

    core.py         Ensemble, factor: the folder as an object, the API of this package
    factors.py      Factor, Distribution, read_uncertainty: what is uncertain
    designs.py      the sampling designs (lhs, sobol, montecarlo, saltelli, morris)
    runner.py       drawing the plan and running its blocks
    results.py      the block runner over the compiled batch call
    store.py        the plan, the parts and ensemble.nc on disk
    metrics.py      the built-in outcomes of a sample
    percentiles.py  the percentile table of every series (to_iamc: for pyam)
    materialize.py  one sample as a run folder of its own
    slurm.py        the same plan as a Slurm job array
"""

from .core import Ensemble, EnsembleError, factor, uncertainty_text  # noqa: E402,F401

__all__ = ["Ensemble", "EnsembleError", "factor", "uncertainty_text"]
