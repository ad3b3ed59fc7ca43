"""Tests of depletion.history.hindcast and depletion-hindcast.

The fixture under fixture/ is made by hand: a run covering 2000-2011
(Outputs/Minerals.csv and Outputs/Raw_Summary.csv, the last year column 2012
holding the demand alone, and the completion marker Outputs/manifest.json of
a finished run), records for 2002-2013 in TWh chosen so that they
are round in EJ (2500 TWh = 9 EJ, 5000 TWh = 18 EJ, 1000 TWh = 3.6 EJ; the
world oil of 2007 is missing), and a name map Utopia -> Utopia Republic.
The compared years are 2002-2011, in the blocks 2002-2004, 2005-2009 and
2010-2011. The expected figures below are worked out by hand from those
files:

  world coal  run 9.9 x3 | 15 16 17 18 19 | 6.3 7.2 -> block means 9.9, 17, 6.75
              record 9 | 18 | 9: errors +0.9, -1, -2.25 EJ; +10%, -5.56%, -25%
              mean error -0.78333, MAPE 13.5185%, worst 2010-2011 (-25%)
  world oil   run 0 3.6 3.6 | 3.6 (2007 left out) | 3.6 vs 3.6: -1.2, 0, 0 EJ;
              -33.33%, 0, 0: mean error -0.4, MAPE 11.111%, worst 2002-2004
  Atlantis    coal (rows A and B, A ending early) against 9 throughout:
              +0.9, +8, -2.25: mean 2.21667, MAPE (10 + 88.889 + 25)/3 = 41.2963%,
              worst 2005-2009 (+88.889%)
  Utopia      oil (row empty before 2003) against 3.6: as the world oil
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
FIXTURE = HERE / "fixture"
TOOL = Path(sys.executable).parent / "depletion-hindcast"
PLOT = Path(sys.executable).parent / "depletion-plot"

from depletion.history import hindcast as hc  # noqa: E402

EXPECTED = [
    # mineral, country, record, mean error EJ, MAPE %, worst block, worst %
    ("Coal", "World", "World", -0.783333333, 13.5185185, "2010-2011", -25.0),
    ("Oil", "World", "World", -0.4, 11.1111111, "2002-2004", -33.3333333),
    ("Coal", "Atlantis", "Atlantis", 2.216666667, 41.2962963, "2005-2009", 88.8888889),
    ("Oil", "Utopia", "Utopia Republic", -0.4, 11.1111111, "2002-2004", -33.3333333),
]


def fixture_table():
    return hc.hindcast(FIXTURE / "run", FIXTURE / "history", FIXTURE / "names.csv")


def check_expected(table):
    assert list(table["country"]) == [e[1] for e in EXPECTED]
    for row, (mineral, country, record, error, mape, worst, worst_pc) in zip(
            table.itertuples(index=False), EXPECTED):
        assert (row.mineral, row.country, row.record) == (mineral, country, record)
        assert (row.first_year, row.last_year, row.blocks) == (2002, 2011, 3)
        assert row.mean_error_EJ == pytest.approx(error, rel=1e-5)
        assert row.mape_percent == pytest.approx(mape, rel=1e-5)
        assert row.worst_block == worst
        assert row.worst_error_percent == pytest.approx(worst_pc, rel=1e-5)


def test_errors_of_the_hand_made_fixture():
    table = fixture_table()
    check_expected(table)
    world_coal = table.iloc[0]
    # Means over the compared years: (3 x 9.9 + 85 + 13.5) / 10 against 13.5.
    assert world_coal.run_mean_EJ == pytest.approx(12.82)
    assert world_coal.record_mean_EJ == pytest.approx(13.5)


def test_blocks_leave_out_missing_records():
    blocks = hc.hindcast_blocks(FIXTURE / "run", FIXTURE / "history", FIXTURE / "names.csv")
    oil = blocks[(blocks.mineral == "Oil") & (blocks.country == "World")]
    assert list(oil["block"]) == ["2002-2004", "2005-2009", "2010-2011"]
    assert list(oil["years"]) == [3, 4, 2]  # 2007 has no record


def test_limits_of_the_compared_years():
    table = hc.hindcast(FIXTURE / "run", FIXTURE / "history", FIXTURE / "names.csv",
                        first_year=2005, last_year=2009)
    coal = table.iloc[0]
    assert (coal.first_year, coal.last_year, coal.blocks) == (2005, 2009, 1)
    assert coal.mape_percent == pytest.approx(100 / 18)


def test_a_result_object_gives_the_same_table():
    # An object laid out as the Python API's results: .minerals indexed by
    # name, .raw by series key, int year columns, NaN before a series starts.
    years = list(range(2000, 2013))
    minerals = pd.DataFrame([[7, 7, 9.9, 9.9, 9.9, 15, 16, 17, 18, 19, 6.3, 7.2, 0],
                             [0, 0, 0] + [3.6] * 9 + [0],
                             [np.nan] * 13, [np.nan] * 13],
                            index=["Coal", "Oil", "Production", "Demand"], columns=years,
                            dtype="float32")
    coal = minerals.loc["Coal"].to_numpy(dtype=float)
    raw = pd.DataFrame([[5.0] * 9 + [np.nan] * 4,
                        list(coal[:9] - 5) + list(coal[9:12]) + [np.nan],
                        [np.nan] * 3 + [3.6] * 9 + [np.nan]],
                       index=["Europe+Atlantis+A+Coal+Hard+1", "Europe+Atlantis+B+Coal+Hard+1",
                              "Europe+Utopia+U+Oil+Conventional+1"],
                       columns=years, dtype="float32")

    class Result:
        pass

    result = Result()
    result.minerals, result.raw = minerals, raw
    table = hc.hindcast(result, FIXTURE / "history", {"Utopia": "Utopia Republic"})
    check_expected(table)


def test_history_is_read_in_ej():
    records = hc.read_history(ROOT / "data" / "history")
    # 1 TWh = 0.0036 EJ: the world's coal of 2024 is 50618.328 TWh.
    assert records["World"].loc[2024, "coal"] == pytest.approx(50618.328 * 0.0036)
    assert np.isnan(records["Algeria"].loc[2020, "coal"])  # an empty cell
    assert len(records) == 27  # the world and 26 countries


def run_tool(*args):
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True,
                          text=True, env=env, timeout=120)


def copy_fixture(tmp_path):
    shutil.copytree(FIXTURE, tmp_path / "f")
    return tmp_path / "f"


def break_header(path):
    path.write_text("year,coal,gas,oil\n2002,1,1,1\n")


def append(path, text):
    with open(path, "a") as handle:
        handle.write(text)


# name: (how the copied fixture is broken, extra arguments, words of the message)
BAD_INPUT = {
    "no outputs": (lambda f: shutil.rmtree(f / "run" / "Outputs"), [], "no Outputs/"),
    "unfinished run": (lambda f: (f / "run/Outputs/manifest.json").unlink(), [],
                       "did not finish or was interrupted"),
    "no mineral table": (lambda f: (f / "run/Outputs/Minerals.csv").unlink(), [],
                         "Minerals.csv: missing"),
    "no country table": (lambda f: (f / "run/Outputs/Raw_Summary.csv").unlink(), [],
                         "neither Raw_Summary.csv nor Countries"),
    "mineral table not a table": (lambda f: (f / "run/Outputs/Minerals.csv").write_text("x\n"),
                                  [], "no header"),
    "history folder missing": (lambda f: shutil.rmtree(f / "history"), [],
                               "no history folder"),
    "history file missing": (lambda f: (f / "history/country-fossil-production.csv").unlink(),
                             [], "history file missing"),
    "history header": (lambda f: break_header(f / "history/world-fossil-production.csv"), [],
                       "the header is not"),
    "history number": (lambda f: append(f / "history/world-fossil-production.csv",
                                        "2014,lots,1,1\n"), [], "'lots' is no number"),
    "history year twice": (lambda f: append(f / "history/world-fossil-production.csv",
                                            "2013,1,1,1\n"), [], "year 2013 given twice"),
    "history short row": (lambda f: append(f / "history/country-fossil-production.csv",
                                           "Atlantis,2012,1\n"), [], "3 cells, 5 expected"),
    "name map maps nothing": (lambda f: (f / "names.csv").write_text("Erewhon,Atlantis\n"), [],
                              "maps no country of the run"),
    "name map malformed": (lambda f: (f / "names.csv").write_text("Utopia\n"), [],
                           "RUNNAME,RECORDEDNAME"),
    "name map missing": (lambda f: (f / "names.csv").unlink(), [], "name map missing"),
    "unknown option": (lambda f: None, ["--colour", "red"], "usage: depletion-hindcast"),
}


@pytest.mark.parametrize("case", sorted(BAD_INPUT))
def test_bad_input_stops_with_status_2(tmp_path, case):
    breaker, extra, words = BAD_INPUT[case]
    folder = copy_fixture(tmp_path)
    breaker(folder)
    result = run_tool(folder / "run", "--history", folder / "history", "--names",
                      folder / "names.csv", *extra)
    assert result.returncode == 2, result.stderr
    assert result.stderr.startswith("hindcast: ")
    assert words in result.stderr
    assert result.stdout == ""
    assert not (folder / "run" / "Outputs" / "Hindcast").exists()


def test_tool_on_the_fixture_writes_the_report(tmp_path):
    folder = copy_fixture(tmp_path)
    result = run_tool(folder / "run", "--history", folder / "history", "--names",
                      folder / "names.csv")
    assert result.returncode == 0, result.stderr
    assert "Utopia (Utopia Republic)" in result.stdout
    report = folder / "run" / "Outputs" / "Hindcast"
    check_expected(pd.read_csv(report / "hindcast.csv"))
    assert len(pd.read_csv(report / "blocks.csv")) == 12
    for name in ("world", "producers-Coal", "producers-Oil"):
        assert (report / f"{name}.png").stat().st_size > 0
        assert (report / f"{name}.svg").stat().st_size > 0


@pytest.mark.skipif(not os.environ.get("DEPLETION_BINARY"), reason="DEPLETION_BINARY not set")
def test_tool_on_a_run_of_the_world_example(tmp_path):
    run = tmp_path / "world"
    shutil.copytree(ROOT / "examples" / "world" / "Inputs", run / "Inputs")
    subprocess.run([os.environ["DEPLETION_BINARY"], str(run)], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1")
    subprocess.run([str(PLOT), str(run)], check=True,
                   stdout=subprocess.DEVNULL, env=env, timeout=300)
    result = run_tool(run)  # the default history and the example's name map
    assert result.returncode == 0, result.stderr
    table = pd.read_csv(run / "Outputs" / "Hindcast" / "hindcast.csv")
    world = table[table.country == "World"]
    assert list(world.mineral) == ["Coal", "Gas", "Oil"]
    assert list(world.first_year) == [1900] * 3 and list(world.last_year) == [2024] * 3
    # Every country of the example has a record, through the map or its own name.
    assert set(table.country) - {"World"} == {
        c for c in pd.read_csv(run / "Inputs" / "Field.csv")["Country"].tolist()
        + pd.read_csv(run / "Inputs" / "Mine.csv")["Country"].tolist()
        if not c.startswith("RestOf")}
    assert table.loc[table.country == "USA", "record"].iloc[0] == "United States"
    index = (run / "Outputs" / "Plots" / "index.html").read_text()
    assert index.count("../Hindcast/world.svg") == 2  # the picture and its link
    # A second report replaces its section of the index instead of adding one.
    assert run_tool(run).returncode == 0
    index = (run / "Outputs" / "Plots" / "index.html").read_text()
    assert index.count("<!-- hindcast: begin -->") == 1
    assert index.rstrip().endswith("</html>")


def test_a_result_of_the_python_api_gives_the_folder_table(tmp_path):
    try:
        import depletion
        depletion.run  # noqa: B018  (the built package, not the bare source folder)
    except (ImportError, AttributeError):
        pytest.skip("the Python package depletion is not built")
    run = tmp_path / "world"
    shutil.copytree(ROOT / "examples" / "world" / "Inputs", run / "Inputs")
    result = depletion.run(str(run))
    assert result.status == 0
    result.write(str(run))
    names = ROOT / "examples" / "world" / "history-names.csv"
    from_result = hc.hindcast(result, names=names)
    from_folder = hc.hindcast(run, names=names)
    # the files hold six digits, the result the float32 values themselves
    pd.testing.assert_frame_equal(from_result, from_folder, check_exact=False,
                                  rtol=1e-5, atol=1e-4)
