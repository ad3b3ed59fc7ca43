"""The run folder of one sample: the base inputs with the sample's values in their cells.

The files are copied byte for byte and only the changed cells are rewritten.
A changed cell is computed as the Python API computes it (the cell read as a
double, then set, scaled or added to in IEEE double arithmetic) and written with
repr(), the shortest text that reads back as the same double, so `depletion
DEST` reads exactly the numbers the ensemble's run of that sample used.
"""

import math
from pathlib import Path

from .. import cells as cellnumbers
from . import factors as uncertainty

PARAMETER_FILE = "Interaction.csv"
FIRST_OPTIONAL_CELL = 17
def read_number(cell):
    """The double the program reads from a cell (0 when it starts with no number):
    the C library's strtod in the C locale, as the program and the Python API read it."""
    return cellnumbers.program_reading(cell)[0]


def changed(how, old, value):
    if how == "set":
        return value
    if how == "scale":
        return old * value
    return old + value


def _split_lines(text):
    """Lines split as the program splits them (at \\n), ends kept, so unchanged
    lines are written back as read."""
    parts = text.split("\n")
    return [p + "\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def _body(line):
    """(line without its line end, the line end)."""
    end = ""
    if line.endswith("\n"):
        line, end = line[:-1], "\n"
    if line.endswith("\r"):
        line, end = line[:-1], "\r" + end
    return line, end


def _edit_parameter(lines, index, name, how, value):
    body, end = _body(lines[index])
    cells = body.split(",")
    if not body or len(cells) < 2:
        # a line without a comma is read whole as the value; it gets its name
        lines[index] = name + "," + repr(changed(how, read_number(body) if body else 0.0, value)) + end
        return
    cells[1] = repr(changed(how, read_number(cells[1]), value))
    lines[index] = ",".join(cells) + end


def holds_none(cells, index):
    """A cell that stands for "none": missing, empty, or NA in an optional cell."""
    if index >= len(cells) or cells[index] == "":
        return True
    return index >= FIRST_OPTIONAL_CELL and cells[index] == "NA"


def _edit_table(lines, cell, rows, how, value):
    # data rows as the program counts them: the lines after the header that
    # are not empty
    data = [i for i, line in enumerate(lines) if i > 0 and _body(line)[0] != ""]
    for row in rows:
        i = data[row]
        body, end = _body(lines[i])
        cells = body.split(",")
        if how != "set":
            if holds_none(cells, cell):
                continue  # "none" stays "none": there is nothing to scale or add to
            new = changed(how, read_number(cells[cell]), value)
        else:
            new = value
        while len(cells) <= cell:
            cells.append("")
        cells[cell] = "NA" if math.isnan(new) and cell >= FIRST_OPTIONAL_CELL else repr(new)
        lines[i] = ",".join(cells) + end


def materialize(ensemble, inputs, factors, values, dest):
    """Writes DEST/Inputs/ of the sample with the given factor values."""
    source = Path(ensemble) / "Inputs"
    texts = {}
    for name in (PARAMETER_FILE, "Field.csv", "Mine.csv"):
        path = source / name
        if path.exists():
            texts[name] = path.read_bytes().decode("utf-8", errors="surrogateescape")
    lines = {name: _split_lines(text) for name, text in texts.items()}
    # inputs.parameters holds the parameters in the order of their lines
    parameter_line = {name: i for i, name in enumerate(inputs.parameters)}
    for factor, value in zip(factors, values):
        value = float(value)
        if factor.table:
            frame = inputs.fields if factor.table == "Field.csv" else inputs.mines
            cell = uncertainty.cell_of(frame, factor.column)
            _edit_table(lines[factor.table], cell, factor.rows, factor.how, value)
        else:
            _edit_parameter(lines[PARAMETER_FILE], parameter_line[factor.target], factor.target, factor.how,
                            value)
    folder = Path(dest) / "Inputs"
    folder.mkdir(parents=True, exist_ok=True)
    for name, parts in lines.items():
        (folder / name).write_bytes("".join(parts).encode("utf-8", errors="surrogateescape"))

