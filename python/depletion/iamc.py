"""A run's results in the forms the modeller's tools read: the IAMC wide table
(pyam.IamDataFrame, the scenario databases) and an xarray Dataset with CF
attributes. Result.to_iamc and Result.to_xarray call these.

Variables, with `variable` the name of what the resources are ("Primary
Energy" by default, as in the IAMC templates):

    VARIABLE            the production of all resources of a region
    VARIABLE|M          the production of mineral M in a region
    Demand|VARIABLE     the world's demand (World only)
    Recycling|VARIABLE  the world's recycled amount (World only; when the run recycles)

Demand and recycling stand beside the production, not below it, so that
pyam's check_aggregate("Primary Energy") adds up only the minerals.

Regions: World, every continent, every country. VARIABLE of a region and
VARIABLE|M of the World are the rows of Countries.csv, Continents.csv and
Minerals.csv, bit for bit. VARIABLE|M of a country and of a continent has no
table of its own: it is added up as the tables add up, in float32 and in the
same order (a country's series in result order, a continent's countries in
name order), so a country or continent of one mineral gets the same numbers
for VARIABLE and VARIABLE|M. A series whose key does not split into six names
counts in no region; a country whose series name two continents counts in no
continent (as in the tables).
"""

import numpy as np

IAMC_COLUMNS = ["model", "scenario", "region", "variable", "unit"]


def variable_names(variable="Primary Energy"):
    """The IAMC variables of the production, of a mineral, of demand and recycling."""
    return {"production": variable, "mineral": variable + "|%s", "demand": "Demand|" + variable,
            "recycle": "Recycling|" + variable}


def _split(names, values):
    """(member rows {name: values}, world rows {name: values}) of an aggregate table."""
    names = list(names)
    # The world rows come last, from the Production row on.
    first = len(names)
    if "Production" in names:
        first = len(names) - 1 - names[::-1].index("Production")
    members = {names[i]: values[i] for i in range(first)}
    world = {names[i]: values[i] for i in range(first, len(names))}
    return members, world


def _float32_sum(rows, width):
    """Rows (NaN where a series has no point) added in float32, one after the other."""
    total = np.zeros(width, dtype=np.float32)
    for row in rows:
        total = total + np.nan_to_num(np.asarray(row, dtype=np.float32))
    return total


def regional(result):
    """The rows of a run by region: a list of (region, kind, quantity, mineral,
    float32 values over result.years), kind "world", "continent" or "country",
    quantity "production", "mineral", "demand" or "recycle"."""
    core = result._core
    years = result.years
    width = len(years)
    minerals, world = _split(*result.arrays("minerals"))
    continents, _ = _split(*result.arrays("continents"))
    countries, _ = _split(*result.arrays("countries"))
    keys, raw = result.arrays("raw")
    names = core.key_names
    # (country, mineral) -> its series, in result order; and each country's continents
    series = {}
    continents_of = {}
    for i, parts in enumerate(names):
        if len(parts) != 6:
            continue  # the key does not split into six names: in no aggregate
        continent, country, _, mineral = parts[:4]
        series.setdefault((country, mineral), []).append(raw[i])
        continents_of.setdefault(country, set()).add(continent)
    by_country = {key: _float32_sum(rows, width) for key, rows in series.items()}
    out = []
    out.append(("World", "world", "production", None, world["Production"]))
    for mineral, values in minerals.items():
        out.append(("World", "world", "mineral", mineral, values))
    out.append(("World", "world", "demand", None, world["Demand"]))
    if "Recycle" in world:
        out.append(("World", "world", "recycle", None, world["Recycle"]))
    for continent, values in continents.items():
        out.append((continent, "continent", "production", None, values))
        members = [c for c in countries if continents_of.get(c) == {continent}]
        for mineral in minerals:
            rows = [by_country[(c, mineral)] for c in members if (c, mineral) in by_country]
            if rows:
                out.append((continent, "continent", "mineral", mineral, _float32_sum(rows, width)))
    for country, values in countries.items():
        out.append((country, "country", "production", None, values))
        for mineral in minerals:
            if (country, mineral) in by_country:
                out.append((country, "country", "mineral", mineral, by_country[(country, mineral)]))
    return out


def to_iamc(result, model="depletion", scenario="run", unit="EJ/yr", variable="Primary Energy"):
    """The IAMC wide table of a run (a pandas DataFrame): columns model,
    scenario, region, variable, unit, then one column per year (int), the
    float32 numbers of the run as float64; NaN where a row has no value."""
    import pandas as pd

    names = variable_names(variable)
    rows = regional(result)
    labels = [(model, scenario, region, names[quantity] % mineral if mineral else names[quantity],
               unit) for region, _, quantity, mineral, _ in rows]
    values = np.vstack([v for *_, v in rows]).astype(np.float64) if rows else \
        np.zeros((0, len(result.years)))
    frame = pd.DataFrame(values, columns=[int(y) for y in result.years])
    front = pd.DataFrame(labels, columns=IAMC_COLUMNS)
    return pd.concat([front, frame], axis=1)


def to_xarray(result, unit="EJ/yr"):
    """The run as an xarray.Dataset with CF attributes: production(region,
    year), production_by_mineral(region, mineral, year) (NaN where a region
    has no resource of the mineral), demand(year) and, when the run recycles,
    recycle(year); coordinates region (with region_kind), mineral and year.
    `unit` (an IAMC string) becomes the UDUNITS units of every series."""
    import xarray as xr

    from . import __version__
    from .units import udunits

    units = udunits(unit)
    rows = regional(result)
    regions, kinds = [], []
    for region, kind, *_ in rows:
        if not regions or regions[-1] != region:
            regions.append(region)
            kinds.append(kind)
    minerals = [m for region, _, q, m, _ in rows if region == "World" and q == "mineral"]
    years = result.years.astype(np.int32)
    position = {r: i for i, r in enumerate(regions)}
    production = np.full((len(regions), len(years)), np.nan, dtype=np.float32)
    by_mineral = np.full((len(regions), len(minerals), len(years)), np.nan, dtype=np.float32)
    world = {}
    for region, _, quantity, mineral, values in rows:
        if quantity == "production":
            production[position[region]] = values
        elif quantity == "mineral":
            by_mineral[position[region], minerals.index(mineral)] = values
        else:
            world[quantity] = values

    def series(long_name):
        return {"units": units, "long_name": long_name}

    data = {
        "production": (("region", "year"), production,
                       series("production of all resources of the region")),
        "production_by_mineral": (("region", "mineral", "year"), by_mineral,
                                  series("production of each mineral in the region "
                                         "(NaN: the region has no resource of it)")),
        "demand": (("year",), world["demand"], series("world demand (the demand of each year)")),
    }
    if "recycle" in world:
        data["recycle"] = (("year",), world["recycle"], series("world recycled amount"))
    return xr.Dataset(
        data,
        coords={
            "region": ("region", np.array(regions, dtype=object),
                       {"long_name": "region: World, a continent or a country"}),
            "region_kind": ("region", np.array(kinds, dtype=object),
                            {"long_name": "kind of region (world, continent or country)"}),
            "mineral": ("mineral", np.array(minerals, dtype=object), {"long_name": "mineral"}),
            "year": ("year", years, {"units": "year", "long_name": "calendar year"}),
        },
        attrs={
            "Conventions": "CF-1.8",
            "title": "depletion run",
            "source": "depletion %s (depletion.Result.to_xarray)" % __version__,
            "history": "the tables of one run (Countries.csv, Continents.csv, Minerals.csv)",
        },
    )
