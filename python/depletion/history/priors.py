"""Resource priors of a run's rows from published reserves, and the hard floor.

    from depletion.history.priors import build_priors, floor_violations
    priors = build_priors(depletion.read_inputs("examples/world"))
    floor_violations("run/world")       # rows or groups whose URR is below the floor

Every resource row of Field.csv and Mine.csv (fields and mines) gets a prior
on its ultimately recoverable resource (resourceURR): a low, a central and a
high value in EJ, with the reason as text. The figures come from the tables
of data/resources/ (proved reserves at end-2020, bp Statistical Review 2021,
with second sources; resource estimates by category), the recorded
cumulative production from data/history/.

The rules, per country and mineral of the run (a "group": the rows of one
country and mineral, USA oil has four), with C the recorded cumulative
production up to the last year used (by default the last recorded year,
2020 for the countries) and R the proved reserves (every source of the
tables for that country and mineral; R_bp the bp figure):

- oil and gas: low = C + 0.5 min(R), central = C + R_bp, high = C + 2 max(R)
  (or C + a larger published remaining recoverable resource of the country,
  such as the EIA's for the USA). Proved reserves are "reasonably certain";
  half of them is the low end because several OPEC members raised theirs by
  revision without discoveries in the 1980s, twice them the high end for
  reserve growth and what is still to be found.
- coal: low = C + 0.25 min(R), central = C + R_bp, high = C + 2 max(R). The
  tables hold no coal URR (Mohr & Evans 2009 and Rutledge: values not
  found); coal reserves are old, coarse figures (bp's derive from BGR, the
  rank split is coarse) and in mature regions have been written down by far
  (the UK keeps 26 Mt), so the low end is a quarter of them.
- rows with a published figure of their own: the Canadian oil sands
  (Alberta Energy Regulator: 12.3 Gb produced, 1006.5 EJ remaining
  established reserves, 1921.5 EJ more ultimately recoverable: low = produced
  + half the reserves, central = produced + the reserves, high = produced +
  reserves + the additional resource) and Venezuela's extra-heavy oil of the
  Orinoco belt (USGS technically recoverable F95 2318 EJ, mean 3129 EJ: the
  economically recoverable part taken as half the F95 to the mean, central
  the F95). The other rows of their countries share what is left of the
  country's reserves (Canada: 1025.3 - 1006.5 EJ); where nothing is left
  (Venezuela's bp reserves count the Orinoco) they follow the stated rule
  below.
- the other rows of a group share the group's prior in proportion to the
  URRs of the starting inputs.
- "rest of" rows (region Rest): the rest of the world's reserves, the bp
  world figure less those of the run's named groups, plus the world's
  cumulative production less that of the named groups, shared among the
  rest-of rows of the mineral in proportion to the starting URRs, with the
  factors above.
- a row or group the tables give no figure for: remaining = 0.5 to 2 times
  the remaining resource of the starting inputs (URR less C), central as
  read; the reason says "no figure".

The hard floor: no URR below the recorded cumulative production of its
country and mineral up to the last recorded year. It is checked per group
(the sum of the group's rows) and for the world per mineral (the sum of all
rows against the world's cumulative production, which covers the rest-of
rows: the records give no figure per rest-of row). Where a country's record
starts late (Russia and Kazakhstan in 1985, Saudi Arabia and the UAE in
1965) the floor counts the recorded years only; for the central priors the
earlier years are estimated with the country's share of the world in its
first five recorded years, and production before 1900, when the world's
record starts too (British coal from 1800), as a straight ramp from the
row's start year to the first recorded rate; that estimate counts half of
itself either way in the low and high ends. Each row's low bound is at least its part of the
group floor (the group floor shared as the URRs are, less the production of
rows with a figure of their own).
"""

from __future__ import annotations

import csv
import math
from pathlib import Path

import numpy as np
import pandas as pd

from .hindcast import DEFAULT_HISTORY, WORLD, read_history, read_names

_PACKAGE = Path(__file__).resolve().parent.parent
DEFAULT_RESOURCES = _PACKAGE / "data" / "resources"
DEFAULT_NAMES = _PACKAGE / "examples" / "world" / "history-names.csv"
REST_REGION = "Rest"
BP = "BP Statistical Review"
LOW_FACTOR = {"oil": 0.5, "gas": 0.5, "coal": 0.25}
HIGH_FACTOR = {"oil": 2.0, "gas": 2.0, "coal": 2.0}
NO_FIGURE_LOW, NO_FIGURE_HIGH = 0.5, 2.0
SHARE_YEARS = 5

# Rows with a published figure of their own: (country, mineral, type) ->
# (produced EJ or None, low, central, high, reason).
OWN_FIGURES = {
    ("Canada", "Oil", "OilSands"): (
        75.0, 75.0 + 0.5 * 1006.5, 75.0 + 1006.5, 75.0 + 1006.5 + 1921.5,
        "Alberta Energy Regulator: 12.3 Gb (75 EJ) produced, 1006.5 EJ remaining established "
        "reserves; Government of Canada citing NEB/Alberta: 1921.5 EJ more ultimately "
        "recoverable; low = produced + half the reserves, central = produced + reserves, "
        "high = produced + reserves + the additional resource"),
    ("Venezuela", "Oil", "ExtraHeavy"): (
        None, 0.5 * 2318.0, 2318.0, 3129.3,
        "USGS Orinoco Oil Belt assessment: technically recoverable F95 2318 EJ, mean 3129 EJ; "
        "economically recoverable taken as half the F95 (low) to the mean (high), central "
        "the F95"),
}
# The remaining reserves that a row with its own figure takes out of its
# country's reserves (None: the country's figure counts it wholly).
OWN_RESERVES = {("Canada", "Oil", "OilSands"): 1006.5, ("Venezuela", "Oil", "ExtraHeavy"): None}

PRIOR_COLUMNS = ["table", "row", "key", "country", "mineral", "record", "group", "urr",
                 "floor", "low", "central", "high", "rule", "reason"]


class PriorError(ValueError):
    """Resource tables or inputs that give no prior."""


def _float(text):
    text = (text or "").strip()
    if not text:
        return math.nan
    try:
        return float(text)
    except ValueError:
        return math.nan


def _resource_rows(folder, name):
    """(path, rows as dicts) of a table of the resource folder."""
    path = Path(folder) / name
    try:
        with open(path, newline="", encoding="utf-8") as handle:
            return path, list(csv.DictReader(handle))
    except FileNotFoundError:
        raise PriorError(f"{path}: resource table missing") from None


def read_reserves(folder=DEFAULT_RESOURCES):
    """reserves.csv as a DataFrame (country, mineral, year, value_EJ, source, ...)."""
    path, rows = _resource_rows(folder, "reserves.csv")
    need = {"country", "mineral", "value_EJ", "source"}
    if not rows or not need <= set(rows[0]):
        raise PriorError(f"{path}: not a reserves table (needs {', '.join(sorted(need))})")
    frame = pd.DataFrame(rows)
    frame["value_EJ"] = [_float(v) for v in frame["value_EJ"]]
    return frame


def _reserves_of(reserves, country, mineral):
    rows = reserves[(reserves["country"] == country) & (reserves["mineral"] == mineral)
                    & reserves["value_EJ"].notna()]
    if rows.empty:
        return None
    bp = rows[rows["source"].str.startswith(BP)]
    values = rows["value_EJ"].to_numpy(dtype=float)
    return {"bp": float(bp["value_EJ"].iloc[0]) if not bp.empty else float(np.median(values)),
            "min": float(values.min()), "max": float(values.max()), "count": len(values)}


# Published remaining recoverable resources of a country larger than its
# reserves (resources.csv rows "remaining recoverable"), by (country, mineral).
def _remaining_resources(folder):
    _, rows = _resource_rows(folder, "resources.csv")
    out = {}
    for row in rows:
        scope, category = row.get("scope", ""), row.get("category", "")
        if scope in ("World", "World excl. US") or "remaining recoverable" not in row.get(
                "quantity", ""):
            continue
        mineral = "oil" if "oil" in category else "gas" if "gas" in category else None
        value = _float(row.get("central_EJ"))
        if mineral is None or math.isnan(value) or "oil sands" in category:
            continue
        out[(scope, mineral)] = out.get((scope, mineral), 0.0) + value
    return out


def cumulative(records, name, column, last_year):
    """Recorded cumulative production (EJ) of a record up to last_year."""
    series = records[name][column].dropna()
    return float(series[series.index <= last_year].sum())


def before_record(records, name, column, start_year):
    """An estimate of the production (EJ) of a record's country before its
    record starts: with the country's share of the world in its first
    SHARE_YEARS recorded years where the world's record starts earlier,
    else (production before any record, such as British coal before 1900) a
    straight ramp from start_year to the first recorded year's rate.
    Returns (estimate, whether the world's record holds those years)."""
    series = records[name][column].dropna()
    if name == WORLD or not len(series):
        return 0.0, False
    first = int(series.index.min())
    if start_year is None or start_year >= first:
        return 0.0, False  # the record covers every year of the rows
    world = records[WORLD][column].dropna()
    early = world[(world.index < first) & (world.index >= start_year)]
    if len(early):
        window = [y for y in range(first, first + SHARE_YEARS) if y in series.index
                  and y in world.index and world[y] > 0]
        share = float(np.mean([series[y] / world[y] for y in window])) if window else 0.0
        return share * float(early.sum()), True
    return float(series[first]) * (first - start_year) / 2.0, False
    return 0.0, False
    first = int(series.index.min())
    world = records[WORLD][column].dropna()
    early = world[world.index < first]
    if len(early):
        window = [y for y in range(first, first + SHARE_YEARS) if y in series.index
                  and y in world.index and world[y] > 0]
        share = float(np.mean([series[y] / world[y] for y in window])) if window else 0.0
        return share * float(early.sum()), True
    if start_year is not None and start_year < first:
        return float(series[first]) * (first - start_year) / 2.0, False
    return 0.0, False


def last_record_year(records, name, column):
    series = records[name][column].dropna()
    return int(series.index.max()) if len(series) else None


def _rows(inputs):
    """(table, row index, frame row) of every field and mine row."""
    for table, frame in (("Field.csv", inputs.fields), ("Mine.csv", inputs.mines)):
        for index, row in frame.iterrows():
            yield table, index, row


def row_key(row):
    return "+".join(str(row[c]) for c in ("Continent", "Country", "Region", "Mineral", "Type",
                                          "Number"))


def _load_names(names):
    if names is None:
        names = DEFAULT_NAMES
    return dict(names) if isinstance(names, dict) else read_names(names)


def build_priors(inputs, resources=DEFAULT_RESOURCES, history=DEFAULT_HISTORY, names=None,
                 last_year=None, start=None):
    """One prior per resource row of inputs (a depletion.Inputs): a DataFrame
    with the columns of PRIOR_COLUMNS (urr: the row's resourceURR in inputs;
    floor: the row's part of the hard floor; rule: True where the tables give
    no figure and the stated rule is used).

    last_year: the last year whose production counts (default: each
    record's last year); a forecaster at that year knows no later record.
    start: the inputs whose URRs share a group's prior among its rows and
    give the stated rule its starting point (default: inputs)."""
    records = history if isinstance(history, dict) else read_history(history)
    names = _load_names(names)
    reserves = read_reserves(resources)
    remaining = _remaining_resources(resources)
    start = inputs if start is None else start
    start_urr = {row_key(r): float(r["resourceURR"]) for _, _, r in _rows(start)}

    rows = []
    for table, index, row in _rows(inputs):
        mineral = str(row["Mineral"])
        rows.append({"table": table, "row": int(index), "key": row_key(row),
                     "country": str(row["Country"]), "mineral": mineral,
                     "type": str(row["Type"]), "rest": str(row["Region"]) == REST_REGION,
                     "startyear": float(row["startyear"]),
                     "urr": float(row["resourceURR"]),
                     "start": start_urr.get(row_key(row), float(row["resourceURR"]))})
    frame = pd.DataFrame(rows)
    if frame.empty:
        raise PriorError("the inputs have no resource row")

    def year_of(name, column):
        last = last_record_year(records, name, column)
        return last if last_year is None else min(last_year, last or last_year)

    out = {}
    named_cum, named_res = {}, {}
    for (country, mineral), group in frame[~frame["rest"]].groupby(["country", "mineral"],
                                                                    sort=False):
        column = mineral.lower()
        record = names.get(country, country)
        has_record = record in records and column in records[record] and \
            records[record][column].notna().any()
        floor = cumulative(records, record, column, year_of(record, column)) if has_record else 0.0
        # The production before the record is an estimate: uncertain by half
        # of itself either way in the low and high ends.
        early, in_world = before_record(records, record, column,
                                        float(group["startyear"].min())) \
            if has_record else (0.0, False)
        cum = floor + early
        named_cum[column] = named_cum.get(column, 0.0) + floor + (early if in_world else 0.0)
        found = _reserves_of(reserves, record, column)
        if found:
            named_res[column] = named_res.get(column, 0.0) + found["bp"]
        own = [i for i in group.index
               if (country, mineral, group.loc[i, "type"]) in OWN_FIGURES]
        rest = [i for i in group.index if i not in own]
        own_produced = 0.0
        for i in own:
            produced, low, central, high, reason = OWN_FIGURES[(country, mineral,
                                                                group.loc[i, "type"])]
            own_produced += produced or 0.0
            out[i] = dict(record=record, group=f"{country} {mineral}", floor=produced or 0.0,
                          low=low, central=central, high=high, rule=False, reason=reason)
        if not rest:
            continue
        taken = [OWN_RESERVES[(country, mineral, group.loc[i, "type"])] for i in own]
        reason_r = None
        if found is not None and None not in taken:
            left = found["bp"] - sum(taken)
            r_bp, r_min, r_max = left, found["min"] - sum(taken), found["max"] - sum(taken)
            if left > 0:
                reason_r = (f"{found['count']} reserve figure(s) of {record} {column}, "
                            f"bp {found['bp']:.1f} EJ" + (f" less {sum(taken):.1f} EJ of its "
                                                          "own-figure rows" if own else ""))
        group_floor = max(0.0, floor - own_produced)
        group_cum = max(0.0, cum - own_produced)
        early_c = min(early, group_cum - group_floor) if group_cum > group_floor else 0.0
        starts = group.loc[rest, "start"].to_numpy(dtype=float)
        shares = starts / starts.sum() if starts.sum() > 0 else np.full(len(rest), 1 / len(rest))
        if reason_r is not None:
            low = group_cum - 0.5 * early_c + LOW_FACTOR[column] * max(r_min, 0.0)
            central = group_cum + r_bp
            high_r = HIGH_FACTOR[column] * r_max
            extra = remaining.get((record, column))
            note = ""
            if extra is not None and extra > high_r:
                high_r, note = extra, f"; high: a published remaining recoverable {extra:.0f} EJ"
            high = group_cum + 0.5 * early_c + high_r
            reason = (f"C = {group_cum:.0f} EJ produced to {year_of(record, column)} "
                      f"(recorded {group_floor:.0f}, before the record {early_c:.0f} +-50%); "
                      f"R from {reason_r}; low C + "
                      f"{LOW_FACTOR[column]:g} min(R), central C + R, high C + "
                      f"{HIGH_FACTOR[column]:g} max(R){note}")
            rule = False
            for i, share in zip(rest, shares):
                out[i] = dict(record=record, group=f"{country} {mineral}",
                              floor=group_floor * share, low=max(low * share, group_floor * share),
                              central=max(central * share, group_floor * share),
                              high=high * share, rule=rule,
                              reason=reason + (f"; {share:.3f} of the group" if len(rest) > 1
                                               else ""))
        else:
            for i, share in zip(rest, shares):
                start_urr_i = float(group.loc[i, "start"])
                part = group_floor * share
                left = max(start_urr_i - part, 0.05 * start_urr_i)
                out[i] = dict(record=record, group=f"{country} {mineral}", floor=part,
                              low=part + NO_FIGURE_LOW * left, central=max(start_urr_i, part),
                              high=part + NO_FIGURE_HIGH * left, rule=True,
                              reason=(f"no figure in the tables for this row: remaining "
                                      f"{NO_FIGURE_LOW:g}-{NO_FIGURE_HIGH:g} x the starting "
                                      f"inputs' {left:.0f} EJ above its floor {part:.0f} EJ"))

    for mineral, group in frame[frame["rest"]].groupby("mineral", sort=False):
        column = mineral.lower()
        world_res = _reserves_of(reserves, WORLD, column)
        world_cum = cumulative(records, WORLD, column, year_of(WORLD, column) if last_year
                               is not None else 2020)
        cum = max(0.0, world_cum - named_cum.get(column, 0.0))
        starts = group["start"].to_numpy(dtype=float)
        shares = starts / starts.sum()
        if world_res is not None:
            r_bp = world_res["bp"] - named_res.get(column, 0.0)
            r_min = world_res["min"] - named_res.get(column, 0.0)
            r_max = world_res["max"] - named_res.get(column, 0.0)
        if world_res is None or r_bp <= 0:
            for i, share in zip(group.index, shares):
                s = float(group.loc[i, "start"])
                out[i] = dict(record="", group=f"rest of the world {mineral}", floor=0.0,
                              low=NO_FIGURE_LOW * s, central=s, high=NO_FIGURE_HIGH * s,
                              rule=True, reason="no figure: 0.5-2 x the starting URR")
            continue
        low = cum + LOW_FACTOR[column] * max(r_min, 0.0)
        central = cum + r_bp
        high = cum + HIGH_FACTOR[column] * r_max
        reason = (f"rest of the world: C = world {world_cum:.0f} less the named groups' "
                  f"{named_cum.get(column, 0.0):.0f} EJ = {cum:.0f} EJ; R = world reserves "
                  f"(bp {world_res['bp']:.0f}, {world_res['count']} figures) less the named "
                  f"groups' {named_res.get(column, 0.0):.0f} EJ = {r_bp:.0f} EJ; low C + "
                  f"{LOW_FACTOR[column]:g} min(R), central C + R, high C + "
                  f"{HIGH_FACTOR[column]:g} max(R)")
        for i, share in zip(group.index, shares):
            out[i] = dict(record="", group=f"rest of the world {mineral}", floor=0.0,
                          low=low * share, central=central * share, high=high * share,
                          rule=False, reason=reason + f"; {share:.3f} of the rest")

    result = []
    for i, row in frame.iterrows():
        prior = out[i]
        result.append([row["table"], row["row"], row["key"], row["country"], row["mineral"],
                       prior["record"], prior["group"], row["urr"], prior["floor"],
                       prior["low"], prior["central"], prior["high"], prior["rule"],
                       prior["reason"]])
    return pd.DataFrame(result, columns=PRIOR_COLUMNS)


def floor_violations(run, history=DEFAULT_HISTORY, names=None):
    """The URRs of a run that break the hard floor: a DataFrame with one row
    per country and mineral whose rows' URRs add up to less than the
    recorded cumulative production up to its last recorded year, and per
    world mineral whose rows add up to less than the world's (columns:
    country, mineral, record, urr, floor, last_year, ratio). run: a run
    folder (its Inputs/, read as depletion-hindcast reads it) or a
    depletion.Inputs. The check itself is depletion.hindcast's."""
    from .hindcast import floor_violations as check, input_urrs
    records = history if isinstance(history, dict) else read_history(history)
    if hasattr(run, "fields") and hasattr(run, "mines"):
        urrs = [(str(r["Country"]), str(r["Region"]), str(r["Mineral"]), float(r["resourceURR"]))
                for _, _, r in _rows(run)]
    else:
        urrs = input_urrs(run)
    found = check(urrs, records, _load_names(names))
    columns = ["country", "mineral", "record", "urr", "floor", "last_year"]
    frame = pd.DataFrame(found, columns=columns)
    frame["ratio"] = frame["urr"] / frame["floor"]
    return frame


def prior_violations(inputs, priors):
    """Rows of inputs whose resourceURR lies outside its prior (low..high),
    with a relative tolerance of 1e-9: a DataFrame of priors' rows."""
    urr = []
    for _, row in priors.iterrows():
        frame = inputs.fields if row["table"] == "Field.csv" else inputs.mines
        urr.append(float(frame.loc[row["row"], "resourceURR"]))
    urr = np.array(urr)
    bad = (urr < priors["low"].to_numpy() * (1 - 1e-9)) | \
        (urr > priors["high"].to_numpy() * (1 + 1e-9))
    out = priors[bad].copy()
    out["urr"] = urr[bad]
    return out


