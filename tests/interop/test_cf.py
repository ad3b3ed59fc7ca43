"""ensemble.nc follows the CF conventions: the IOOS compliance checker's CF
check passes it, and xarray reads it back with its units, coordinates and
names. --unit takes the IAMC unit strings and gives ensemble.nc their UDUNITS
form; a unit UDUNITS cannot read is refused before anything runs."""

import json

import cf_units
import netCDF4
import numpy as np
import pytest
import xarray as xr

from conftest import command, copy_ensemble
from depletion.units import udunits


@pytest.fixture(scope="module")
def ensemble(tmp_path_factory):
    # The Saltelli design adds integer and text design columns to the file.
    folder = copy_ensemble(tmp_path_factory.mktemp("cf") / "ensemble")
    command("depletion-ensemble", "run", folder, "--design", "saltelli", "--samples", 4,
            "--threads", 4, "--unit", "Mtoe/yr")
    return folder / "Results" / "ensemble.nc"


def test_compliance_checker_finds_nothing_to_correct(ensemble, tmp_path):
    report = tmp_path / "cf.json"
    # Exit status 0 only when every check passes (2 when one fails).
    command("compliance-checker", "--test", "cf:1.8", "--format", "json", "--output", report,
            ensemble, check=None)
    result = json.loads(report.read_text())["cf:1.8"]
    failed = {level: [(r["name"], r["msgs"]) for r in result[level + "_priorities"]
                      if r["value"][0] < r["value"][1]]
              for level in ("high", "medium")}
    assert failed == {"high": [], "medium": []}
    assert result["high_count"] == 0 and result["medium_count"] == 0


def test_xarray_reads_units_coordinates_and_names(ensemble):
    with xr.open_dataset(ensemble) as ds, netCDF4.Dataset(ensemble) as raw:
        assert ds.attrs["Conventions"] == "CF-1.8"
        for name in ("title", "institution", "source", "history"):
            assert ds.attrs[name].strip()
        assert ds.rate.attrs["units"] == "41.868 PJ year-1"
        assert ds.year.dtype.kind == "i" and ds.year.attrs == {"units": "year",
                                                              "long_name": "calendar year"}
        assert all("long_name" in ds[name].attrs for name in ds.variables)
        # the numbers are the file's, picked by labels
        oil = ds.rate.sel(series="Mineral|Oil", year=2050).to_numpy()
        s = [str(x) for x in raw["series"][:]].index("Mineral|Oil")
        y = list(raw["year"][:]).index(2050)
        assert np.array_equal(oil, raw["rate"][:, s, y].filled(np.nan), equal_nan=True)
        assert ds.sample.dtype == np.int32 and ds.design_block_row.dtype == np.int32


@pytest.mark.parametrize("iamc, text, one", [
    # IAMC unit, its UDUNITS form, and 1 of it in EJ/yr (known conversions)
    ("EJ/yr", "EJ year-1", 1.0),
    ("EJ/a", "EJ year-1", 1.0),          # per annum, not per are
    ("PJ/yr", "PJ year-1", 1e-3),
    ("Mtoe/yr", "41.868 PJ year-1", 0.041868),
    ("Mtce/yr", "29.3076 PJ year-1", 0.0293076),
    ("TWh/yr", "TW h year-1", 0.0036),
    ("EJ year-1", "EJ year-1", 1.0),     # a UDUNITS string stays as it is
    ("GW", "GW", 365.242198781 * 86400 * 1e9 / 1e18),
])
def test_iamc_energy_units(iamc, text, one):
    assert udunits(iamc) == text
    in_ej = cf_units.Unit(text).convert(1.0, cf_units.Unit("EJ year-1"))
    assert in_ej == pytest.approx(one, rel=1e-12)


@pytest.mark.parametrize("iamc, text, base, one", [
    ("Mt/yr", "Mt year-1", "kg year-1", 1e9),
    ("kt/yr", "1e3 t year-1", "kg year-1", 1e6),   # kilotonnes, not knots
    ("bcm/yr", "1e9 m3 year-1", "m3 year-1", 1e9),
    ("mb/d", "1e6 bbl day-1", "m3 day-1", 158987.294928),   # 42 US gallons a barrel
])
def test_iamc_material_units(iamc, text, base, one):
    assert udunits(iamc) == text
    # (UDUNITS's barrel is 0.158987304 m3, 6e-8 of it off the 42 gallons)
    assert cf_units.Unit(text).convert(1.0, cf_units.Unit(base)) == pytest.approx(one, rel=1e-7)


@pytest.mark.parametrize("unit", ["EJ/yz", "Mt CO2/yr", "", "resource units per year"])
def test_unit_udunits_cannot_read_is_refused(unit, tmp_path):
    with pytest.raises(ValueError, match="UDUNITS|empty"):
        udunits(unit)
    folder = copy_ensemble(tmp_path / "ensemble")
    done = command("depletion-ensemble", "run", folder, "--samples", 2, "--unit", unit, check=2)
    assert done.stderr.count("\n") == 1 and done.stderr.startswith("ensemble: --unit: ")
    assert not (folder / "Results").exists()
