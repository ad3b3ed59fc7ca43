"""The EMA workbench drives the model: an ema_workbench Model of a run folder
and its factors, whose experiments run as the samples of an ensemble run.

    import depletion, depletion.ema
    from ema_workbench import perform_experiments

    model = depletion.ema.model(depletion.example("world"), factors)
    experiments, outcomes = perform_experiments(model, scenarios=100)

Uncertainties: one per factor (depletion.ensemble.factors), under the factor's
name: a RealParameter of the factor's own distribution (the workbench's
samplers then draw what Uncertainty.csv draws), a CategoricalParameter of its
values for a choice.

Outcomes, per experiment:
    ScalarOutcome "SERIES|METRIC"   each built-in metric (ensemble/metrics.py:
                                    peak_year, ... for World and each mineral,
                                    shortfall_year for World), as metrics.csv
    TimeSeriesOutcome SERIES        each series asked for (World|Production,
                                    World|Demand, World|Recycle, Mineral|M,
                                    Continent|C) over a fixed year axis `years`
                                    (NaN outside the run), float32 numbers
    ScalarOutcome NAME              each function of `outcomes` on the run's Result

Each experiment applies the factors' edits to the base inputs exactly as an
ensemble's sample does (factors.edits), runs them with depletion.run_many and
takes its series and metrics through the same code as the ensemble's store:
an experiment gives bit for bit the numbers of the ensemble's sample of the
same factor values (the metrics of ensemble.nc and metrics.csv; the series as
the float32 of ensemble.nc). A sample whose run stops (exit status 2) has NaN
outcomes, as it has in the ensemble.
"""

import os

import numpy as np

from . import runs
from .ensemble import factors as uncertainty
from .ensemble import metrics as builtin_metrics
from .ensemble import results as ensemble_results

__all__ = ["model", "outcome_names"]


def _base_and_factors(base, factors):
    """(Inputs, list of Factor) of the arguments of model()."""
    if hasattr(base, "inputs") and hasattr(base, "factors"):  # an Ensemble
        chosen = list(base.factors) if factors is None else _factors(factors, base.inputs)
        return base.inputs, chosen
    inputs = base if isinstance(base, runs.Inputs) else runs.read_inputs(base)
    if factors is None:
        if isinstance(base, runs.Inputs):
            raise ValueError("factors: give the factors (or an Uncertainty.csv) of Inputs")
        factors = os.path.join(os.fspath(base), "Uncertainty.csv")
    return inputs, _factors(factors, inputs)


def _factors(factors, inputs):
    if isinstance(factors, (str, bytes, os.PathLike)):
        return uncertainty.read_uncertainty(factors, inputs, runs)
    factors = list(factors)
    if not all(isinstance(f, uncertainty.Factor) for f in factors):
        raise ValueError("factors: a list of depletion.ensemble.factors.Factor, or the path of "
                         "an Uncertainty.csv")
    return factors


def _uncertainties(factors):
    from ema_workbench import CategoricalParameter, RealParameter

    out = []
    for f in factors:
        if f.distribution.name == "choice":
            out.append(CategoricalParameter(f.name, list(f.distribution.choices)))
        else:
            # (pff and default given: the workbench reads them, and from_dist sets
            # neither unless asked)
            out.append(RealParameter.from_dist(f.name, uncertainty.frozen(f.distribution),
                                               pff=False, default=None))
    return out


def outcome_names(inputs, metrics=True):
    """The (name, metric series, metric) of the built-in metric outcomes of a
    base run: "World|peak_year", ..., "Oil|peak_rate", ..."""
    series, _, _ = ensemble_results.series_of(inputs)
    names, _ = builtin_metrics.metric_series(series)
    chosen = builtin_metrics.METRICS if metrics is True else tuple(metrics or ())
    unknown = [m for m in chosen if m not in builtin_metrics.METRICS]
    if unknown:
        raise ValueError("metrics: unknown %s (the metrics: %s)"
                         % (", ".join(map(repr, unknown)), ", ".join(builtin_metrics.METRICS)))
    out = []
    for s, name in enumerate(names):
        for k, metric in enumerate(builtin_metrics.METRICS):
            if metric in chosen and (metric != "shortfall_year" or name == "World"):
                out.append(("%s|%s" % (name, metric), s, k))
    return out


def model(base, factors=None, metrics=True, series=(), years=None, outcomes=None,
          name="depletion", shortfall_from=builtin_metrics.SHORTFALL_FROM):
    """An ema_workbench Model (a Python function model) of a base run and its
    factors. base: a run folder (holding Inputs/), depletion.Inputs or an
    Ensemble; factors: a list of Factor or the path of an Uncertainty.csv
    (default: the ensemble's, or base/Uncertainty.csv). metrics: True (every
    built-in metric), or the names of some; series: stored series to give as
    time series over `years` (default: the base run's years); outcomes:
    {name: function of a depletion.Result -> number}. See the module's text."""
    from ema_workbench import Model, ScalarOutcome, TimeSeriesOutcome

    inputs, factors = _base_and_factors(base, factors)
    series_names, _, sources = ensemble_results.series_of(inputs)
    scalars = outcome_names(inputs, metrics)
    series = list(series)
    missing = [s for s in series if s not in series_names]
    if missing:
        raise ValueError("series: no %s (the series: %s)" % (", ".join(map(repr, missing)),
                                                            ", ".join(series_names)))
    if series and years is None:
        years = runs.run(inputs).years
    axis = np.asarray(years if years is not None else [], dtype=np.int64)
    functions = list((outcomes or {}).items())
    for outcome_name, function in functions:
        if not callable(function):
            raise ValueError("outcomes: %r is not a function of a Result" % (outcome_name,))
    names = [f.name for f in factors]

    def experiment(**values):
        edits = uncertainty.edits(factors, [values[n] for n in names])
        result = runs.run_many(inputs, [edits], threads=1)[0]
        block = ensemble_results.block_of([result], sources, functions)
        table = builtin_metrics.compute(block.years, block.rate, block.status, series_names,
                                        shortfall_from)
        out = {label: float(table[0, s, k]) for label, s, k in scalars}
        for s in series:
            row = np.full(len(axis), np.nan, dtype=np.float32)
            if len(block.years):
                inside = (axis >= block.years[0]) & (axis <= block.years[-1])
                row[inside] = block.rate[0, series_names.index(s), axis[inside] - block.years[0]]
            out[s] = row
        for j, (outcome_name, _) in enumerate(functions):
            out[outcome_name] = float(block.outcome[0, j]) if result.status == 0 else np.nan
        return out

    ema_model = Model(name, function=experiment)
    ema_model.uncertainties = _uncertainties(factors)
    ema_model.outcomes = ([ScalarOutcome(label) for label, _, _ in scalars]
                          + [TimeSeriesOutcome(s) for s in series]
                          + [ScalarOutcome(n) for n, _ in functions])
    return ema_model
