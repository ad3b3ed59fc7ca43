"""A run held against recorded production: the hindcast errors.

    from depletion.history import hindcast
    table = hindcast("run/world")                       # a finished run folder
    table = hindcast(result, names=depletion.example("world") / "history-names.csv")

`run` is a run folder (its Outputs/Minerals.csv for the world, and
Outputs/Raw_Summary.csv, or the Outputs/Countries/<country>.csv files when
the summary is missing, for the countries), or any object with a `.minerals`
DataFrame laid out as the Python API's results (index: the mineral names,
then the world rows Production, Recycle, Demand; columns: int years) and,
for the countries, a `.raw` DataFrame (index: series keys
"Continent+Country+Region+Mineral+Type+Number", columns: int years, NaN
before a series starts).

The records are those of the package's data/history/ (TWh per year, converted with
1 TWh = 0.0036 EJ): world coal, gas and oil, and the same for a few
countries. A mineral of the run is matched to a recorded one by its name
without regard to case (Coal, Gas, Oil). A country of the run is matched when
its name is a recorded country's name, or through a name map: a CSV file (or
a dict) of `run,history` pairs such as `USA,United States`.

The comparison uses 5-year means over calendar blocks (1950-1954,
1955-1959, ...) of the years both the run and the record cover; a block at
either end may have fewer years. For each block b with run mean m_b and
recorded mean r_b, the error is m_b - r_b (EJ per year) and the percentage
error 100 (m_b - r_b) / r_b (blocks whose recorded mean is 0 have none).
Per mineral and country the table gives the mean error, the mean absolute
percentage error (MAPE) and the block with the largest absolute percentage
error (the worst 5-year mean). A block is named by the years it holds
("1950-1954"; "2020-2020" when the record stops in 2020).

Everything here is plain pandas and numpy; nothing runs the model.
"""

from __future__ import annotations

import csv
import functools
import math
import os
from pathlib import Path

import numpy as np
import pandas as pd

from ..runfolder import FIRST_YEAR_CELL, NAME_CELLS, ODD_MARKER, SPECIAL_NAMES  # noqa: F401

TWH_TO_EJ = 0.0036
BLOCK_YEARS = 5
WORLD = "World"
WORLD_ROWS = ("Production", "Recycle", "Demand")
WORLD_FILE = "world-fossil-production.csv"
COUNTRY_FILE = "country-fossil-production.csv"
MINERAL_COLUMNS = ("coal", "gas", "oil")  # recorded columns <mineral>_TWh

DEFAULT_HISTORY = Path(__file__).resolve().parent.parent / "data" / "history"

SUMMARY_COLUMNS = ["mineral", "country", "record", "first_year", "last_year", "blocks",
                   "run_mean_EJ", "record_mean_EJ", "mean_error_EJ", "mape_percent",
                   "worst_block", "worst_error_percent"]
BLOCK_COLUMNS = ["mineral", "country", "record", "block", "first_year", "last_year", "years",
                 "run_EJ", "record_EJ", "error_EJ", "error_percent"]


class HindcastError(ValueError):
    """A run, a history folder or a name map that cannot be compared."""


# ---------------------------------------------------------------- records

def _number(text, where):
    text = text.strip()
    if text == "":
        return math.nan
    try:
        value = float(text)
    except ValueError:
        raise HindcastError(f"{where}: {text!r} is no number") from None
    if not math.isfinite(value) or value < 0:
        raise HindcastError(f"{where}: {text!r} is no production figure")
    return value


def _read_csv_rows(path):
    try:
        with open(path, newline="", encoding="utf-8") as handle:
            return list(csv.reader(handle))
    except FileNotFoundError:
        raise HindcastError(f"{path}: history file missing") from None
    except (OSError, UnicodeDecodeError) as err:
        raise HindcastError(f"{path}: cannot be read ({err})") from None


def _records(path, keyed):
    """The rows of a history file as {key: DataFrame(index year, columns minerals, EJ)}."""
    rows = _read_csv_rows(path)
    lead = ["country", "year"] if keyed else ["year"]
    want = lead + [f"{m}_TWh" for m in MINERAL_COLUMNS]
    if not rows or [c.strip() for c in rows[0]] != want:
        raise HindcastError(f"{path}: the header is not {','.join(want)}")
    data = {}
    for number, cells in enumerate(rows[1:], start=2):
        if not cells:
            continue
        where = f"{path}:{number}"
        if len(cells) != len(want):
            raise HindcastError(f"{where}: {len(cells)} cells, {len(want)} expected")
        key = cells[0].strip() if keyed else WORLD
        if key == "":
            raise HindcastError(f"{where}: no country name")
        year_text = cells[len(lead) - 1].strip()
        try:
            year = int(year_text)
        except ValueError:
            raise HindcastError(f"{where}: year {year_text!r} is no whole number") from None
        values = [_number(c, where) * TWH_TO_EJ for c in cells[len(lead):]]
        years = data.setdefault(key, {})
        if year in years:
            raise HindcastError(f"{where}: year {year} given twice for {key}")
        years[year] = values
    if not data:
        raise HindcastError(f"{path}: no data rows")
    return {key: pd.DataFrame.from_dict(years, orient="index", columns=list(MINERAL_COLUMNS))
            .sort_index() for key, years in data.items()}


def read_history(folder=DEFAULT_HISTORY):
    """The records of a history folder: {"World" or country: DataFrame of EJ per year}.

    Columns coal, gas, oil; index the years; NaN where the source has no value."""
    folder = Path(folder)
    if not folder.is_dir():
        raise HindcastError(f"{folder}: no history folder")
    records = _records(folder / WORLD_FILE, keyed=False)
    countries = _records(folder / COUNTRY_FILE, keyed=True)
    if WORLD in countries:
        raise HindcastError(f"{folder / COUNTRY_FILE}: holds a country named {WORLD}")
    records.update(countries)
    return records


# ---------------------------------------------------------------- name maps

def read_names(path):
    """A name map file: `run,history` lines (a header line `run,history` is optional)."""
    rows = _read_csv_rows(path) if os.path.exists(path) else None
    if rows is None:
        raise HindcastError(f"{path}: name map missing")
    names = {}
    for number, cells in enumerate(rows, start=1):
        cells = [c.strip() for c in cells]
        if not any(cells) or cells[0].startswith("#"):
            continue
        if number == 1 and [c.lower() for c in cells] == ["run", "history"]:
            continue
        if len(cells) != 2 or not cells[0] or not cells[1]:
            raise HindcastError(f"{path}:{number}: a line must be RUNNAME,RECORDEDNAME")
        if cells[0] in names and names[cells[0]] != cells[1]:
            raise HindcastError(f"{path}:{number}: {cells[0]} is mapped twice")
        names[cells[0]] = cells[1]
    return names


# ---------------------------------------------------------------- the run

def _table(path):
    """A run table: (years, [(cells, values)]) with values as float arrays (NaN for empty)."""
    try:
        with open(path, newline="", encoding="utf-8", errors="surrogateescape") as handle:
            lines = [line.rstrip("\r\n") for line in handle]
    except FileNotFoundError:
        raise HindcastError(f"{path}: missing (is this a finished run folder?)") from None
    except OSError as err:
        raise HindcastError(f"{path}: cannot be read ({err})") from None
    if not lines or not lines[0].startswith("Continent,Country,Region,Mineral,Type,Number,"):
        raise HindcastError(f"{path}: not a table of a run (no header)")
    try:
        years = [int(c) for c in lines[0].split(",")[FIRST_YEAR_CELL:]]
    except ValueError:
        raise HindcastError(f"{path}: the header's year columns are not years") from None
    if not years or years != list(range(years[0], years[0] + len(years))):
        raise HindcastError(f"{path}: the header's year columns are not consecutive years")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        if not line:
            continue
        cells = line.split(",")
        if cells and cells[-1] == "":
            cells = cells[:-1]  # every data row ends with a comma
        if len(cells) < FIRST_YEAR_CELL or len(cells) > FIRST_YEAR_CELL + len(years):
            raise HindcastError(f"{path}:{number}: not a row of the table")
        values = np.full(len(years), np.nan)
        for i, text in enumerate(cells[FIRST_YEAR_CELL:]):
            if text != "":
                try:
                    values[i] = float(text)
                except ValueError:
                    raise HindcastError(f"{path}:{number}: {text!r} is no number") from None
        rows.append((cells, values))
    return years, rows


def _minerals_from_folder(outputs):
    years, rows = _table(outputs / "Minerals.csv")
    frame = pd.DataFrame({cells[0]: values for cells, values in rows}, index=years).T
    return frame


def _series_from_folder(outputs):
    """The resource series of a run as a DataFrame indexed by key (years as columns)."""
    summary = outputs / "Raw_Summary.csv"
    if summary.exists():
        sources = [summary]
    else:
        folder = outputs / "Countries"
        sources = sorted(folder.glob("*.csv")) if folder.is_dir() else []
        if not sources:
            raise HindcastError(f"{outputs}: neither Raw_Summary.csv nor Countries/*.csv: "
                                "no table gives the countries by mineral")
    series = {}
    for path in sources:
        years, rows = _table(path)
        for cells, values in rows:
            names = cells[:NAME_CELLS]
            if len(set(names)) == 1:
                continue  # a country total row, or a world row
            if names[:5] == ODD_MARKER or \
                    any(n.startswith("ISSUES EXISTS") for n in names):
                continue
            series["+".join(names)] = pd.Series(values, index=years)
    return pd.DataFrame(series).T


class _FolderRun:
    def __init__(self, folder):
        outputs = Path(folder) / "Outputs"
        if not outputs.is_dir():
            raise HindcastError(f"{folder}: no Outputs/ folder (run depletion on it first)")
        self.minerals = _minerals_from_folder(outputs)
        self._outputs = outputs

    # Read once and kept: the error table and the tool's charts both take the
    # countries from it.
    @functools.cached_property
    def raw(self):
        return _series_from_folder(self._outputs)


def _as_run(run):
    if isinstance(run, (str, os.PathLike)):
        return _FolderRun(run)
    if isinstance(getattr(run, "minerals", None), pd.DataFrame):
        return run
    raise HindcastError("run must be a run folder or an object with a .minerals DataFrame")


def _clean(frame):
    frame = frame.copy()
    frame.columns = [int(c) for c in frame.columns]
    return frame.astype(float)


def _world_by_mineral(run):
    minerals = _clean(run.minerals)
    keep = [name for name in minerals.index
            if name not in WORLD_ROWS and name not in SPECIAL_NAMES]
    if not keep:
        raise HindcastError("the run's mineral table has no mineral row")
    # The last year column holds the demand of the year after the last
    # simulated one and no production: it is no year the run covers.
    production = minerals.loc[keep]
    if len(production.columns) > 1:
        production = production.iloc[:, :-1]
    return production.fillna(0.0)


def _countries_by_mineral(run):
    raw = getattr(run, "raw", None)
    if raw is None:
        return {}
    raw = _clean(raw)
    if len(raw.columns) > 1:
        # As in the mineral table, the last year column is the demand's alone.
        raw = raw.iloc[:, :-1]
    parts = [str(k).split("+") for k in raw.index]
    keep = [len(p) == NAME_CELLS and p[1] not in SPECIAL_NAMES for p in parts]
    raw = raw[keep]
    parts = [p for p, k in zip(parts, keep) if k]
    if raw.empty:
        return {}
    index = pd.MultiIndex.from_tuples([(p[1], p[3]) for p in parts], names=["country", "mineral"])
    raw.index = index
    return raw.fillna(0.0).groupby(level=["country", "mineral"], sort=True).sum()


# ---------------------------------------------------------------- comparison

def _block_table(modelled, recorded, mineral, country, record):
    """Rows of the 5-year blocks of one run series against one recorded series."""
    common = [y for y in modelled.index if y in recorded.index and not math.isnan(recorded[y])]
    rows = []
    if not common:
        return rows
    years = pd.Index(common)
    blocks = (years // BLOCK_YEARS) * BLOCK_YEARS
    for start in sorted(set(blocks)):
        inside = years[blocks == start]
        m = float(np.mean(modelled[inside].to_numpy()))
        r = float(np.mean(recorded[inside].to_numpy()))
        percent = 100.0 * (m - r) / r if r > 0 else math.nan
        first, last = int(inside.min()), int(inside.max())
        rows.append([mineral, country, record, f"{first}-{last}", first, last, len(inside), m, r, m - r, percent])
    return rows


def _pairs(run, records, names):
    """(mineral, run country, record name, run series, recorded series) to compare."""
    world = _world_by_mineral(run)
    recorded_minerals = {m.lower(): m for m in MINERAL_COLUMNS}
    matched = [(name, recorded_minerals[name.lower()]) for name in world.index
               if name.lower() in recorded_minerals]
    if not matched:
        raise HindcastError("no mineral of the run is a recorded one (coal, gas, oil)")
    pairs = []
    for mineral, column in matched:
        pairs.append((mineral, WORLD, WORLD, world.loc[mineral], records[WORLD][column]))
    countries = _countries_by_mineral(run)
    run_countries = sorted({c for c, _ in countries.index}) if len(countries) else []
    mapped = 0
    for country in run_countries:
        record = names.get(country, country)
        if record == WORLD or record not in records:
            continue
        if country in names:
            mapped += 1
        for mineral, column in matched:
            if (country, mineral) in countries.index:
                pairs.append((mineral, country, record, countries.loc[(country, mineral)],
                              records[record][column]))
    return pairs, mapped, run_countries


def hindcast_blocks(run, history=DEFAULT_HISTORY, names=None, first_year=None, last_year=None,
                    require_mapping=True):
    """The 5-year means of run and record, one row per mineral, country and block.

    With require_mapping, a name map none of whose entries maps a country of
    the run to a recorded one is an error (it was meant for another run)."""
    run = _as_run(run)
    records = history if isinstance(history, dict) else read_history(history)
    if names is None:
        names = {}
    elif not isinstance(names, dict):
        path = names
        names = read_names(path)
        if not names:
            raise HindcastError(f"{path}: the name map has no entry")
    pairs, mapped, run_countries = _pairs(run, records, names)
    if names and mapped == 0 and require_mapping:
        raise HindcastError("the name map maps no country of the run to a recorded one "
                            f"(run countries: {', '.join(run_countries) or 'none'})")
    rows = []
    for mineral, country, record, modelled, recorded in pairs:
        if first_year is not None:
            modelled = modelled[modelled.index >= first_year]
        if last_year is not None:
            modelled = modelled[modelled.index <= last_year]
        rows += _block_table(modelled, recorded, mineral, country, record)
    return pd.DataFrame(rows, columns=BLOCK_COLUMNS)


def summarize(blocks):
    """The hindcast table of a block table (see hindcast)."""
    rows = []
    for (mineral, country, record), group in blocks.groupby(
            ["mineral", "country", "record"], sort=False):
        percents = group["error_percent"].dropna()
        if percents.empty:
            worst_block, worst = "", math.nan
        else:
            at = percents.abs().idxmax()
            worst_block, worst = group.loc[at, "block"], float(percents[at])
        years = group["years"]
        rows.append([mineral, country, record, int(group["first_year"].min()),
                     int(group["last_year"].max()), len(group),
                     float(np.average(group["run_EJ"], weights=years)),
                     float(np.average(group["record_EJ"], weights=years)),
                     float(group["error_EJ"].mean()),
                     float(percents.abs().mean()) if not percents.empty else math.nan,
                     worst_block, worst])
    return pd.DataFrame(rows, columns=SUMMARY_COLUMNS)


def hindcast(run, history=DEFAULT_HISTORY, names=None, first_year=None, last_year=None):
    """The hindcast table of a run: one row per mineral and country ("World" first).

    Columns: mineral, country (the run's name; "World" for the world),
    record (the recorded name), first_year, last_year, blocks (the number of
    5-year means), run_mean_EJ and record_mean_EJ (over the compared years),
    mean_error_EJ (mean of the blocks' run - record), mape_percent (mean of
    the blocks' absolute percentage errors), worst_block ("1950-1954") and
    worst_error_percent (its signed percentage error).

    history: a history folder (default the checkout's data/history) or the
    dict read_history returns. names: None, a name map file or a dict
    {run name: recorded name}; countries whose names are recorded names need
    no entry. first_year, last_year: limit the compared years. Raises
    HindcastError on a run, history or name map that cannot be compared."""
    return summarize(hindcast_blocks(run, history, names, first_year, last_year))
