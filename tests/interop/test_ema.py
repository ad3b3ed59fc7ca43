"""The EMA workbench drives the model through depletion.ema: its
perform_experiments on the factor values of an ensemble's samples gives the
ensemble's own outcomes bit for bit (the metrics and outcomes as ensemble.nc
keeps them in float64, the series as its float32)."""

import numpy as np
import pytest
from ema_workbench import CategoricalParameter, RealParameter, Scenario, perform_experiments

import depletion.ema
from conftest import FACTORS, copy_ensemble
from depletion.ensemble import Ensemble

# The example's factors and a choice, so that every kind of uncertainty is there.
TABLE = FACTORS + "recycling lag,recyclelag,set,choice,0;30;60,,\n"
SERIES = ["World|Production", "World|Recycle", "Mineral|Oil", "Continent|Asia"]


def oil_2040(result):
    return result.minerals.loc["Oil", 2040]


@pytest.fixture(scope="module")
def ensemble(tmp_path_factory):
    ens = Ensemble(copy_ensemble(tmp_path_factory.mktemp("ema") / "ensemble", TABLE))
    ens.run(samples=24, design="lhs", seed=4, threads=4, outcomes={"oil_2040": oil_2040})
    return ens


def test_uncertainties_are_the_factors(ensemble):
    model = depletion.ema.model(ensemble)
    kinds = {u.name: type(u) for u in model.uncertainties}
    assert list(kinds) == [f.name for f in ensemble.factors]
    assert kinds["recycling lag"] is CategoricalParameter
    assert kinds["demand growth"] is RealParameter
    lag = [u for u in model.uncertainties if u.name == "recycling lag"][0]
    assert [c.value for c in lag.categories] == [0.0, 30.0, 60.0]
    assert "World|shortfall_year" in [o.name for o in model.outcomes]
    assert "Oil|shortfall_year" not in [o.name for o in model.outcomes]


def test_perform_experiments_gives_the_ensembles_outcomes(ensemble):
    ds = ensemble.dataset()
    samples = ensemble.samples()
    assert (samples["status"] == 0).all()
    names = [f.name for f in ensemble.factors]
    years = ds.year.to_numpy()
    model = depletion.ema.model(ensemble, series=SERIES, years=years,
                                outcomes={"oil_2040": oil_2040})
    scenarios = [Scenario(str(i), **dict(zip(names, row)))
                 for i, row in zip(samples.index, samples[names].to_numpy(dtype=float))]
    experiments, outcomes = perform_experiments(model, scenarios=scenarios)
    order = experiments["scenario"].astype(int).to_numpy()
    assert sorted(order) == list(samples.index)
    # the experiments are the samples' factor values, exactly
    assert np.array_equal(experiments[names].to_numpy(dtype=float),
                          samples.loc[order, names].to_numpy(dtype=float))
    compared = 0
    for series in ds.metric_series.to_numpy():
        for metric in ds.metric.to_numpy():
            name = "%s|%s" % (series, metric)
            if name not in outcomes:
                assert metric == "shortfall_year"
                continue
            ours = ds.metric_value.sel(metric_series=series, metric=metric).to_numpy()[order]
            assert np.array_equal(outcomes[name], ours, equal_nan=True), name
            compared += 1
    assert compared == 4 * 6 + 1
    for series in SERIES:
        ours = ds.rate.sel(series=series).to_numpy()[order]
        theirs = outcomes[series]
        assert theirs.shape == ours.shape
        assert np.array_equal(theirs.astype(np.float32), ours, equal_nan=True), series
        assert np.array_equal(theirs, ours.astype(np.float64), equal_nan=True)
    assert np.array_equal(outcomes["oil_2040"], ds.outcome_value.sel(outcome="oil_2040")
                          .to_numpy()[order])
    # the choice made runs with and without recycling
    assert np.isnan(outcomes["World|Recycle"]).all(axis=1).any()
    assert (~np.isnan(outcomes["World|Recycle"])).any()


def test_the_workbench_samples_the_factors_distributions(ensemble):
    model = depletion.ema.model(ensemble, metrics=["peak_year"])
    experiments, outcomes = perform_experiments(model, scenarios=6)
    assert set(outcomes) == {"World|peak_year", "Coal|peak_year", "Gas|peak_year",
                             "Oil|peak_year"}
    assert experiments["demand growth"].between(0.02, 0.04).all()
    assert experiments["recycling lag"].isin([0.0, 30.0, 60.0]).all()
    assert (experiments["Asian coal URR"] > 0).all()
    assert np.isfinite(outcomes["World|peak_year"]).all()


@pytest.mark.parametrize("arguments, message", [
    ({"metrics": ["peak_date"]}, "metrics: unknown 'peak_date'"),
    ({"series": ["World|Supply"]}, "series: no 'World|Supply'"),
    ({"outcomes": {"x": 3}}, "outcomes: 'x' is not a function"),
])
def test_bad_arguments(ensemble, arguments, message):
    with pytest.raises(ValueError, match=message):
        depletion.ema.model(ensemble, **arguments)
