"""The Python results equal the files of the command line on the golden
runs: the console text, the exit status, every table as a DataFrame (each
number printed as the program prints it gives the file's cell), and
Result.write gives the files byte for byte."""

import os

import numpy as np
import pytest

import depletion
from conftest import GOLDEN, command_line, run_folder, tree


def cells(text):
    """The rows of an output table, header dropped, each cut into its cells
    (a data row's cells each end with a comma)."""
    return [line.split(",")[:-1] for line in text.splitlines()[1:]]


def printed(value):
    """A float as the program prints it (C++ streams: %g, six digits)."""
    return "%g" % value


def safe_file_name(name):
    if name in (".", ".."):
        return name.replace(".", "%2E")
    return name.replace("%", "%25").replace("/", "%2F").replace("\\", "%5C")


def row_text(values):
    return [printed(v) for v in values if not np.isnan(v)]


@pytest.fixture(scope="module", params=sorted(GOLDEN))
def golden(request, tmp_path_factory):
    inputs, expected = GOLDEN[request.param]
    folder = run_folder(tmp_path_factory.mktemp(request.param), inputs)
    here = os.getcwd()
    os.chdir(folder.parent)  # messages name the folder as given: "run"
    try:
        result = depletion.run("run")
    finally:
        os.chdir(here)
    return result, expected, folder


def test_console_and_status(golden):
    result, expected, _ = golden
    assert result.stdout == (expected / "stdout.txt").read_text()
    status = (expected / "status.txt").read_text() if (expected / "status.txt").exists() else "0\n"
    assert "%d\n" % result.status == status
    assert result.stderr == ""


def test_write_gives_the_same_bytes(golden, tmp_path):
    result, expected, _ = golden
    assert result.write(tmp_path / "again") == 0
    assert tree(tmp_path / "again" / "Outputs") == tree(expected / "Outputs")


def test_write_marks_the_folder_complete_as_the_command_line(golden, tmp_path):
    result, _, folder = golden
    status, _, _ = command_line(folder)
    marker = (folder / "Outputs" / "manifest.json").read_bytes()
    (folder / "Outputs" / "manifest.json").unlink()
    assert result.write(folder) == status
    assert (folder / "Outputs" / "manifest.json").read_bytes() == marker
    assert b'"inputs": {\n    "Interaction.csv"' in marker


def test_raw_series_and_summary(golden):
    result, expected, _ = golden
    raw = result.raw
    assert raw.dtypes.unique().tolist() == [np.float32]
    for key in raw.index:
        name = safe_file_name(key)
        lines = (expected / "Outputs" / "Raw_Outputs" / (name + ".csv")).read_text().split()
        series = raw.loc[key].dropna()
        assert ["%s,%s" % (printed(y), printed(v)) for y, v in series.items()] == lines
    summary = cells((expected / "Outputs" / "Raw_Summary.csv").read_text())
    assert len(summary) == len(result.summary)
    for row, (_, frame_row) in zip(summary, result.summary.iterrows()):
        assert row[:6] == list(frame_row.iloc[:6])
        assert [c for c in row[6:] if c] == row_text(frame_row.iloc[6:].astype(float))
    assert list(result.summary.columns[6:9]) == ["URR", "Peak Year", "Peak Rate"]
    assert list(result.summary.columns[9:]) == list(raw.columns)


@pytest.mark.parametrize("table", ["countries", "continents", "minerals"])
def test_aggregate_tables(golden, table):
    result, expected, _ = golden
    frame = getattr(result, table)
    totals = result.totals(table)
    rows = cells((expected / "Outputs" / (table.capitalize() + ".csv")).read_text())
    assert list(frame.index) == [row[0] for row in rows]
    assert frame.columns.dtype == np.int64 and frame.dtypes.unique().tolist() == [np.float32]
    for row, name in zip(rows, frame.index):
        numbers = row[6:] if row[6] != row[0] else row[7:]  # the world rows' label cell
        expect = [printed(v) for v in totals.loc[name] if not np.isnan(v)]
        expect += row_text(frame.loc[name])
        assert numbers == expect, name


def test_the_world_rows_close_every_table(golden):
    result, _, _ = golden
    for name in ("countries", "continents", "minerals"):
        table = getattr(result, name)
        assert "Production" in table.index and table.index[-1] == "Demand"
        names, values = result.arrays(name)
        assert names == list(table.index) and values is not None
        assert np.array_equal(values, table.to_numpy(), equal_nan=True)
    assert list(result.years) == list(result.raw.columns)
