"""A run and an ensemble's percentiles in IAMC form, read by pyam itself; a
run as an xarray Dataset with CF attributes."""

import json

import numpy as np
import pyam
import pytest
import xarray as xr

import depletion
from conftest import command, copy_ensemble
from depletion.ensemble import Ensemble
from depletion.ensemble import factors as uncertainty
from depletion.ensemble import percentiles


@pytest.fixture(scope="module")
def world():
    return depletion.run(depletion.example("world"))


def _regions(result, table):
    names = list(getattr(result, table).index)
    return names[:names.index("Production")]


def test_pyam_takes_a_run_and_finds_its_sums_consistent(world):
    frame = world.to_iamc(model="depletion", scenario="base")
    assert list(frame.columns[:5]) == ["model", "scenario", "region", "variable", "unit"]
    assert list(frame.columns[5:]) == list(world.years)
    df = pyam.IamDataFrame(frame)
    continents, countries = _regions(world, "continents"), _regions(world, "countries")
    assert set(df.region) == {"World"} | set(continents) | set(countries)
    assert set(df.variable) == {"Primary Energy", "Primary Energy|Coal", "Primary Energy|Gas",
                                "Primary Energy|Oil", "Demand|Primary Energy",
                                "Recycling|Primary Energy"}
    assert df.unit == ["EJ/yr"]
    # The minerals add up to the production of every region, the continents
    # to the world's, for every variable (pyam's own checks: None when they do).
    assert df.check_aggregate("Primary Energy") is None
    for variable in ("Primary Energy", "Primary Energy|Coal", "Primary Energy|Oil"):
        assert df.check_aggregate_region(variable, region="World", subregions=continents) is None

    def row(region, variable):
        return df.filter(region=region, variable=variable).timeseries().iloc[0].to_numpy()

    # the table rows, bit for bit (float32 numbers as float64)
    assert np.array_equal(row("World", "Primary Energy"), world.minerals.loc["Production"])
    assert np.array_equal(row("World", "Primary Energy|Gas"), world.minerals.loc["Gas"])
    assert np.array_equal(row("World", "Demand|Primary Energy"), world.minerals.loc["Demand"])
    assert np.array_equal(row("Asia", "Primary Energy"), world.continents.loc["Asia"])
    assert np.array_equal(row("China", "Primary Energy"), world.countries.loc["China"])
    # a country of one mineral: its mineral row is its total, bit for bit
    summary = world.summary
    single = [c for c in countries if summary.loc[summary.Country == c, "Mineral"].nunique() == 1]
    assert single
    for country in single:
        mineral = summary.loc[summary.Country == country, "Mineral"].iloc[0]
        assert np.array_equal(row(country, "Primary Energy|" + mineral),
                              world.countries.loc[country])


def test_variable_names_follow_the_argument(world):
    frame = world.to_iamc(scenario="s", unit="Mtoe/yr", variable="Production")
    assert {"Production", "Production|Oil", "Demand|Production"} <= set(frame.variable)
    assert set(frame.unit) == {"Mtoe/yr"}


def test_xarray_dataset_of_a_run(world, tmp_path):
    ds = world.to_xarray(unit="EJ/yr")
    assert ds.production.dims == ("region", "year")
    assert ds.production_by_mineral.dims == ("region", "mineral", "year")
    assert ds.attrs["Conventions"] == "CF-1.8"
    assert ds.production.attrs["units"] == "EJ year-1"
    assert np.array_equal(ds.production.sel(region="World"), world.minerals.loc["Production"])
    assert np.array_equal(ds.production_by_mineral.sel(region="World", mineral="Oil"),
                          world.minerals.loc["Oil"])
    assert np.array_equal(ds.demand, world.minerals.loc["Demand"])
    assert np.array_equal(ds.production.sel(region="India"), world.countries.loc["India"])
    # a region without a resource of a mineral has NaN there, not 0
    kinds = ds.region_kind.to_series()
    assert set(kinds) == {"world", "continent", "country"}
    assert np.isnan(ds.production_by_mineral.sel(region="SaudiArabia", mineral="Coal")).all()
    # written to netCDF, it passes the CF check too
    path = tmp_path / "run.nc"
    ds.to_netcdf(path)
    report = tmp_path / "cf.json"
    command("compliance-checker", "--test", "cf:1.8", "--format", "json", "--output", report,
            path, check=None)
    result = json.loads(report.read_text())["cf:1.8"]
    assert [r["msgs"] for r in result["high_priorities"] if r["value"][0] < r["value"][1]] == []
    with xr.open_dataset(path) as back:
        assert np.array_equal(back.production, ds.production)


def test_percentiles_in_pyam(tmp_path):
    # One factor and one sample: every statistic is that sample's run.
    folder = copy_ensemble(tmp_path / "one", "factor,target,how,distribution,a,b,c\n"
                                             "demand growth,kDD,set,uniform,0.02,0.04,\n")
    ens = Ensemble(folder)
    ens.run(samples=1, seed=5, threads=1)
    frame = percentiles.to_iamc(ens)
    df = pyam.IamDataFrame(frame)
    assert df.scenario == ["one"] and df.model == ["depletion"]
    stats = ("p05", "p25", "p50", "p75", "p95", "mean")
    assert set(df.variable) == {"%s|%s" % (v, s) for s in stats for v in (
        "Primary Energy", "Primary Energy|Coal", "Primary Energy|Gas", "Primary Energy|Oil",
        "Demand|Primary Energy", "Recycling|Primary Energy")}
    values = ens.samples().iloc[0][[f.name for f in ens.factors]].to_numpy(dtype=float)
    sample = depletion.run_many(ens.inputs, [uncertainty.edits(ens.factors, values)])[0]
    run = pyam.IamDataFrame(sample.to_iamc(scenario="one"))
    for stat in stats:
        for region, variable in (("World", "Primary Energy|Oil"), ("Asia", "Primary Energy"),
                                 ("World", "Demand|Primary Energy")):
            ours = df.filter(region=region, variable="%s|%s" % (variable, stat)).timeseries()
            single = run.filter(region=region, variable=variable).timeseries()
            a, b = ours.iloc[0], single.iloc[0].reindex(ours.columns)
            # percentiles.csv writes 6 significant digits
            assert np.allclose(a, b, rtol=5e-6, atol=0), (stat, region, variable)
    # the file itself, read by pyam as it is
    assert len(pyam.IamDataFrame(ens.results / "percentiles.csv").scenario) == 6
