"""Reading a run folder that `depletion RUNFOLDER` wrote, for every tool that uses one.

A run removes `Outputs/manifest.json` when it starts and writes it last, once
every output is written. Its absence means the run did not finish (it was
killed, interrupted, or is still going), and the tables beside it may be empty,
cut short, or a mix of an old run and a new one; `require_finished` refuses
such a folder. The tables themselves are read with `read_table` (whole) or
`iter_rows` (one row at a time, for tables too large to hold), both of which
take cells of any length.
"""

import csv
import hashlib
import json
import os
import sys
from dataclasses import dataclass

MARKER = os.path.join("Outputs", "manifest.json")

# The layout of the output tables: six name cells, the three totals, the years.
HEADER = ["Continent", "Country", "Region", "Mineral", "Type", "Number", "URR",
          "Peak Year", "Peak Rate"]
NAME_CELLS = 6
FIRST_YEAR_CELL = len(HEADER)
# The name cells of a summary row whose key does not split into six names.
ODD_MARKER = ["odd", "the", "title", "is", "wrong"]
# The country (cell 2) and mineral (cell 4) names of the demand and recycling rows.
SPECIAL_NAMES = ("demandall", "recycle")

# The exit status of a tool that refuses a run folder (or a table in it).
REFUSED = 2


class RunFolderError(Exception):
    """A run folder or a table in it cannot be used: unfinished, missing, empty, malformed."""


class UnfinishedRun(RunFolderError):
    """The run folder holds no completion marker: not run, interrupted, or still running."""


# A table is malformed in the same way whichever tool reads it.
TableError = RunFolderError


def allow_cells_of_any_size():
    """Raises the csv module's limit on the length of one cell (131072 characters by
    default) to the largest the platform takes. The run writes a cell per series name
    and year, and a name may be of any length; a longer cell must read as text, not end
    in a traceback. Returns the limit set."""
    limit = sys.maxsize
    while True:
        try:
            csv.field_size_limit(limit)
            return limit
        except OverflowError:  # a C long narrower than Py_ssize_t (64-bit Windows)
            limit //= 2


def require_finished(runfolder):
    """The manifest of a finished run (a dict); raises RunFolderError, with a message
    that says what to do, when the run folder holds no finished run."""
    outputs = os.path.join(runfolder, "Outputs")
    if not os.path.isdir(outputs):
        raise UnfinishedRun(f"{outputs} is missing: {runfolder} has not been run "
                            f"(run it with: depletion {runfolder})")
    path = os.path.join(runfolder, MARKER)
    if not os.path.lexists(path):
        raise UnfinishedRun(
            f"the run of {runfolder} did not finish or was interrupted ({MARKER}, which a "
            f"run writes last, is missing), so its tables may be incomplete or mixed with "
            f"those of an earlier run; run it again: depletion {runfolder}")
    try:
        with open(path, encoding="utf-8") as handle:
            manifest = json.load(handle)
    except (OSError, UnicodeDecodeError, ValueError) as err:
        manifest = err
    if not isinstance(manifest, dict) or manifest.get("program") != "depletion":
        raise RunFolderError(
            f"{path} is not the completion marker of a depletion run; run {runfolder} "
            f"again (depletion {runfolder})")
    changed = changed_inputs(runfolder, manifest)
    if changed:
        raise RunFolderError(
            f"{runfolder}: the outputs are not those of the inputs beside them: "
            f"{', '.join(changed)} changed since the run (the completion marker holds the "
            f"hashes of the inputs it ran); run it again: depletion {runfolder}")
    return manifest


INPUT_FILES = ("Interaction.csv", "Field.csv", "Mine.csv")


def file_sha256(path):
    """The sha256 (hex) of a file's bytes, or None when it cannot be read."""
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as handle:
            for chunk in iter(lambda: handle.read(1 << 20), b""):
                digest.update(chunk)
    except OSError:
        return None
    return digest.hexdigest()


def changed_inputs(runfolder, manifest):
    """The input files of runfolder/Inputs/ whose bytes differ from those the
    completion marker certifies (a file the run did not have counts as changed
    when it is there now). A marker that names no inputs certifies none."""
    hashes = manifest.get("inputs")
    if not isinstance(hashes, dict) or not hashes:
        return []
    changed = []
    for name in INPUT_FILES:
        now = file_sha256(os.path.join(runfolder, "Inputs", name))
        if now != hashes.get(name):
            changed.append("Inputs/" + name)
    return changed


@dataclass
class Table:
    path: str
    years: list
    rows: list  # (line number, cells) for each data row; empty for a streamed table


def open_table(path):
    """An open text handle on an output table; the run's names are bytes, kept as they are
    (undecodable bytes become surrogates, and go back to the same bytes in file names)."""
    if not os.path.isfile(path):
        raise RunFolderError(f"{path} is missing")
    try:
        return open(path, newline="", encoding="utf-8", errors="surrogateescape")
    except OSError as err:
        raise RunFolderError(f"cannot read {path}: {err.strerror}") from None


def _reader(handle):
    allow_cells_of_any_size()
    # The run never quotes a cell (names cannot hold a comma), so quotes are text.
    return csv.reader(handle, quoting=csv.QUOTE_NONE)


def _header_years(path, header):
    if header is None or not any(cell for cell in header):
        raise RunFolderError(f"{path} is empty")
    if header[:FIRST_YEAR_CELL] != HEADER:
        raise RunFolderError(f"{path}: line 1 is not a depletion table header")
    years = []
    for cell in header[FIRST_YEAR_CELL:]:
        try:
            years.append(int(cell))
        except ValueError:
            raise RunFolderError(
                f"{path}: line 1: year column {cell!r} is not a whole number") from None
    return years


def iter_rows(path):
    """(years, rows) of an output table without holding it: rows yields (line number,
    cells) for each data row, reading the file as it goes. Raises RunFolderError for a
    missing, empty or malformed table, and for a header without rows once rows ends."""
    handle = open_table(path)
    try:
        reader = _reader(handle)
        years = _header_years(path, next(reader, None))
    except (OSError, csv.Error) as err:
        handle.close()
        raise RunFolderError(f"cannot read {path}: {err}") from None
    except RunFolderError:
        handle.close()
        raise

    def rows():
        count = 0
        with handle:
            try:
                for number, cells in enumerate(reader, start=2):
                    if cells:
                        count += 1
                        yield number, cells
            except (OSError, csv.Error) as err:
                raise RunFolderError(f"cannot read {path}: {err}") from None
        if not count:
            raise RunFolderError(f"{path} is empty (a header and no rows)")

    return years, rows()


def read_table(path):
    """Reads a whole output table: header, then data rows whose cells end with a comma."""
    years, rows = iter_rows(path)
    return Table(path, years, list(rows))


def is_label_row(cells, word, count):
    return len(cells) >= count and all(cell == word for cell in cells[:count])


def split_closing_rows(table):
    """Splits a country, continent or mineral table into its total rows and its closing
    rows: Production (always), then Recycle and Demand when the run wrote them. The
    closing rows are found from the end, so an entity that happens to be named
    Production is still read as an entity."""
    rows = list(table.rows)
    closing = {}
    for word in ("Demand", "Recycle"):
        # Their seven label cells cover the six names and the total.
        if rows and word not in closing and is_label_row(rows[-1][1], word, 7):
            closing[word] = rows.pop()
    if not rows or not is_label_row(rows[-1][1], "Production", 6):
        raise RunFolderError(f"{table.path}: no Production row before the closing rows")
    closing["Production"] = rows.pop()
    return rows, closing


def escape_name(name):
    """A name from the tables as the run spells it in a file name: '%', '/', '\\' and the
    control bytes (below 0x20, and 0x7F) as %XX, '.' and '..' as %2E and %2E%2E."""
    if name == ".":
        return "%2E"
    if name == "..":
        return "%2E%2E"
    return "".join(f"%{ord(c):02X}" if c in "%/\\" or ord(c) < 0x20 or ord(c) == 0x7F else c
                   for c in name)
