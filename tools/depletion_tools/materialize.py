"""The run folder of one sample: the base inputs with the sample's values in their cells.

The files are copied byte for byte and only the changed cells are rewritten.
A changed cell is computed as the Python API computes it (the cell read as a
double, then set, scaled or added to in IEEE double arithmetic) and written with
repr(), the shortest text that reads back as the same double, so `depletion
DEST` reads exactly the numbers the ensemble's run of that sample used.
"""

import re
from pathlib import Path

PARAMETER_FILE = "Interaction.csv"
# A number as C's strtod takes it from the start of a cell (decimal forms;
# the text after it is ignored).
_LEADING_NUMBER = re.compile(r"[ \t\n\v\f\r]*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")


def read_number(cell):
    """The double the program reads from a cell."""
    match = _LEADING_NUMBER.match(cell)
    if match:
        return float(match.group(0))
    try:
        return float(cell)  # inf, nan, hexadecimal are left to float's reading
    except ValueError:
        return 0.0


def changed(how, old, value):
    if how == "set":
        return value
    if how == "scale":
        return old * value
    return old + value


def _split_lines(text):
    """Lines with their line ends kept, so unchanged lines are written back as read."""
    return text.splitlines(keepends=True)


def _body(line):
    for end in ("\r\n", "\n", "\r"):
        if line.endswith(end):
            return line[: -len(end)], end
    return line, ""


def _edit_parameter(lines, index, how, value):
    body, end = _body(lines[index])
    cells = body.split(",")
    if len(cells) < 2:
        # a line without a comma is read whole as the value
        lines[index] = repr(changed(how, read_number(body), value)) + end
        return
    cells[1] = repr(changed(how, read_number(cells[1]), value))
    lines[index] = ",".join(cells) + end


def _edit_table(lines, column, rows, how, value):
    header, _ = _body(lines[0])
    index = header.split(",").index(column)
    # data rows as the program and the API count them: non-empty lines after the header
    data = [i for i, line in enumerate(lines) if i > 0 and _body(line)[0] not in ("", "\r")]
    for row in rows:
        i = data[row]
        body, end = _body(lines[i])
        cells = body.split(",")
        while len(cells) <= index:
            cells.append("")
        old = cells[index]
        cells[index] = repr(changed(how, read_number(old), value))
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
            _edit_table(lines[factor.table], factor.column, factor.rows, factor.how, value)
        else:
            _edit_parameter(lines[PARAMETER_FILE], parameter_line[factor.target], factor.how, value)
    folder = Path(dest) / "Inputs"
    folder.mkdir(parents=True, exist_ok=True)
    for name, parts in lines.items():
        (folder / name).write_bytes("".join(parts).encode("utf-8", errors="surrogateescape"))

