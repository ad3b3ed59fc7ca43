"""Calibration of a run's inputs against recorded production, held-out
forecasts and the spread of the sets that fit.

    from depletion.history.calibration import read_settings, calibrate, heldout
    settings = read_settings("examples/world/calibration.toml")
    fit = calibrate(settings)                      # trained on settings.train_to
    fit.write("run/calibrated")                    # Inputs/ and calibration/
    fit = calibrate(settings, train_to=2005)       # what a forecaster of 2005 knew
    report = heldout(fit)                          # errors on every later record

The settings (a TOML file beside the inputs; see docs/history.md) declare
the free cells: which columns of which rows of Field.csv and Mine.csv, and
which parameters of Interaction.csv, with their bounds (a factor range
around the starting value, an added range, a range of values, or "prior":
the URR prior of depletion.priors with its hard floor). Each free cell is one
coordinate of the unit box; a coordinate u maps to a value on a log scale
(factors and priors) or a straight one (added and set ranges), rounded to
the settings' significant digits or decimals before the model runs it, so
that the written inputs are the evaluated ones.

The search is the separable CMA-ES of the `cma` package (Hansen's pycma;
Ros & Hansen 2008 for the diagonal variant): a derivative-free evolution
strategy that starts from the starting inputs, adapts one step size per
coordinate from the population's successes and keeps to the unit box. It
fits a budget of a few ten thousand runs of a 150-200 dimensional problem
that is nearly separable (a row acts mostly on its own country) and whose
score is piecewise flat (wells and mines are whole numbers), where a
population method started at random (differential evolution) needs ten
times the dimension per generation. With one seed the whole search is
deterministic: the model is bit-exact and the population is evaluated in
a fixed order (depletion.run_many with threads).

The score of a set (lower is better), over the training window only:

    world:     sum over minerals and 5-year calendar blocks from train_from
               (gas from gas_from) to train_to of
               w_world [e^2 + hinge max(0, |e| - ln(1 + world_margin))^2]
    countries: sum over the named countries and minerals with a record, and
               their 5-year blocks from train_from to train_to, of
               w_country [e^2 + country_hinge max(0, |e| - ln(1 + country_margin))^2]
    prior:     w_prior sum over the URR cells of z^2, z = ln(URR / central)
               over ln(high / central) (above) or ln(central / low) (below)
    checks:    penalty per console warning, per binding capacity not
               reached (98%), per end year that cuts no production,
               1e6 for a run that did not finish

with e = ln((run + eps) / (record + eps)) the log error of a block mean
(eps in EJ/year keeps small producers from dominating), each block weighted
by 1 + recent_weight (block start - train_from) / (train_to - train_from):
the latest years, which a forecast starts from, count most (three times the
first with recent_weight 2).

What a forecaster at the training year could not know is left out of the
inputs (knowable()): rows whose start year is after it, and the scheduled
changes, disruptions and end years that start after it. Its priors count
production up to the training year only.

The spread: after the search, spread_runs sets are drawn around the best
one (a normal step of spread_scale in every coordinate of the unit box,
seeded); every evaluated set, of the search or of these
draws, whose score is within the settings' margin of the best (score <=
best (1 + keep_margin)) is kept: a stated rule standing for an approximate
posterior. The kept sets are thinned evenly (in the order they were found)
to at most keep_max and run to their end: fan charts and peak years come
from them.
"""

from __future__ import annotations

import json
import math
import re
try:
    import tomllib
except ImportError:  # Python 3.10: the same parser as a package
    import tomli as tomllib
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import pandas as pd

from ..runs import InputError, read_inputs, run_many, select_rows
from .hindcast import WORLD, read_history, read_names
from .priors import build_priors, PriorError

NAME_COLUMNS = ("Continent", "Country", "Region", "Mineral", "Type", "Number")
MINERALS = ("Coal", "Gas", "Oil")
TABLES = ("Field.csv", "Mine.csv")
FAILED = 1e6
HOWS = ("factor", "add", "set", "prior")
TOP_PRODUCERS = 10
CHANGE_COLUMNS = {"Field.csv": ("changeyear", "newwellsscale", "newcapacity"),
                  "Mine.csv": ("changeyear", "newdiscrate", "newcapacity")}
_GOOD_LINE = re.compile(r"^(\d+|\d+ 1|\d+ \d+ \d+)$")
ECHO_LINES = 12


class CalibrationError(ValueError):
    """Settings, records or inputs that cannot be calibrated."""


# ---------------------------------------------------------------- settings

@dataclass
class Free:
    table: str | None       # None for a parameter
    column: str             # column or parameter name
    rows: str               # selection ("" every row)
    how: str
    lo: float
    hi: float
    digits: int | None      # significant digits
    decimals: int | None
    scale_with: tuple = ()


@dataclass
class Settings:
    path: Path
    start: Path
    history: Path
    resources: Path
    names: Path
    seed: int
    budget: int
    population: int
    sigma: float
    threads: int
    train_from: int
    train_to: int
    gas_from: int
    keep_margin: float
    keep_max: int
    spread_runs: int
    spread_scale: float
    score: dict
    binding: list
    free: list = field(default_factory=list)
    predictive_draws: int = 20


SCORE_DEFAULTS = {"world_weight": 1.0, "world_margin": 0.08, "country_weight": 0.2,
                  "country_margin": 0.2, "hinge": 20.0, "country_hinge": 5.0, "prior_weight": 0.02, "eps": 0.05,
                  "warning_penalty": 10.0, "check_penalty": 10.0, "recent_weight": 2.0}


def _need(table, key, kind, where):
    if key not in table:
        raise CalibrationError(f"{where}: no '{key}'")
    value = table[key]
    if kind is int and (isinstance(value, bool) or not isinstance(value, int)):
        raise CalibrationError(f"{where}: '{key}' must be a whole number, not {value!r}")
    if kind is float and (isinstance(value, bool) or not isinstance(value, (int, float))):
        raise CalibrationError(f"{where}: '{key}' must be a number, not {value!r}")
    if kind is str and not isinstance(value, str):
        raise CalibrationError(f"{where}: '{key}' must be text, not {value!r}")
    return value


def read_settings(path):
    """The settings of a calibration file (TOML); CalibrationError when bad."""
    path = Path(path)
    try:
        with open(path, "rb") as handle:
            data = tomllib.load(handle)
    except FileNotFoundError:
        raise CalibrationError(f"{path}: no settings file") from None
    except (OSError, tomllib.TOMLDecodeError) as err:
        raise CalibrationError(f"{path}: not a settings file ({err})") from None
    base = path.parent
    where = str(path)

    def folder(key, default):
        # A folder the settings name, from the settings file's folder; without
        # one, the package's own (the records and the resources it ships).
        if key not in data and default is None:
            from .. import data_path

            return data_path(key).resolve()
        return (base / data.get(key, default)).resolve()

    score = dict(SCORE_DEFAULTS)
    for key, value in data.get("score", {}).items():
        if key not in SCORE_DEFAULTS:
            raise CalibrationError(f"{where}: [score] has no setting '{key}' "
                                   f"(known: {', '.join(SCORE_DEFAULTS)})")
        score[key] = float(_need(data["score"], key, float, f"{where} [score]"))
    settings = Settings(
        path=path, start=folder("start", "."), history=folder("history", None),
        resources=folder("resources", None),
        names=folder("names", "history-names.csv"),
        seed=_need(data, "seed", int, where), budget=_need(data, "budget", int, where),
        population=int(data.get("population", 24)), sigma=float(data.get("sigma", 0.2)),
        threads=int(data.get("threads", 6)),
        train_from=int(data.get("train_from", 1950)), train_to=_need(data, "train_to", int, where),
        gas_from=int(data.get("gas_from", 1965)),
        keep_margin=float(data.get("keep_margin", 0.1)), keep_max=int(data.get("keep_max", 200)),
        spread_runs=int(data.get("spread_runs", 0)), spread_scale=float(data.get("spread_scale", 0.02)),
        score=score, binding=list(data.get("binding", [])),
        predictive_draws=int(data.get("predictive_draws", 20)))
    if settings.budget < settings.population:
        raise CalibrationError(f"{where}: budget {settings.budget} is less than one population "
                               f"({settings.population})")
    if not 1 <= settings.threads <= 64:
        raise CalibrationError(f"{where}: threads must be 1 to 64")
    if settings.predictive_draws < 1:
        raise CalibrationError(f"{where}: predictive_draws must be at least 1")
    if not 0 < settings.sigma <= 1:
        raise CalibrationError(f"{where}: sigma must be in (0, 1]")
    frees = data.get("free", [])
    if not frees:
        raise CalibrationError(f"{where}: no [[free]] cells")
    for n, entry in enumerate(frees, start=1):
        w = f"{where} [[free]] {n}"
        how = entry.get("how", "factor")
        if how not in HOWS:
            raise CalibrationError(f"{w}: how must be one of {', '.join(HOWS)}, not {how!r}")
        if "parameter" in entry:
            table, column, rows = None, _need(entry, "parameter", str, w), ""
        else:
            table = _need(entry, "table", str, w)
            if table not in TABLES:
                raise CalibrationError(f"{w}: table must be Field.csv or Mine.csv, not {table!r}")
            column, rows = _need(entry, "column", str, w), entry.get("rows", "")
        lo = hi = math.nan
        if how != "prior":
            bounds = entry.get("bounds")
            if not isinstance(bounds, list) or len(bounds) != 2 or not all(
                    isinstance(b, (int, float)) and not isinstance(b, bool) for b in bounds):
                raise CalibrationError(f"{w}: bounds must be [low, high]")
            lo, hi = float(bounds[0]), float(bounds[1])
            if not lo < hi:
                raise CalibrationError(f"{w}: bounds [{lo:g}, {hi:g}] are the wrong way round "
                                       "(low must be below high)")
            if how == "factor" and lo <= 0:
                raise CalibrationError(f"{w}: factor bounds must be above 0")
        elif table is None or column != "resourceURR":
            raise CalibrationError(f"{w}: how = \"prior\" is for resourceURR columns only")
        digits = entry.get("digits", None if "decimals" in entry else 4)
        settings.free.append(Free(table, column, rows, how, lo, hi, digits,
                                  entry.get("decimals"), tuple(entry.get("scale_with", ()))))
    return settings


# ---------------------------------------------------------------- inputs

def knowable(inputs, origin):
    """Inputs as a forecaster at origin knew them: a copy without the rows
    that start after origin, and without the changes, disruptions and end
    years that start after it. Returns (inputs, list of what was left out)."""
    inputs = inputs.edit({})
    left = []
    for table in TABLES:
        frame = inputs.fields if table == "Field.csv" else inputs.mines
        late = frame.index[frame["startyear"] > origin]
        for i in late:
            left.append((table, _key(frame.loc[i]), "row", float(frame.loc[i, "startyear"])))
        frame = frame.drop(index=late).reset_index(drop=True)
        change = CHANGE_COLUMNS[table]
        for i in frame.index:
            if frame.loc[i, "changeyear"] > origin:
                left.append((table, _key(frame.loc[i]), "change", float(frame.loc[i, "changeyear"])))
                for c in change:
                    frame.loc[i, c] = math.nan
            if frame.loc[i, "endyear"] > origin:
                left.append((table, _key(frame.loc[i]), "end year", float(frame.loc[i, "endyear"])))
                frame.loc[i, "endyear"] = math.nan
            n = 1
            while f"disrstart{n}" in frame.columns:
                if frame.loc[i, f"disrstart{n}"] > origin:
                    left.append((table, _key(frame.loc[i]), "disruption",
                                 float(frame.loc[i, f"disrstart{n}"])))
                    for c in ("disrstart", "disrend", "disrfactor"):
                        frame.loc[i, f"{c}{n}"] = math.nan
                n += 1
        if table == "Field.csv":
            inputs.fields = frame
        else:
            inputs.mines = frame
    return inputs, left


def _key(row):
    return "+".join(str(row[c]) for c in NAME_COLUMNS)


def _selector(row):
    return ";".join(f"{c}={row[c]}" for c in NAME_COLUMNS)


def _round(value, coordinate):
    if coordinate["decimals"] is not None:
        return round(value, int(coordinate["decimals"]))
    digits = coordinate["digits"]
    if value == 0 or digits is None:
        return value
    return float(f"{value:.{int(digits)}g}")


@dataclass
class Problem:
    """The free cells of a calibration on given inputs: coordinates, their
    mapping, the records and the score."""
    settings: Settings
    inputs: object
    coordinates: list
    priors: pd.DataFrame
    records: dict
    names: dict
    train_to: int
    left_out: list

    def values(self, u):
        """The cell values of a point u of the unit box (rounded)."""
        out = []
        for c, x in zip(self.coordinates, np.clip(u, 0.0, 1.0)):
            if c["log"]:
                value = math.exp(math.log(c["a"]) + x * (math.log(c["b"]) - math.log(c["a"])))
            else:
                value = c["a"] + x * (c["b"] - c["a"])
            out.append(_round(value, c))
        return out

    def edits(self, values):
        edits = {}
        for c, value in zip(self.coordinates, values):
            edits[c["target"]] = value
            for target, ratio in c["with"]:
                edits[target] = float(round(ratio * value))
        return edits

    def start(self):
        """The unit-box point of the starting values (clipped into the box)."""
        u = []
        for c in self.coordinates:
            v = min(max(c["start"], c["a"]), c["b"])
            u.append((math.log(v / c["a"]) / math.log(c["b"] / c["a"])) if c["log"]
                     else (v - c["a"]) / (c["b"] - c["a"]))
        return np.clip(np.array(u), 0.0, 1.0)


def problem(settings, train_to=None):
    """The calibration problem of settings trained on the records up to
    train_to (default settings.train_to)."""
    heldout = train_to is not None
    train_to = settings.train_to if train_to is None else int(train_to)
    try:
        records = read_history(settings.history)
        names = read_names(settings.names) if settings.names.exists() else {}
        start = read_inputs(settings.start)
    except (InputError, ValueError) as err:
        raise CalibrationError(str(err)) from None
    world = records[WORLD].dropna(how="all")
    first, last = int(world.index.min()), int(world.index.max())
    if train_to > last or train_to < max(first, settings.train_from):
        raise CalibrationError(f"training year {train_to}: no record (the world's record runs "
                               f"{first}-{last}; training starts in {settings.train_from})")
    inputs, left = knowable(start, train_to) if heldout else (start.edit({}), [])
    try:
        priors = build_priors(inputs, settings.resources, records, names,
                              last_year=train_to if heldout else None, start=start)
    except (PriorError, ValueError) as err:
        raise CalibrationError(str(err)) from None
    prior_at = {(r.table, r.row): r for r in priors.itertuples(index=False)}
    coordinates = []
    for n, free in enumerate(settings.free, start=1):
        where = f"{settings.path} [[free]] {n}"
        if free.table is None:
            if free.column not in inputs.parameters:
                raise CalibrationError(f"{where}: no parameter '{free.column}' in Interaction.csv")
            start_value = float(inputs.parameters[free.column])
            coordinates.append(_coordinate(free, free.column, start_value, None, []))
            continue
        target = f"{free.table}:{free.column}" + (f"[{free.rows}]" if free.rows else "")
        try:
            select_rows(start, target)  # a setting must name a cell of the starting inputs
        except InputError as err:
            raise CalibrationError(f"{where}: {err}") from None
        try:
            rows = select_rows(inputs, target)
        except InputError:
            continue  # every row it names starts after the origin
        frame = inputs.fields if free.table == "Field.csv" else inputs.mines
        for i in rows:
            row = frame.loc[i]
            value = float(row[free.column])
            if math.isnan(value):
                if free.how != "set":
                    continue
                value = free.hi  # an empty cell set from the top of its range
            cell = f"{free.table}:{free.column}[{_selector(row)}]"
            with_ = []
            for other in free.scale_with:
                if other not in frame.columns:
                    raise CalibrationError(f"{where}: scale_with names no column '{other}'")
                with_.append((f"{free.table}:{other}[{_selector(row)}]",
                              float(row[other]) / value))
            prior = prior_at.get((free.table, int(i))) if free.how == "prior" else None
            coordinates.append(_coordinate(free, cell, value, prior, with_, _key(row)))
    if not coordinates:
        raise CalibrationError(f"{settings.path}: the free cells name no cell of the inputs")
    return Problem(settings, inputs, coordinates, priors, records, names, train_to, left)


def _coordinate(free, target, start, prior, with_, key=None):
    c = {"target": target, "start": start, "with": with_, "digits": free.digits,
         "decimals": free.decimals, "key": key, "column": free.column, "how": free.how,
         "prior": None}
    if free.how == "prior":
        low = max(prior.low, prior.floor)
        c.update(a=low, b=max(prior.high, low * (1 + 1e-6)), log=True,
                 prior=(prior.low, prior.central, prior.high))
        # Rounding must not leave the prior: keep a margin of the last digit.
        c["a"] = c["a"] * (1 + 10.0 ** (1 - (free.digits or 4)))
        c["b"] = c["b"] * (1 - 10.0 ** (1 - (free.digits or 4)))
    elif free.how == "factor":
        c.update(a=start * free.lo, b=start * free.hi, log=True)
    elif free.how == "add":
        c.update(a=start + free.lo, b=start + free.hi, log=False)
    else:
        c.update(a=free.lo, b=free.hi, log=False)
    return c


# ---------------------------------------------------------------- the score

class Scorer:
    """The score of runs of a Problem (see the module's text)."""

    def __init__(self, prob):
        self.prob = prob
        s = prob.settings
        self.w = s.score
        self.first = s.train_from
        self.last = prob.train_to
        records = prob.records
        self.world = {}
        for m in MINERALS:
            first = max(self.first, s.gas_from) if m == "Gas" else self.first
            self.world[m] = self._blocks(records[WORLD][m.lower()], first, self.last)
        self.countries = {}
        run_countries = {(str(r["Country"]), str(r["Mineral"]))
                         for t in TABLES for _, r in
                         (prob.inputs.fields if t == "Field.csv" else prob.inputs.mines).iterrows()
                         if str(r["Region"]) != "Rest"}
        for country, mineral in sorted(run_countries):
            record = prob.names.get(country, country)
            if record not in records:
                continue
            blocks = self._blocks(records[record][mineral.lower()], self.first, self.last)
            if blocks:
                self.countries[(country, mineral)] = blocks
        self.urr = [(n, c) for n, c in enumerate(prob.coordinates) if c["prior"] is not None]
        self._origin = None
        self.binding = []
        for key in s.binding:
            for table in TABLES:
                frame = prob.inputs.fields if table == "Field.csv" else prob.inputs.mines
                for _, row in frame.iterrows():
                    if _key(row) == key:
                        self.binding.append((key, row))
        self.ends = []
        for table in TABLES:
            frame = prob.inputs.fields if table == "Field.csv" else prob.inputs.mines
            for _, row in frame.iterrows():
                if not math.isnan(row["endyear"]):
                    last = int(row["endyear"]) - (1 if table == "Field.csv" else 0)
                    self.ends.append((_key(row), last))

    @staticmethod
    def _blocks(series, first, last):
        series = series.dropna()
        series = series[(series.index >= first) & (series.index <= last)]
        out = []
        years = np.array(series.index, dtype=int)
        starts = (years // 5) * 5
        for b in sorted(set(starts)):
            inside = years[starts == b]
            out.append((inside, float(series[inside].mean())))
        return out

    def _index(self, groups, origin):
        """Padded year offsets, masks, records and weights of every block of
        groups (a dict name -> blocks), for a run whose first year is origin."""
        names, offsets, masks, recs, weights = [], [], [], [], []
        span = max(1, self.last - self.first)
        for name, blocks in groups.items():
            for inside, rec in blocks:
                weights.append(1.0 + self.w["recent_weight"] * (int(inside[0]) - self.first) / span)
                pad = np.zeros(5, dtype=np.int64)
                mask = np.zeros(5)
                pad[:len(inside)] = inside - origin
                mask[:len(inside)] = 1.0
                names.append(name)
                offsets.append(pad)
                masks.append(mask)
                recs.append(rec)
        return names, np.array(offsets).reshape(-1, 5), np.array(masks).reshape(-1, 5), \
            np.array(recs), np.array(weights)

    def _term(self, series, names, offsets, masks, recs, weights, margin, hinge):
        """The sum of e^2 + hinge max(0, |e| - ln(1 + margin))^2 over blocks;
        series: name -> yearly values (the last, demand-only year left out)."""
        if not len(recs):
            return 0.0
        n = max(len(v) for v in series.values())
        table = np.zeros((len(names), n))
        rows = {}
        for k, name in enumerate(names):
            rows.setdefault(name, []).append(k)
        for name, ks in rows.items():
            values = series.get(name)
            if values is not None:
                table[ks, :len(values)] = values
        inside = (offsets >= 0) & (offsets < n) & (masks > 0)
        at = np.clip(offsets, 0, n - 1)
        picked = np.take_along_axis(table, at, axis=1) * inside
        counts = inside.sum(axis=1)
        run = np.where(counts > 0, picked.sum(axis=1) / np.maximum(counts, 1), 0.0)
        eps = self.w["eps"]
        e = np.log((run + eps) / (recs + eps))
        return float(np.sum(weights * (e * e + hinge * np.maximum(
            0.0, np.abs(e) - math.log(1 + margin)) ** 2)))

    def parts(self, result, values):
        """The score's parts of one run: dict world, countries, prior, checks."""
        if result.status != 0:
            return {"world": FAILED, "countries": 0.0, "prior": 0.0, "checks": 0.0}
        w = self.w
        years = result.years
        y0 = int(years[0])
        if self._origin != y0:
            self._origin = y0
            self._world_index = self._index(self.world, y0)
            self._country_index = self._index(self.countries, y0)
        names, minerals = result.arrays("minerals")
        world_series = {m: minerals[i][:-1].astype(float) for i, m in enumerate(names)
                        if m in MINERALS}
        world = w["world_weight"] * self._term(world_series, *self._world_index,
                                               w["world_margin"], w["hinge"])
        keys, raw = result.arrays("raw")
        raw = np.nan_to_num(raw.astype(float))
        by = {}
        for k, key in enumerate(keys):
            p = key.split("+")
            if len(p) == 6:
                by.setdefault((p[1], p[3]), []).append(k)
        country_series = {cm: raw[rows].sum(axis=0)[:-1] for cm, rows in by.items()}
        countries = w["country_weight"] * self._term(country_series, *self._country_index,
                                                     w["country_margin"], w["country_hinge"])
        prior = 0.0
        for n, c in self.urr:
            low, central, high = c["prior"]
            v = values[n]
            z = math.log(v / central) / math.log(high / central) if v > central else \
                math.log(central / v) / math.log(central / low)
            prior += z * z
        prior *= w["prior_weight"]
        checks = 0.0
        lines = result.stdout.splitlines()[ECHO_LINES:]
        warnings = sum(1 for line in lines if not _GOOD_LINE.match(line))
        checks += w["warning_penalty"] * warnings
        keyindex = {k: i for i, k in enumerate(keys)}
        for key, row in self.binding:
            series = raw[keyindex[key]] if key in keyindex else np.zeros(len(years))
            periods = []
            cap = float(row["capacity"])
            change = float(row["changeyear"]) if "changeyear" in row else math.nan
            newcap = float(row["newcapacity"]) if "newcapacity" in row else math.nan
            # A capacity that a change replaces by another must bind before
            # the change, the new one after it; one kept by the change
            # binds at some time.
            replaced = not math.isnan(newcap) and newcap != cap
            if not math.isnan(cap):
                periods.append((y0, int(change) - 1 if replaced else 99999, cap))
            if replaced:
                periods.append((int(change), 99999, newcap))
            for a, b, cap in periods:
                part = series[max(0, a - y0):max(0, b - y0 + 1)]
                top = float(part.max()) if len(part) else 0.0
                if top < 0.98 * cap:
                    checks += w["check_penalty"] * (1 + (0.98 * cap - top) / cap)
        for key, last in self.ends:
            at = last - y0
            if key not in keyindex or not 0 <= at < raw.shape[1] or raw[keyindex[key], at] <= 0:
                checks += w["check_penalty"]
        return {"world": world, "countries": countries, "prior": prior, "checks": checks}

    def score(self, result, values):
        return sum(self.parts(result, values).values())


# ---------------------------------------------------------------- the search

@dataclass
class Fit:
    problem: Problem
    best: np.ndarray
    best_values: list
    best_score: float
    evaluations: int
    trace: list
    history: list          # (evaluation, score, values) of every set
    kept: list             # indices into history

    @property
    def settings(self):
        return self.problem.settings

    def best_inputs(self):
        return self.problem.inputs.edit(self.problem.edits(self.best_values))

    def kept_inputs(self):
        return [self.problem.edits(self.history[i][2]) for i in self.kept]

    def write(self, folder):
        return write_fit(self, folder)


def calibrate(settings, train_to=None, budget=None, log=None):
    """Runs the search of settings (see the module's text); a Fit."""
    import cma

    prob = problem(settings, train_to)
    scorer = Scorer(prob)
    budget = settings.budget if budget is None else int(budget)
    if budget < settings.population:
        raise CalibrationError(f"budget {budget} is less than one population "
                               f"({settings.population})")
    x0 = prob.start()
    options = {"bounds": [0.0, 1.0], "seed": settings.seed, "popsize": settings.population,
               "maxfevals": budget, "verbose": -9, "CMA_diagonal": True,
               "tolfun": 0, "tolx": 0, "tolfunhist": 0, "tolstagnation": 10 ** 9,
               "tolflatfitness": 10 ** 9}
    es = cma.CMAEvolutionStrategy(list(x0), settings.sigma, options)
    history, trace = [], []
    best = (math.inf, None, None)
    # The starting set first, so that the search never ends worse than it began.
    queue = [x0]
    evaluations = 0
    while evaluations + settings.population <= budget:
        points = es.ask()
        batch = ([np.array(p) for p in queue] + [np.array(p) for p in points])
        queue = []
        values = [prob.values(p) for p in batch]
        results = run_many(prob.inputs, [prob.edits(v) for v in values],
                           threads=settings.threads)
        scores = [scorer.score(r, v) for r, v in zip(results, values)]
        for p, v, s in zip(batch, values, scores):
            history.append((evaluations, s, v))
            evaluations += 1
            if s < best[0]:
                best = (s, p, v)
        es.tell(points, scores[len(batch) - len(points):])
        trace.append((evaluations, best[0], float(np.median(scores))))
        if log is not None and len(trace) % 50 == 0:
            log(f"{evaluations} runs: best score {best[0]:.4f}")
    # The spread: sets drawn around the best one, a normal step of
    # spread_scale (in the unit box) in every free cell, and kept with the
    # searched sets when they score about as well as the best.
    if settings.spread_runs > 0:
        scale = settings.spread_scale
        draw = np.random.default_rng(settings.seed)
        done = 0
        while done < settings.spread_runs:
            n = min(settings.population, settings.spread_runs - done)
            batch = [np.clip(best[1] + scale * draw.standard_normal(len(x0)), 0.0, 1.0)
                     for _ in range(n)]
            values = [prob.values(p) for p in batch]
            results = run_many(prob.inputs, [prob.edits(v) for v in values],
                               threads=settings.threads)
            for v, r in zip(values, results):
                history.append((evaluations, scorer.score(r, v), v))
                evaluations += 1
            done += n
    threshold = best[0] * (1 + settings.keep_margin)
    kept = [i for i, h in enumerate(history) if h[1] <= threshold]
    if len(kept) > settings.keep_max:
        picks = np.linspace(0, len(kept) - 1, settings.keep_max).round().astype(int)
        kept = [kept[i] for i in sorted(set(picks))]
    return Fit(prob, best[1], best[2], best[0], evaluations, trace, history, kept)


# ---------------------------------------------------------------- projections

def _series(result):
    names, minerals = result.arrays("minerals")
    years = np.array(result.years, dtype=int)
    out = {}
    for n, name in enumerate(names):
        if name in MINERALS or name == "Production":
            out["World" if name == "Production" else name] = pd.Series(
                minerals[n][:-1].astype(float), index=years[:-1])
    return out


def project(fit, last_year=2150):
    """The kept sets run to their end: {"World"|mineral: DataFrame (rows the
    kept sets, columns the years 1900..last_year)}, and a DataFrame of peak
    years and rates."""
    prob = fit.problem
    results = run_many(prob.inputs, fit.kept_inputs(), threads=fit.settings.threads)
    years = list(range(1900, last_year + 1))
    curves = {k: [] for k in ("World",) + MINERALS}
    peaks = []
    for i, r in zip(fit.kept, results):
        if r.status != 0:
            continue
        series = _series(r)
        row = {"set": fit.history[i][0], "score": fit.history[i][1]}
        for k in curves:
            s = series.get(k, pd.Series(dtype=float)).reindex(years).fillna(0.0)
            curves[k].append(s.to_numpy())
            full = series.get(k)
            if full is not None and len(full):
                row[f"{k}_peak_year"] = int(full.idxmax())
                row[f"{k}_peak_EJ"] = float(full.max())
        peaks.append(row)
    return ({k: pd.DataFrame(v, columns=years) for k, v in curves.items()},
            pd.DataFrame(peaks))


def bands(curves, quantiles=(0.05, 0.5, 0.95), predictive=None):
    """Per band, series and year: the quantiles of the kept sets (band
    "parameter") and, with predictive, of the posterior predictive curves
    (band "predictive"); a DataFrame indexed by (band, series, quantile)."""
    rows = []
    for band, group in (("parameter", curves), ("predictive", predictive)):
        if group is None:
            continue
        for k, frame in group.items():
            for q in quantiles:
                rows.append(pd.Series(frame.quantile(q, axis=0), name=(band, k, q)))
    out = pd.DataFrame(rows)
    out.index = pd.MultiIndex.from_tuples(out.index, names=["band", "series", "quantile"])
    return out


def after_training(fit, curves, predicted):
    """Every world record after the training years against both 90% bands:
    per series and year the record, the parameter and predictive 5% and 95%
    and whether the record lies inside each (a DataFrame)."""
    prob = fit.problem
    records = _record_series(prob)
    rows = []
    for key in ("World",) + MINERALS:
        rec = records[key].dropna()
        for y in [int(y) for y in rec.index if y > prob.train_to]:
            if y not in curves[key].columns:
                continue
            r = float(rec[y])
            row = {"origin": prob.train_to, "series": key, "year": y, "record_EJ": r}
            for band, group in (("parameter", curves), ("predictive", predicted)):
                lo, hi = (float(group[key][y].quantile(q)) for q in (0.05, 0.95))
                row.update({f"{band}_p5_EJ": lo, f"{band}_p95_EJ": hi,
                            f"inside_{band}": bool(lo <= r <= hi)})
            rows.append(row)
    return pd.DataFrame(rows)


# ---------------------------------------------------------------- the model's error

# The kept sets differ where the records do not pin the parameters; they all
# share the model's own error, its discrepancy from the world (Kennedy &
# O'Hagan 2001, "Bayesian calibration of computer models"). It is estimated
# on the training years only: per series (the world and each mineral) the
# best set's annual log errors d_t = ln((record + eps) / (run + eps)) are
# taken as a zero-mean AR(1) process, d_t = phi d_(t-1) + e_t, e_t ~ N(0,
# s^2), fitted by the Yule-Walker equations (Box & Jenkins 1976, ch. 3):
# phi the lag-1 autocorrelation about zero, s^2 = (1 - phi^2) mean(d^2).
# After the training years each kept set's error starts from its own error
# of the last training year and follows that process: at horizon h its mean
# is phi^h d_T and its variance s^2 (1 - phi^(2h)) / (1 - phi^2), so the
# band grows from the set's spread alone towards the stationary spread of
# the model's error. In the training years the error is the recorded one,
# and the predictive band is the parameter band.

PHI_MAX = 0.99


@dataclass
class Discrepancy:
    series: str
    first: int           # the training years the residuals cover
    last: int
    phi: float
    sigma: float         # the innovation's standard deviation
    residual_sd: float   # sqrt(mean(d^2)): the training years' log errors
    last_residual: float  # the best set's d_T


def ar1_fit(residuals):
    """(phi, sigma) of a zero-mean AR(1) fitted to residuals by Yule-Walker;
    phi is kept within +-PHI_MAX so that the process stays stationary."""
    d = np.asarray(residuals, dtype=float)
    if len(d) < 3:
        raise CalibrationError(f"{len(d)} training years are too few to estimate the "
                               "model's error (at least 3)")
    c0 = float(np.mean(d * d))
    if c0 == 0.0:
        return 0.0, 0.0
    phi = float(np.sum(d[1:] * d[:-1]) / np.sum(d * d))
    phi = min(max(phi, -PHI_MAX), PHI_MAX)
    return phi, math.sqrt((1.0 - phi * phi) * c0)


def ar1_moments(phi, sigma, last, horizons):
    """The mean and variance of an AR(1) at the given horizons (1, 2, ...)
    after a known value last."""
    h = np.asarray(horizons, dtype=float)
    mean = phi ** h * last
    if phi * phi == 1.0:
        return mean, sigma * sigma * h
    return mean, sigma * sigma * (1.0 - phi ** (2 * h)) / (1.0 - phi * phi)


def ar1_paths(phi, sigma, last, steps, n, rng):
    """n paths of an AR(1) over steps years after a known value last (an
    array n x steps)."""
    out = np.empty((n, steps))
    prev = np.full(n, float(last))
    noise = rng.standard_normal((n, steps)) * sigma
    for t in range(steps):
        prev = phi * prev + noise[:, t]
        out[:, t] = prev
    return out


def _record_series(prob):
    world = prob.records[WORLD]
    out = {m: world[m.lower()] for m in MINERALS}
    out["World"] = world[[m.lower() for m in MINERALS]].sum(axis=1, min_count=3)
    return out


def _residual_years(prob, key):
    s = prob.settings
    first = max(s.train_from, s.gas_from) if key in ("Gas", "World") else s.train_from
    return first, prob.train_to


def _log_errors(prob, key, run, first, last):
    """d_t over the recorded years first..last of one series (run: a Series)."""
    eps = prob.settings.score["eps"]
    rec = _record_series(prob)[key]
    years = [y for y in range(first, last + 1) if y in rec.index and not math.isnan(rec[y])]
    r = run.reindex(years).fillna(0.0).to_numpy()
    return years, np.log((rec[years].to_numpy() + eps) / (r + eps))


def discrepancy(fit, best=None):
    """The Discrepancy of every series with a record in each of at least 3
    training years and in the last, from the best set's run (best: its
    Result, run here when not given)."""
    prob = fit.problem
    if best is None:
        best = run_many(prob.inputs, [prob.edits(fit.best_values)], threads=1)[0]
    series = _series(best)
    out = {}
    for key in ("World",) + MINERALS:
        first, last = _residual_years(prob, key)
        years, d = _log_errors(prob, key, series[key], first, last)
        if len(years) < 3 or years[-1] != last:
            continue  # no error to estimate: its predictive band is the parameter band
        phi, sigma = ar1_fit(d)
        out[key] = Discrepancy(key, years[0], years[-1], phi, sigma,
                               math.sqrt(float(np.mean(d * d))), float(d[-1]))
    return out


def predictive(fit, curves, errors, draws=None):
    """The posterior predictive curves: every kept set's curve (curves, as
    project gives them) times exp of draws paths of its model error after
    the training years (see the text above); seeded with the settings' seed.
    {series: DataFrame (rows kept sets x draws, columns the years)}."""
    prob = fit.problem
    draws = fit.settings.predictive_draws if draws is None else int(draws)
    eps = prob.settings.score["eps"]
    origin = prob.train_to
    rng = np.random.default_rng([fit.settings.seed, 22])
    records = _record_series(prob)
    out = {}
    for key in ("World",) + MINERALS:
        frame = curves[key]
        if key not in errors:
            out[key] = frame.copy()
            continue
        years = np.array([int(c) for c in frame.columns])
        after = years > origin
        values = frame.to_numpy(dtype=float)
        err = errors[key]
        rec = float(records[key][origin])
        # each set's own error in the last training year
        at = int(np.flatnonzero(years == origin)[0])
        last = np.log((rec + eps) / (values[:, at] + eps))
        rows = []
        for k in range(len(values)):
            path = ar1_paths(err.phi, err.sigma, last[k], int(after.sum()), draws, rng)
            block = np.repeat(values[k][None, :], draws, axis=0)
            block[:, after] = np.maximum((block[:, after] + eps) * np.exp(path) - eps, 0.0)
            rows.append(block)
        out[key] = pd.DataFrame(np.vstack(rows) if rows else np.zeros((0, len(years))),
                                columns=frame.columns)
    return out


# ---------------------------------------------------------------- held-out years

def _country_series(result):
    keys, raw = result.arrays("raw")
    raw = np.nan_to_num(raw)
    years = np.array(result.years, dtype=int)
    by = {}
    for k, key in enumerate(keys):
        p = key.split("+")
        if len(p) == 6:
            by.setdefault((p[1], p[3]), []).append(k)
    return {cm: pd.Series(raw[rows].sum(axis=0)[:-1].astype(float), index=years[:-1])
            for cm, rows in by.items()}


def _percent(run, record):
    return 100 * (run - record) / record if record > 0 else math.nan


def heldout(fit, reference=None, window=15):
    """The forecast of a fit against every record after its training year.

    Returns a dict of DataFrames:
      world:     origin-aligned 5-year means (origin+1..origin+5, ...) of
                 world production per mineral up to the last record: run,
                 record, error %, and the 5-95% bands: of the kept sets
                 (parameter_) and posterior predictive (predictive_)
      producers: per mineral the ten largest recorded producers among the
                 run's countries over origin+1..origin+window (countries'
                 records end in 2020): run and recorded mean, error %
      years:     world per mineral, the first five years after the origin
      left_out:  what was left out of the inputs, and (with reference, the
                 run of the full inputs) the share of world production of
                 each mineral that those rows made over the held-out years
      after:     every later annual world record against both bands
      coverage:  how many later records lie inside each band
      errors:    the model error estimated on the training years
    """
    prob = fit.problem
    origin = prob.train_to
    records = prob.records
    best = run_many(prob.inputs, [prob.edits(fit.best_values)], threads=1)[0]
    series = _series(best)
    curves, _ = project(fit, last_year=2100)
    errors = discrepancy(fit, best)
    predicted = predictive(fit, curves, errors)
    world_rows = []
    last_world = int(records[WORLD].dropna(how="all").index.max())
    for m in MINERALS:
        rec = records[WORLD][m.lower()]
        for a in range(origin + 1, last_world + 1, 5):
            b = min(a + 4, last_world)
            years = [y for y in range(a, b + 1) if y in rec.index and not math.isnan(rec[y])]
            if not years:
                continue
            r = float(rec[years].mean())
            run = float(series[m].reindex(years).fillna(0.0).mean())
            row = {"origin": origin, "mineral": m, "block": f"{a}-{b}", "run_EJ": run,
                   "record_EJ": r, "error_percent": _percent(run, r)}
            for band, group in (("parameter", curves), ("predictive", predicted)):
                means = group[m][years].mean(axis=1) if len(group[m]) else pd.Series([run])
                lo, hi = float(means.quantile(0.05)), float(means.quantile(0.95))
                row.update({f"{band}_p5_EJ": lo, f"{band}_p95_EJ": hi,
                            f"inside_{band}": bool(lo <= r <= hi)})
            world_rows.append(row)
    year_rows = []
    for m in MINERALS:
        rec = records[WORLD][m.lower()]
        for y in range(origin + 1, min(origin + 5, last_world) + 1):
            r = float(rec.get(y, math.nan))
            run = float(series[m].get(y, 0.0))
            year_rows.append({"origin": origin, "mineral": m, "year": y, "run_EJ": run,
                              "record_EJ": r, "error_percent": _percent(run, r)})
    countries = _country_series(best)
    producer_rows = []
    for m in MINERALS:
        candidates = []
        for (country, mineral), s in countries.items():
            if mineral != m:
                continue
            record = prob.names.get(country, country)
            if record not in records:
                continue
            rec = records[record][m.lower()]
            years = [y for y in range(origin + 1, origin + window + 1)
                     if y in rec.index and not math.isnan(rec[y])]
            if not years:
                continue
            candidates.append((float(rec[years].mean()), country, float(
                s.reindex(years).fillna(0.0).mean()), years))
        for r, country, run, years in sorted(candidates, reverse=True)[:TOP_PRODUCERS]:
            producer_rows.append({"origin": origin, "mineral": m, "country": country,
                                  "years": f"{years[0]}-{years[-1]}", "run_EJ": run,
                                  "record_EJ": r, "error_percent": _percent(run, r),
                                  "within_30": abs(run - r) <= 0.3 * r})
    left_rows = []
    ref = None
    if reference is not None:
        ref = run_many(read_inputs(reference) if not hasattr(reference, "fields") else reference,
                       [{}], threads=1)[0]
    ref_keys, ref_raw = ref.arrays("raw") if ref is not None else ([], None)
    for table, key, what, year in prob.left_out:
        row = {"origin": origin, "table": table, "row": key, "left_out": what, "year": year}
        if ref is not None and what == "row" and key in ref_keys:
            years = np.array(ref.years, dtype=int)
            sel = (years > origin) & (years <= last_world)
            mineral = key.split("+")[3]
            made = float(np.nan_to_num(ref_raw[ref_keys.index(key)])[sel].sum())
            world = float(_series(ref)[mineral].reindex(years[sel]).fillna(0.0).sum())
            row["share_of_world_percent"] = 100 * made / world if world else math.nan
        left_rows.append(row)
    world = pd.DataFrame(world_rows)
    after = after_training(fit, curves, predicted)
    return {"world": world, "producers": pd.DataFrame(producer_rows),
            "years": pd.DataFrame(year_rows), "left_out": pd.DataFrame(left_rows),
            "after": after, "coverage": coverage(world, after),
            "errors": error_table(errors, origin)}


def error_table(errors, origin=None):
    """The estimated model errors as a DataFrame (one row per series)."""
    rows = []
    for e in errors.values():
        rows.append({"origin": origin, "series": e.series, "years": f"{e.first}-{e.last}",
                     "phi": e.phi, "innovation_sd": e.sigma, "residual_sd": e.residual_sd,
                     "last_residual": e.last_residual})
    return pd.DataFrame(rows)


def coverage(world, after):
    """How often the later records lie inside each 90% band: per mineral
    (and the world's annual total), of the annual records and of the
    5-year means, the number of records and how many lie inside each band."""
    rows = []
    origin = int(after["origin"].iloc[0]) if len(after) else None
    for key in ("World",) + MINERALS:
        for what, frame, column in (("years", after, "series"), ("5-year means", world, "mineral")):
            sub = frame[frame[column] == key] if len(frame) else frame
            if not len(sub):
                continue
            rows.append({"origin": origin, "series": key, "records": what, "n": len(sub),
                         "inside_parameter": int(sub["inside_parameter"].sum()),
                         "inside_predictive": int(sub["inside_predictive"].sum())})
    return pd.DataFrame(rows)


# ---------------------------------------------------------------- writing

def _write_csv(frame, path):
    frame.to_csv(path, index=False, float_format="%.6g", lineterminator="\n")


def write_fit(fit, folder):
    """Writes folder/Inputs/ (the best set's input files as the program reads
    them) and folder/calibration/ (best.csv, priors.csv, trace.csv,
    kept.csv, summary.json). Returns the folder."""
    folder = Path(folder)
    (folder / "Inputs").mkdir(parents=True, exist_ok=True)
    out = folder / "calibration"
    out.mkdir(parents=True, exist_ok=True)
    best = fit.best_inputs()
    for name in ("Interaction.csv", "Field.csv", "Mine.csv"):
        (folder / "Inputs" / name).write_bytes(best.text(name))
    prob = fit.problem
    rows = []
    for c, v in zip(prob.coordinates, fit.best_values):
        rows.append({"cell": c["target"], "how": c["how"], "start": c["start"], "low": c["a"],
                     "high": c["b"], "value": v,
                     "prior_low": c["prior"][0] if c["prior"] else math.nan,
                     "prior_central": c["prior"][1] if c["prior"] else math.nan,
                     "prior_high": c["prior"][2] if c["prior"] else math.nan})
    _write_csv(pd.DataFrame(rows), out / "best.csv")
    _write_csv(prob.priors, out / "priors.csv")
    _write_csv(pd.DataFrame(fit.trace, columns=["runs", "best_score", "median_score"]),
               out / "trace.csv")
    kept = pd.DataFrame([fit.history[i][2] for i in fit.kept],
                        columns=[c["target"] for c in prob.coordinates])
    kept.insert(0, "score", [fit.history[i][1] for i in fit.kept])
    kept.insert(0, "set", [fit.history[i][0] for i in fit.kept])
    _write_csv(kept, out / "kept.csv")
    scorer = Scorer(prob)
    result = run_many(prob.inputs, [prob.edits(fit.best_values)], threads=1)[0]
    summary = {"settings": str(fit.settings.path), "seed": fit.settings.seed,
               "train_to": prob.train_to, "runs": fit.evaluations,
               "best_score": fit.best_score, "parts": scorer.parts(result, fit.best_values),
               "kept": len(fit.kept), "keep_margin": fit.settings.keep_margin,
               "left_out": [list(x) for x in prob.left_out]}
    (out / "summary.json").write_text(json.dumps(summary, indent=1) + "\n")
    return folder
