"""Inputs and runs: a run folder's inputs held in memory (Inputs), one run
or many on C++ threads (run, run_many) and a run's results (Result).

A run here is the run of `depletion RUNFOLDER` without the files: the same
numbers, the same console text and exit status; `Result.write` writes the
files byte for byte.
"""

import math
import numbers
import os
import sys

import numpy as np

# pandas is imported where a table is made: a run, and an ensemble's samples,
# need none, and its import is a fifth of a second of every start.

from . import _core
from .runfolder import HEADER, NAME_CELLS, ODD_MARKER

InputError = _core.InputError
InputError.__doc__ = "A bad target, value or input table (a ValueError)."
InputError.__module__ = "depletion"

__all__ = ["InputError", "Inputs", "Result", "read_inputs", "select_rows", "run", "run_many"]

PARAMETER_NAMES = tuple(_core.parameter_names())
_NAME_COLUMNS = tuple(HEADER[:NAME_CELLS])
_TABLES = {"fields": "Field.csv", "mines": "Mine.csv"}
# How an edit changes its target: sets it to the number, multiplies it, adds to it.
HOWS = ("set", "scale", "add")


def _column_cell(table, column):
    """The cell (counted from 0) a column name of table stands for, or None: read
    as a target's column is read (disruption triples numbered from 1 to 10000)."""
    return _core.column_cell(table, str(column))


def _number(value, what):
    """value as a float, or InputError when it is not a number."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise InputError("%s: %r is not a number" % (what, value))
    return float(value)


def _same(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


def _table_frame(core, table):
    import pandas as pd
    columns, names, values, rows = core.table(table)
    data = {}
    for c, column in enumerate(columns):
        if c < len(_NAME_COLUMNS):
            data[column] = pd.Series([row[c] for row in names], dtype=object)
        else:
            data[column] = values[:, c]
    return pd.DataFrame(data, index=pd.RangeIndex(rows), columns=columns)


def _edit_list(edits, what="edits"):
    """A mapping target -> number or (how, number) as (target, how, number) tuples."""
    if not hasattr(edits, "items"):
        raise InputError("%s: %r is not a mapping from targets to numbers" % (what, edits))
    out = []
    for target, value in edits.items():
        if not isinstance(target, str):
            raise InputError("%s: the target %r is not text" % (what, target))
        how = "set"
        if isinstance(value, tuple):
            if len(value) != 2 or value[0] not in HOWS:
                raise InputError("%s: %s: %r is not (how, number) with how one of %s"
                                 % (what, target, value, ", ".join(HOWS)))
            how, value = value
        out.append((target, how, _number(value, "%s: %s" % (what, target))))
    return out


class Inputs:
    """The inputs of a run: `parameters` (name -> float, in Interaction.csv
    order), `fields` and `mines` (the rows of Field.csv and Mine.csv, one
    DataFrame row per data row, columns as in docs/inputs.md; NaN where a
    cell holds none). Change them in place or with `edit`; `run` reads them
    back: every value that differs from the one read is written into its
    cell as if it had been written there, every other cell keeps its text.
    """

    def __init__(self, core):
        self._core = core
        self.folder = core.folder
        self.parameters = dict(core.parameters())
        self._parameters_read = dict(self.parameters)
        # The tables are made into DataFrames when first used; a table never
        # looked at cannot have been changed.
        self._frames = {}
        self._frames_read = {}

    def _frame(self, table):
        if table not in self._frames:
            frame = _table_frame(self._core, table)
            self._frames[table] = frame
            self._frames_read[table] = frame.copy()
        return self._frames[table]

    @property
    def fields(self):
        """The rows of Field.csv (a DataFrame)."""
        return self._frame("Field.csv")

    @fields.setter
    def fields(self, frame):
        self._frame("Field.csv")
        self._frames["Field.csv"] = frame

    @property
    def mines(self):
        """The rows of Mine.csv (a DataFrame)."""
        return self._frame("Mine.csv")

    @mines.setter
    def mines(self, frame):
        self._frame("Mine.csv")
        self._frames["Mine.csv"] = frame

    def __repr__(self):
        return "<depletion.Inputs of %r: %d parameters, %d field rows, %d mine rows>" % (
            self.folder, len(self.parameters), len(self.fields), len(self.mines))

    def edit(self, edits):
        """A new Inputs with edits applied: a mapping from target to a number
        (set) or to (how, number), how one of "set", "scale", "add"."""
        return Inputs(self._materialize().edit(_edit_list(edits)))

    def text(self, name):
        """The bytes of an input file ("Interaction.csv", "Field.csv" or
        "Mine.csv") that the program reads as these inputs."""
        return self._materialize().text(name)

    # What the program will read: the inputs as read, with every change
    # made in Python written into its cell.
    def _materialize(self):
        core = self._core
        changes = []
        for name, value in self.parameters.items():
            if name not in PARAMETER_NAMES:
                raise InputError("unknown parameter '%s' (the parameters: %s)"
                                 % (name, ", ".join(PARAMETER_NAMES)))
            value = _number(value, "parameter %s" % name)
            read = self._parameters_read
            if name not in read or not _same(value, read[name]):
                changes.append((name, "set", value))
        copied = False
        if changes:
            core = core.edit(changes)
            copied = True
        for table, frame in self._frames.items():
            read = self._frames_read[table]
            if not _frames_identical(frame, read):
                if not copied:
                    core = core.copy()
                    copied = True
                _write_table(core, table, frame, read)
        return core


def _frames_identical(frame, read):
    import pandas as pd
    if not isinstance(frame, pd.DataFrame):
        raise InputError("a table must be a pandas DataFrame, not %r" % type(frame))
    if not frame.index.equals(read.index) or list(frame.columns) != list(read.columns):
        return False
    for column in frame.columns:
        a = frame[column]
        b = read[column]
        if column in _NAME_COLUMNS:
            if not a.astype(str).equals(b.astype(str)):
                return False
        else:
            x = _numbers(a, column)
            y = b.to_numpy(dtype=float)
            if not np.all((x == y) | (np.isnan(x) & np.isnan(y))):
                return False
    return True


def _numbers(column, name):
    import pandas as pd
    try:
        return pd.to_numeric(column, errors="raise").to_numpy(dtype=float)
    except (ValueError, TypeError) as error:
        raise InputError("column %s: %s" % (name, error)) from None


def _write_table(core, table, frame, read):
    """Writes the changes of frame (against read) into core's table."""
    cells = {}
    for column in frame.columns:
        cell = _column_cell(table, column)
        if cell is None:
            raise InputError("%s has no column '%s'" % (table, column))
        cells[column] = cell
    # Rows by their index label: a label of the table as read keeps that
    # row's text; any other label is a new row.
    labels = list(frame.index)
    known = set(read.index)
    order = [label if label in known else -1 for label in labels]
    if order != list(read.index):
        core.keep_rows(table, [int(label) if label != -1 else 0 for label in order])
    for position, label in enumerate(labels):
        new_row = label not in known
        if new_row:
            core.clear_row(table, position)
        row = frame.iloc[position]
        for column, cell in cells.items():
            value = row[column]
            if column in _NAME_COLUMNS:
                value = "" if value is None or (isinstance(value, float) and math.isnan(value)) \
                    else str(value)
                if new_row or value != str(read.at[label, column]):
                    core.set_cell_text(table, position, cell, value)
                continue
            value = _number(value, "%s row %s column %s" % (table, label, column))
            if new_row:
                if not math.isnan(value):
                    core.set_cell_text(table, position, cell, _core.number_text(value))
                continue
            old = float(read.at[label, column]) if column in read.columns else math.nan
            if not _same(value, old):
                core.set_cell_text(table, position, cell,
                                   "" if math.isnan(value) else _core.number_text(value))


def _folder(path, what):
    """path as the text the program takes, or InputError for a path that would
    name another folder: an empty one (the program would join it to
    "/Inputs" or "/Outputs", at the file system root) or one with a NUL
    byte (the system would cut it there)."""
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    elif not isinstance(path, str):
        path = os.fspath(path)
        path = os.fsdecode(path) if isinstance(path, bytes) else path
    if path == "":
        raise InputError("%s: the run folder path is empty (give a folder, such as \".\")" % what)
    if "\0" in path:
        raise InputError("%s: the run folder path %r holds a NUL byte, which no path can hold"
                         % (what, path))
    return path


def read_inputs(folder):
    """Reads RUNFOLDER/Inputs/ (the folder that holds Inputs/) into Inputs."""
    return Inputs(_core.read_inputs(_folder(folder, "read_inputs")))


def _core_inputs(inputs_or_folder):
    """What the program reads for Inputs or a run folder."""
    if isinstance(inputs_or_folder, Inputs):
        return inputs_or_folder._materialize()
    if isinstance(inputs_or_folder, (str, bytes, os.PathLike)):
        return _core.read_inputs(_folder(inputs_or_folder, "run"))
    raise InputError("%r is neither a run folder nor depletion.Inputs" % (inputs_or_folder,))


def select_rows(inputs, target):
    """The row indices of inputs.fields or inputs.mines a table target names."""
    return list(_core_inputs(inputs).select_rows(target))


def column_numbers(inputs, table, column):
    """The cells of one column of "Field.csv" or "Mine.csv" as numbers (NaN
    where a cell holds none), as the inputs hold them now, or None when the
    table has no such column; read without making a DataFrame."""
    columns, _, values, _ = _core_inputs(inputs).table(table)
    if column not in columns:
        return None
    return np.asarray(values[:, list(columns).index(column)], dtype=float)


def column_names(inputs, table, column):
    """The cells of one name column (Country, Continent, Mineral, ...) of
    "Field.csv" or "Mine.csv", as the inputs hold them now; read without
    making a DataFrame."""
    _, names, _, _ = _core_inputs(inputs).table(table)
    position = _NAME_COLUMNS.index(column)
    return [str(row[position]) for row in names]


class Result:
    """One run: `status` (the exit status of the command line: 0, or 2 for a
    fatal input error or a run that had to be stopped), `stdout` and
    `stderr` (its console text), and the tables as DataFrames with the
    numbers the output files hold: `raw` (one row per series, by key),
    `summary` (Raw_Summary.csv), `countries`, `continents`, `minerals`
    (Countries.csv, ..., one row per name, then the world rows Production,
    Recycle when the run recycles, Demand). Year columns are ints, values
    float32, NaN where a series has no point."""

    def __init__(self, core, inputs=None):
        self._core = core
        self._frames = {}
        # What the program read for this run (the core inputs, or a function
        # that makes them): the completion marker of `write` certifies them.
        self._inputs = inputs

    def __repr__(self):
        return "<depletion.Result: status %d, %d series, %d years>" % (
            self.status, len(self._core.keys), len(self._core.years))

    @property
    def status(self):
        return self._core.status

    @property
    def stdout(self):
        return self._core.stdout

    @property
    def stderr(self):
        return self._core.stderr

    def _years(self):
        import pandas as pd
        return pd.Index(np.asarray(self._core.years, dtype=np.int64), name="year")

    @property
    def raw(self):
        import pandas as pd
        if "raw" not in self._frames:
            self._frames["raw"] = pd.DataFrame(
                self._core.raw, index=pd.Index(self._core.keys, name="key", dtype=object),
                columns=self._years(), copy=False)
        return self._frames["raw"]

    @property
    def summary(self):
        import pandas as pd
        if "summary" not in self._frames:
            keys = self._core.keys
            names = [key if len(key) == 6 else ODD_MARKER + [keys[i]]
                     for i, key in enumerate(self._core.key_names)]
            numbers = self._core.summary_numbers
            data = {column: pd.Series([n[c] for n in names], dtype=object, index=keys)
                    for c, column in enumerate(_NAME_COLUMNS)}
            for c, column in enumerate(("URR", "Peak Year", "Peak Rate")):
                data[column] = pd.Series(numbers[:, c], index=keys)
            front = pd.DataFrame(data, index=pd.Index(keys, name="key", dtype=object))
            self._frames["summary"] = pd.concat([front, self.raw], axis=1)
        return self._frames["summary"]

    def _table(self, name):
        import pandas as pd
        if name not in self._frames:
            names, values, _ = self._core.table(name)
            self._frames[name] = pd.DataFrame(
                values, index=pd.Index(names, name=name[:-1] if name != "countries" else
                                       "country", dtype=object),
                columns=self._years(), copy=False)
        return self._frames[name]

    @property
    def countries(self):
        return self._table("countries")

    @property
    def continents(self):
        return self._table("continents")

    @property
    def minerals(self):
        return self._table("minerals")

    @property
    def years(self):
        """The year of every column, as an int64 array."""
        return np.asarray(self._core.years, dtype=np.int64)

    def arrays(self, table):
        """The rows of "raw", "countries", "continents" or "minerals" without
        pandas: (row names, float32 array rows x years over the result's
        memory). For ensembles that keep a few rows of many results."""
        if table == "raw":
            return self._core.keys, self._core.raw
        names, values, _ = self._core.table(table)
        return names, values

    def totals(self, table):
        """The URR, Peak Year and Peak Rate cells of "countries",
        "continents" or "minerals" (NaN where the file holds a label)."""
        import pandas as pd
        names, _, totals = self._core.table(table)
        return pd.DataFrame(totals, index=pd.Index(names, dtype=object),
                            columns=["URR", "Peak Year", "Peak Rate"], copy=False)

    def to_iamc(self, model="depletion", scenario="run", unit="EJ/yr", variable="Primary Energy"):
        """The run as an IAMC wide table (a DataFrame that pyam.IamDataFrame
        takes): columns model, scenario, region, variable, unit, then the years.
        Regions World, the continents and the countries; variables `variable`
        (all production), `variable|M` (mineral M), `Demand|variable` and
        `Recycling|variable` (World); see depletion.iamc."""
        from . import iamc

        return iamc.to_iamc(self._tabled(), model, scenario, unit, variable)

    def to_xarray(self, unit="EJ/yr"):
        """The run as an xarray.Dataset: production(region, year),
        production_by_mineral(region, mineral, year), demand(year) and
        recycle(year), with CF attributes (`unit` in UDUNITS form); see
        depletion.iamc."""
        from . import iamc

        return iamc.to_xarray(self._tabled(), unit)

    def _tabled(self):
        if len(self._core.years) == 0:
            raise InputError("the run has no tables (exit status %d: %s)"
                             % (self.status, (self.stderr or "").strip().splitlines()[:1]))
        return self

    def write(self, runfolder):
        """Writes RUNFOLDER/Outputs/ as `depletion RUNFOLDER` does for this
        run, under the folder's lock and with the completion marker last;
        returns the exit status the command line would have had (1 when a
        file could not be written: "doh" and its path are printed; 2 when
        the folder is locked by a run or a linked folder is in the way).

        The completion marker certifies the inputs beside the outputs, so they
        must be this run's: a folder without Inputs/ gets them (the files the
        program read for this run), and a folder whose Inputs/ hold other
        inputs is refused with InputError."""
        folder = _folder(runfolder, "Result.write")
        if len(self._core.years):  # a fatal input error writes nothing at all
            self._put_inputs(folder)
        status, console = self._core.write(folder)
        if console:
            sys.stdout.write(console)
        return status


    def _put_inputs(self, folder):
        if self._inputs is None:
            return
        core = self._inputs() if callable(self._inputs) else self._inputs
        texts = {name: core.text(name) for name in ("Interaction.csv", "Field.csv", "Mine.csv")}
        inputs = os.path.join(folder, "Inputs")
        if not os.path.isdir(inputs):
            os.makedirs(inputs, exist_ok=True)
            for name, data in texts.items():
                if data is not None:
                    with open(os.path.join(inputs, name), "xb") as handle:
                        handle.write(data)
            return
        # What the program reads from the folder (line ends, a byte-order mark
        # and such read alike), against what it read for this run.
        try:
            there = _core.read_inputs(folder)
        except (InputError, ValueError, OSError):
            there = None
        for name, data in texts.items():
            have = there.text(name) if there is not None else None
            if have != data:
                raise InputError("%s: holds other inputs than this run's (%s differs); write the "
                                 "result into a folder of its own, or one without Inputs/"
                                 % (inputs, name))


def run(inputs_or_folder):
    """Runs inputs (Inputs, or a run folder) in memory: a Result."""
    core = _core_inputs(inputs_or_folder)
    return Result(_core.run(core), core)


# The most threads run_many starts (more are cut to it): each reserves its
# stack, and the system refuses to start some thousands.
MAX_THREADS = _core.max_threads


class Interrupted(KeyboardInterrupt):
    """run_many stopped by Ctrl-C (SIGINT): `results` holds the Results of the
    samples that had finished, in sample order (the first len(results))."""

    def __init__(self, results):
        super().__init__("interrupted after %d samples" % len(results))
        self.results = results


# run_many hands the samples to the threads this many per thread at a time,
# so that a Ctrl-C is honoured within a few samples' time, not at the end.
_SAMPLES_PER_THREAD = 4


def _batch_arguments(edits, threads):
    if isinstance(edits, (str, bytes)) or not hasattr(edits, "__iter__"):
        raise InputError("edits must be a list of mappings, one per sample")
    samples = [_edit_list(sample, "sample %d" % i) for i, sample in enumerate(edits)]
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 0:
        raise InputError("threads must be a whole number >= 0, not %r" % (threads,))
    return samples, min(int(threads), MAX_THREADS)


def run_many(base, edits, threads=0):
    """Runs base (Inputs or a run folder) once per mapping of edits (as for
    Inputs.edit) on threads C++ threads (0: one per core; at most
    MAX_THREADS, 1024, and never more than the samples); a list of Result
    in sample order. A sample that has to be stopped has status 2 and its
    message in stderr; the others go on. When the system refuses to start a
    thread, RuntimeError says how many started (the samples are dropped).
    Ctrl-C stops it within a few samples' time: depletion.Interrupted (a
    KeyboardInterrupt) holds the Results of the samples that had finished."""
    samples, threads = _batch_arguments(edits, threads)
    core = _core_inputs(base)
    step = _SAMPLES_PER_THREAD * (threads or os.cpu_count() or 1)
    results = []
    try:
        for start in range(0, len(samples), step):
            chunk = samples[start:start + step]
            results.extend(Result(r, _edited(core, sample)) for r, sample in
                           zip(_core.run_many(core, chunk, threads), chunk))
    except KeyboardInterrupt:
        raise Interrupted(results) from None
    return results


def _edited(core, sample):
    """The inputs one sample of run_many read, made when asked (Result.write)."""
    return lambda: core.edit(sample) if sample else core


def run_series(base, edits, rows, threads=0):
    """Runs base once per mapping of edits, as run_many does, keeping only
    the aggregate rows named in rows: (table, row name) pairs, the table
    "minerals" (the mineral rows and Production, Demand, Recycle of
    Minerals.csv) or "continents". Nothing else of a sample is made (no
    console text, no other table), for ensembles of many samples. Returns
    (years, rate, status, stderr, seconds): int64 years spanning the samples
    that ran, float32 rate samples x rows x years (NaN where a sample has no
    value, and all of a stopped sample's), int32 status, a list of the
    samples' standard error, and the float64 CPU seconds each simulation
    took (its thread's CPU time, for benchmarks)."""
    samples, threads = _batch_arguments(edits, threads)
    pairs = [(str(table), str(row)) for table, row in rows]
    years, rate, status, stderr, _, cpu_seconds, _ = _core.run_series(
        _core_inputs(base), samples, pairs, threads)
    return years, rate, status, stderr, cpu_seconds

