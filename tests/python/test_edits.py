"""Edits by target: an edited run equals the command line's run of the same
files with the new numbers written into their cells (by position, as
repr() of the double); a table edited as a DataFrame equals the same edit
by target; bad targets and values raise depletion.InputError."""

import math

import numpy as np
import pytest

import depletion
from conftest import ROOT, command_line, tree

WORLD = ROOT / "examples" / "world"
NAMES = ("Continent", "Country", "Region", "Mineral", "Type", "Number")
PARAMETERS = depletion.PARAMETER_NAMES
DISRUPTION_COLUMNS = ("disrstart", "disrend", "disrfactor")
FIRST_DISRUPTION_CELL = 22


def cell_of(table, column):
    """The cell a column name stands for, read from the table layout: a named
    column, or disruption triple N (from 1) after the change triple."""
    names = depletion._core.column_names(table)
    if column in names:
        return names.index(column)
    which = next(k for k, name in enumerate(DISRUPTION_COLUMNS) if column.startswith(name))
    return FIRST_DISRUPTION_CELL + 3 * (int(column[len(DISRUPTION_COLUMNS[which]):]) - 1) + which


def materialize(folder, edits):
    """Writes the world inputs with edits applied by hand into folder/Inputs:
    an independent reading of what an edit means, cell by cell."""
    files = {name: (WORLD / "Inputs" / name).read_text().split("\n")
             for name in ("Interaction.csv", "Field.csv", "Mine.csv")}
    for target, value in edits.items():
        how, number = value if isinstance(value, tuple) else ("set", value)
        change = {"set": lambda old: number, "scale": lambda old: old * number,
                  "add": lambda old: old + number}[how]
        if ":" not in target:
            line = files["Interaction.csv"][PARAMETERS.index(target)].split(",")
            line[1] = repr(change(float(line[1])))
            files["Interaction.csv"][PARAMETERS.index(target)] = ",".join(line)
            continue
        table, column = target.split(":")
        terms = {}
        if "[" in column:
            column, selection = column[:-1].split("[")
            terms = dict(term.split("=") for term in selection.split(";"))
        cell = cell_of(table, column)
        lines = files[table]
        for n in range(1, len(lines)):
            row = lines[n].split(",")
            if not lines[n] or any(row[NAMES.index(k)] != v for k, v in terms.items()):
                continue
            row += [""] * (cell + 1 - len(row))
            if how != "set" and row[cell] in ("", "NA"):
                continue
            row[cell] = repr(number if how == "set" else change(float(row[cell])))
            lines[n] = ",".join(row)
    (folder / "Inputs").mkdir(parents=True)
    for name, lines in files.items():
        (folder / "Inputs" / name).write_text("\n".join(lines))


EDITS = [
    {"kDD": 0.02},
    {"kDD": ("scale", 1.1), "timedelay": ("add", 1)},
    {"demandupper": 700, "recyclelag": 0},
    {"Field.csv:resourceURR[Country=SaudiArabia]": 3000},
    {"Field.csv:resourceURR[Country=USA;Mineral=Oil]": ("scale", 1.25)},
    # NA and missing cells take it. (Not Asia's coal: with a capacity, Indonesia's
    # scheduled change to 11 leaves it unable to open a mine, and the run is
    # stopped after 10,000 years of warnings, 4 GB of console text.)
    {"Mine.csv:capacity[Continent=Europe]": 40},
    {"Field.csv:capacity": ("scale", 2)},                         # "none" stays none
    {"Mine.csv:discrate": ("add", -0.1), "k3": 0.5},
    {"Field.csv:disrfactor1[Country=Iran]": 0.3},
    {"Field.csv:disrstart2[Country=Norway;Mineral=Gas]": 1990,
     "Field.csv:disrend2[Country=Norway;Mineral=Gas]": 1992,
     "Field.csv:disrfactor2[Country=Norway;Mineral=Gas]": 0.5},  # cells past the row's end
]


@pytest.mark.parametrize("edits", EDITS, ids=[" ".join(e) for e in EDITS])
def test_edit_equals_the_command_line_on_the_edited_files(edits, tmp_path, world_inputs):
    materialize(tmp_path / "run", edits)
    status, out, err = command_line(tmp_path / "run")
    result = depletion.run(world_inputs.edit(edits))
    assert (result.status, result.stderr) == (status, err)
    assert result.stdout.split("\n", 1)[1] == out.split("\n", 1)[1]  # after the folder line
    assert result.write(tmp_path / "python") == status
    assert tree(tmp_path / "python" / "Outputs") == tree(tmp_path / "run" / "Outputs")


def test_tables_edited_as_dataframes_equal_the_edit_by_target(tmp_path):
    edits = {"kDD": 0.025, "Field.csv:resourceURR[Country=SaudiArabia]": ("scale", 1.5),
             "Mine.csv:capacity[Country=India]": 30}
    by_target = depletion.run(depletion.read_inputs(WORLD).edit(edits))
    inp = depletion.read_inputs(WORLD)
    inp.parameters["kDD"] = 0.025
    saudi = inp.fields["Country"] == "SaudiArabia"
    inp.fields.loc[saudi, "resourceURR"] *= 1.5
    inp.mines.loc[inp.mines["Country"] == "India", "capacity"] = 30
    by_frame = depletion.run(inp)
    assert np.array_equal(by_frame.raw.to_numpy(), by_target.raw.to_numpy(), equal_nan=True)
    assert by_frame.stdout == by_target.stdout


def test_dropped_and_reordered_rows_run_as_such_a_file(tmp_path, world_inputs):
    inp = depletion.read_inputs(WORLD)
    inp.mines = inp.mines.iloc[[2, 0]]
    materialize(tmp_path / "run", {})
    lines = (tmp_path / "run" / "Inputs" / "Mine.csv").read_text().split("\n")
    (tmp_path / "run" / "Inputs" / "Mine.csv").write_text("\n".join([lines[0], lines[3], lines[1]]))
    status, out, _ = command_line(tmp_path / "run")
    assert depletion.run(inp).write(tmp_path / "python") == status == 0
    assert tree(tmp_path / "python" / "Outputs") == tree(tmp_path / "run" / "Outputs")


def test_columns_are_found_by_position_whatever_the_header(tmp_path):
    materialize(tmp_path / "run", {})
    field = tmp_path / "run" / "Inputs" / "Field.csv"
    field.write_text("nothing,that,names,a,column\n" + field.read_text().split("\n", 1)[1])
    edits = {"Field.csv:resourceURR[Country=Iraq]": 1500}
    edited = depletion.run(depletion.read_inputs(tmp_path / "run").edit(edits))
    same = depletion.run(depletion.read_inputs(WORLD).edit(edits))
    assert np.array_equal(edited.raw.to_numpy(), same.raw.to_numpy(), equal_nan=True)


def test_inputs_as_read():
    inp = depletion.read_inputs(WORLD)
    assert list(inp.parameters) == list(PARAMETERS)
    assert inp.parameters["kDD"] == 0.03
    assert list(inp.fields.columns[:22]) == list(depletion._core.column_names("Field.csv"))
    assert list(inp.mines.columns[16:22]) == ["resourceURR", "endyear", "capacity", "changeyear",
                                              "newdiscrate", "newcapacity"]
    china = inp.mines[inp.mines["Country"] == "China"].iloc[0]
    assert (china["capacity"], china["changeyear"], math.isnan(china["endyear"])) == (85, 2000, True)
    assert depletion.select_rows(inp, "Field.csv:capacity[Country=USA]") == [0, 1, 2, 3, 23, 24]
    assert depletion.select_rows(WORLD, "Mine.csv:capacity[Continent=Asia;Mineral=Coal]") == [6, 7, 8, 19]


BAD = [
    ({"kdd": 0.02}, "unknown parameter 'kdd'"),
    ({"Field.csv:resourceurr": 1}, "has no column 'resourceurr'"),
    ({"Field.csv:Country": 1}, "name column"),
    ({"Field.csv:disrstart0": 1}, "has no column 'disrstart0'"),
    ({"Gas.csv:capacity": 1}, "unknown table 'Gas.csv'"),
    ({"Field.csv:capacity[Country=Atlantis]": 1}, "matches no row"),
    ({"Field.csv:capacity[Country=USA;Mineral=Coal]": 1}, "matches no row"),
    ({"Field.csv:capacity[Planet=Earth]": 1}, "no Key=Value term"),
    ({"Field.csv:capacity[Country=USA": 1}, "[Key=Value;Key=Value]"),
    ({"kDD": "0.02"}, "is not a number"),
    ({"kDD": True}, "is not a number"),
    ({"kDD": ("times", 2)}, "(how, number)"),
    ({"kDD": None}, "is not a number"),
]


@pytest.mark.parametrize("edits,message", BAD, ids=[m for _, m in BAD])
def test_bad_targets_and_values_raise(edits, message, world_inputs):
    with pytest.raises(depletion.InputError) as raised:
        world_inputs.edit(edits)
    assert message in str(raised.value)
    with pytest.raises(depletion.InputError):
        depletion.run_many(world_inputs, [{}, edits])
    assert issubclass(depletion.InputError, ValueError)


def test_other_bad_uses_raise(world_inputs, tmp_path):
    with pytest.raises(depletion.InputError, match="no run folder"):
        depletion.read_inputs(tmp_path / "nothing")
    with pytest.raises(depletion.InputError, match="is a parameter"):
        depletion.select_rows(world_inputs, "kDD")
    inp = depletion.read_inputs(WORLD)
    inp.parameters["speed"] = 1.0
    with pytest.raises(depletion.InputError, match="unknown parameter 'speed'"):
        depletion.run(inp)
    # A table column is named as a target's column is: disruption triples
    # from 1 to 10000, so a column cannot ask for a row of millions of cells.
    inp = depletion.read_inputs(WORLD)
    inp.fields["disrstart10001"] = 1990.0
    with pytest.raises(depletion.InputError, match="has no column 'disrstart10001'"):
        depletion.run(inp)
    inp = depletion.read_inputs(WORLD)
    inp.fields["resourceURR"] = "lots"
    with pytest.raises(depletion.InputError, match="resourceURR"):
        depletion.run(inp)
    with pytest.raises(depletion.InputError, match="threads"):
        depletion.run_many(WORLD, [{}], threads=-1)


def test_fatal_inputs_give_the_command_line_status(tmp_path):
    materialize(tmp_path / "run", {})
    (tmp_path / "run" / "Inputs" / "Interaction.csv").write_text("kDD,0.03\n")
    status, out, err = command_line(tmp_path / "run")
    result = depletion.run(depletion.read_inputs(tmp_path / "run"))
    assert result.status == status == 2
    assert result.stderr == err.replace("depletion: run/", "depletion: %s/" % (tmp_path / "run"))
    assert result.write(tmp_path / "python") == 2
    assert not (tmp_path / "python").exists()
