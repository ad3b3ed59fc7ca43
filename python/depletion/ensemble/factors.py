"""The uncertain factors of an ensemble: reading and checking Uncertainty.csv.

Each row of the table is one factor: a target (a parameter, or the cells of a
column of Field.csv or Mine.csv picked by a row selection), how a drawn value
changes it (set, scale, add) and the distribution it is drawn from. Draws go
through the inverse distribution function, so that any design of points in the
unit hypercube (designs.py) turns into draws of every distribution alike.

Every problem of the table is collected with the file, line and cell it comes
from, and reported together before anything is written.
"""

import csv
import math
import re
from dataclasses import dataclass, field

import numpy as np

from ..runs import HOWS  # noqa: F401  (the ways a factor changes its target)
from ..cells import cell_number
from ..runfolder import allow_cells_of_any_size
from ..runs import _column_cell, column_numbers

# Names the ensemble's own tables and files use beside the factors: the
# columns of Results/samples.csv (sample, the design's own columns, status,
# message) and metrics.csv, the coordinates and variables of ensemble.nc,
# and the levels of an experiment's outcome tables. A factor of one of these
# names would be read as that column (a factor `sample` gave the sample
# number in place of the draw, `status` made every sample read as failed,
# `block` made a valid design read as a broken one).
RESERVED_NAMES = frozenset((
    "sample", "status", "message",                      # samples.csv
    "block", "block_row", "trajectory", "moved", "step",  # the designs' columns
    "series", "metric", "value", "year",                # metrics.csv, ensemble.nc
    "factor", "outcome", "replicate", "policy", "scenario"))

COLUMNS = ("factor", "target", "how", "distribution", "a", "b", "c")

_DISRUPTION = re.compile(r"(disrstart|disrend|disrfactor)([1-9][0-9]*)")
_TARGET = re.compile(r"(?P<table>[^:\[\]]+):(?P<column>[^\[\]]+)(?:\[(?P<select>[^\]]*)\])?")


class UncertaintyError(ValueError):
    """Bad input in Uncertainty.csv: every message names file, line and cell."""

    def __init__(self, messages):
        super().__init__("\n".join(messages))
        self.messages = list(messages)


@dataclass
class Distribution:
    """A distribution and its parameters, drawn through its inverse."""

    name: str
    params: tuple
    choices: tuple = ()

    def ppf(self, unit):
        """Values of the inverse distribution function at the points `unit` in [0, 1)."""
        unit = np.asarray(unit, dtype=float)
        if self.name == "choice":
            index = np.minimum((unit * len(self.choices)).astype(int), len(self.choices) - 1)
            return np.asarray(self.choices, dtype=float)[index]
        return inverse(self, unit)


def inverse(dist, unit):
    """The inverse distribution function of `dist` (not for choice) at `unit`
    in [0, 1), with the operations, in the order, of scipy.stats' frozen
    distribution: the standard quantile x scale + loc, and at 0 the lower end
    of the support. Worked out here so that drawing a design does not import
    scipy.stats (half a second of every ensemble's start), and the normal
    quantile is the compiled module's, as scipy.special.ndtri works it out
    (whose import is another tenth); the tests hold them to scipy's bits."""
    p = dist.params
    unit = np.asarray(unit, dtype=float)
    if dist.name == "uniform":
        standard, support, loc, scale = unit, 0.0, p[0], p[1] - p[0]
    elif dist.name == "loguniform":
        low, high = np.float64(p[0]), np.float64(p[1])
        standard = np.exp(np.log(low) + unit * (np.log(high) - np.log(low)))
        support, loc, scale = low, 0.0, 1.0
    elif dist.name == "triangular":
        low, mode, high = p
        c = np.float64((mode - low) / (high - low))
        with np.errstate(invalid="ignore"):
            standard = np.where(unit < c, np.sqrt(c * unit), 1 - np.sqrt((1 - c) * (1 - unit)))
        support, loc, scale = 0.0, low, high - low
    elif dist.name in ("normal", "lognormal"):
        from depletion._core import normal_quantiles as ndtri  # scipy.special.ndtri's bits

        if dist.name == "normal":
            standard, support, loc, scale = ndtri(unit), -np.inf, p[0], p[1]
        else:
            standard = np.exp(np.float64(p[1]) * ndtri(unit))
            support, loc, scale = 0.0, 0.0, math.exp(p[0])
    else:
        raise ValueError("no inverse distribution function for " + dist.name)
    loc, scale = np.float64(loc), np.float64(scale)
    return np.where(unit == 0, support * scale + loc, standard * scale + loc)


def frozen(dist):
    """The scipy.stats distribution of `dist` (not for choice), for libraries
    that take one (the EMA workbench's parameters)."""
    from scipy import stats

    p = dist.params
    if dist.name == "uniform":
        return stats.uniform(loc=p[0], scale=p[1] - p[0])
    if dist.name == "loguniform":
        return stats.loguniform(p[0], p[1])
    if dist.name == "triangular":
        low, mode, high = p
        return stats.triang((mode - low) / (high - low), loc=low, scale=high - low)
    if dist.name == "normal":
        return stats.norm(loc=p[0], scale=p[1])
    if dist.name == "lognormal":
        return stats.lognorm(p[1], scale=math.exp(p[0]))
    raise ValueError("no scipy distribution for " + dist.name)


@dataclass
class Factor:
    name: str
    target: str
    how: str
    distribution: Distribution
    line: int
    # For a table target: the table, the column and the selected row indices
    # (0-based among the table's data rows, as the API numbers them).
    table: str = ""
    column: str = ""
    rows: list = field(default_factory=list)

    def edit_value(self, value):
        """The edit of the Python API for a drawn value."""
        value = float(value)
        return value if self.how == "set" else (self.how, value)


def _number(text):
    """The finite number of a cell by the program's own rule (C strtod must read
    the whole cell: "1_0" and an Arabic-Indic digit are no numbers), else None."""
    value = cell_number(text)
    return value if value is not None and math.isfinite(value) else None


# exp(mu) of a lognormal must be a number: math.exp overflows past 709.78.
_MAX_LOG = 700.0


# name: (parameter cells, check of the parameters -> problem or None)
_DISTRIBUTIONS = {
    "uniform": (("a", "b"), lambda a, b: None if a < b else "needs low a < high b"),
    "loguniform": (("a", "b"), lambda a, b: "needs 0 < low a" if a <= 0 else
                   (None if a < b else "needs low a < high b")),
    "triangular": (("a", "b", "c"), lambda a, m, b: None if a <= m <= b and a < b else
                   "needs low a <= mode b <= high c with a < c"),
    "normal": (("a", "b"), lambda mean, sd: None if sd > 0 else "needs a standard deviation b > 0"),
    "lognormal": (("a", "b"), lambda mu, sigma: "needs a sigma b > 0" if not sigma > 0 else
                  (None if abs(mu) <= _MAX_LOG else
                   "needs a mu a between -%g and %g (its median is exp(a))" % (_MAX_LOG, _MAX_LOG))),
}


def _distribution(row, where, problems):
    name = row["distribution"]
    cells = {"a": row["a"], "b": row["b"], "c": row["c"]}
    if name == "choice":
        values = [v for v in cells["a"].split(";")]
        numbers = [_number(v) for v in values]
        if not cells["a"].strip() or any(n is None for n in numbers):
            problems.append("%s, cell a: choice needs numbers separated by ';', not %r"
                            % (where, cells["a"]))
            return None
        for cell in ("b", "c"):
            if cells[cell].strip():
                problems.append("%s, cell %s: must be empty for choice" % (where, cell))
        return Distribution("choice", (), tuple(numbers))
    if name not in _DISTRIBUTIONS:
        problems.append("%s, cell distribution: unknown distribution %r (one of %s)"
                        % (where, name, ", ".join(list(_DISTRIBUTIONS) + ["choice"])))
        return None
    needed, check = _DISTRIBUTIONS[name]
    values = []
    bad = False
    for cell in ("a", "b", "c"):
        text = cells[cell].strip()
        if cell in needed:
            value = _number(text)
            if value is None:
                problems.append("%s, cell %s: %s needs a number, not %r" % (where, cell, name, text))
                bad = True
            values.append(value)
        elif text:
            problems.append("%s, cell %s: must be empty for %s" % (where, cell, name))
            bad = True
    if bad:
        return None
    problem = check(*values)
    if problem:
        problems.append("%s, cells %s: %s %s (%s)" % (where, ",".join(needed), name, problem,
                                                    ", ".join("%s=%s" % (c, cells[c]) for c in needed)))
        return None
    return Distribution(name, tuple(values))


def parse_target(target):
    """(table, column, selection text) of a table target, or None for a parameter."""
    match = _TARGET.fullmatch(target)
    if not match:
        return None
    return match.group("table"), match.group("column"), match.group("select") or ""


def cell_of(frame, column):
    """The cell (from 0) of a column of the API's table: its position, or for a
    disruption beyond the table's columns (disrstartN ...) the cell it names,
    read as the program reads a target's column (disrstart01 is disrstart1)."""
    if column in frame.columns:
        return list(frame.columns).index(column)
    if column.startswith(("disrstart", "disrend", "disrfactor")):
        # the disruption triples lie at the same cells of both tables
        cell = _column_cell("Field.csv", column)
        if cell is not None:
            return cell
    match = _DISRUPTION.fullmatch(column)
    which = ("disrstart", "disrend", "disrfactor").index(match.group(1))
    return 22 + 3 * (int(match.group(2)) - 1) + which


def _check_target(factor, inputs, depletion, where, problems):
    target = factor.target
    if not target:
        problems.append("%s, cell target: empty" % where)
        return False
    parsed = parse_target(target)
    if parsed is None:
        if ":" in target or "[" in target:
            problems.append("%s, cell target: %r is no target (PARAMETER or TABLE:COLUMN[Key=Value;...])"
                            % (where, target))
            return False
        if target not in inputs.parameters:
            problems.append("%s, cell target: unknown parameter %r" % (where, target))
            return False
        return True
    table, column, _ = parsed
    # The API judges the target: the table, the column, the selection.
    try:
        rows = list(depletion.select_rows(inputs, target))
    except (depletion.InputError, ValueError, KeyError) as error:
        problems.append("%s, cell target: %s" % (where, error))
        return False
    if not rows:
        problems.append("%s, cell target: the selection of %r matches no row" % (where, target))
        return False
    factor.table, factor.column, factor.rows = table, column, [int(r) for r in rows]
    cells = column_numbers(inputs, table, column) if factor.how != "set" else None
    if factor.how != "set" and (cells is None or not np.isfinite(cells[factor.rows]).any()):
        # a cell that holds "none" (NA, empty, missing) stays "none" under
        # scale and add: a factor that changes no cell at all is a mistake
        problems.append("%s, cell target: every selected %s cell of %s holds none (NA or empty): "
                        "%s changes nothing; use set" % (where, column, table, factor.how))
        return False
    return True


def read_uncertainty(path, inputs, depletion):
    """The factors of the table at `path`, checked against `inputs`.

    Raises UncertaintyError with every problem found."""
    name = str(path)
    allow_cells_of_any_size()  # a choice of many values is one long cell
    try:
        # utf-8-sig: a byte-order mark (an editor's "UTF-8 with BOM") is read
        # past, as the program reads one before its inputs' headers.
        with open(path, newline="", encoding="utf-8-sig") as handle:
            lines = list(csv.reader(handle))
    except OSError as error:
        raise UncertaintyError(["%s: cannot read (%s)" % (name, error.strerror)])
    except UnicodeDecodeError:
        raise UncertaintyError(["%s: not UTF-8 text" % name])
    problems = []
    header = [c.strip() for c in lines[0]] if lines else []
    if header not in (list(COLUMNS), list(COLUMNS[:-1])):
        raise UncertaintyError(["%s: line 1: the header must be %s" % (name, ",".join(COLUMNS))])
    factors = []
    seen = {}
    changed = {}
    for number, cells in enumerate(lines[1:], start=2):
        if not any(c.strip() for c in cells):
            continue
        where = "%s: line %d" % (name, number)
        if len(cells) > len(COLUMNS):
            problems.append("%s: %d cells, the header has %d" % (where, len(cells), len(COLUMNS)))
            continue
        row = dict(zip(COLUMNS, [c.strip() for c in cells] + [""] * (len(COLUMNS) - len(cells))))
        before = len(problems)
        if not row["factor"]:
            problems.append("%s, cell factor: empty" % where)
        elif row["factor"].casefold() in RESERVED_NAMES:
            problems.append("%s, cell factor: %r is a name the ensemble's own tables use (%s); "
                            "name the factor otherwise" % (where, row["factor"],
                                                           ", ".join(sorted(RESERVED_NAMES))))
        elif row["factor"] in seen:
            problems.append("%s, cell factor: %r is also the factor of line %d"
                            % (where, row["factor"], seen[row["factor"]]))
        else:
            seen[row["factor"]] = number
        if row["how"] not in HOWS:
            problems.append("%s, cell how: %r is not one of %s" % (where, row["how"], ", ".join(HOWS)))
        distribution = _distribution(row, where, problems)
        factor = Factor(row["factor"], row["target"], row["how"], distribution, number)
        if not _check_target(factor, inputs, depletion, where, problems):
            continue
        # Two factors on one cell would make the result depend on the order
        # in which their changes are applied: refuse.
        # A cell is compared as the program resolves it, so that two
        # spellings of one column (disrstart1, disrstart01) are one cell.
        cell = _column_cell(factor.table, factor.column) if factor.table else None
        cells_changed = ([("parameter", factor.target)] if not factor.table else
                         [(factor.table, factor.column if cell is None else cell, r)
                          for r in factor.rows])
        clash = sorted({changed[c] for c in cells_changed if c in changed})
        if clash:
            problems.append("%s, cell target: changes cells that the factor of line %s also changes"
                            " (%s)" % (where, ", ".join(str(c) for c in clash), factor.target))
            continue
        for c in cells_changed:
            changed[c] = number
        if len(problems) == before:
            factors.append(factor)
    if not problems and not factors:
        problems.append("%s: no factor (the table holds only its header)" % name)
    if problems:
        raise UncertaintyError(problems)
    return factors


def draw(factors, unit):
    """The factor values (samples x factors) of the unit-hypercube points `unit`."""
    unit = np.asarray(unit, dtype=float)
    values = np.empty_like(unit)
    for j, factor in enumerate(factors):
        with np.errstate(all="ignore"):
            values[:, j] = factor.distribution.ppf(unit[:, j])
        bad = np.flatnonzero(~np.isfinite(values[:, j]))
        if bad.size:
            raise UncertaintyError([
                "Uncertainty.csv: line %d, factor %s: %s gives %s for sample %d (point %r of the "
                "design) and %d sample(s) in all: the distribution reaches no finite number there; "
                "narrow it" % (factor.line, factor.name, _describe(factor.distribution),
                               values[bad[0], j], bad[0], float(unit[bad[0], j]), bad.size)])
    return values


def _describe(dist):
    if dist.name == "choice":
        return "choice"
    return "%s(%s)" % (dist.name, ", ".join(repr(p) for p in dist.params))


def edits(factors, values):
    """The edit mapping of the Python API of one sample's factor values."""
    return {f.target: f.edit_value(v) for f, v in zip(factors, values)}
