"""The tools on hostile input: a table of cases per tool.

Every case checks the documented exit status and that bad input gets one
line on standard error (naming the option, file or line), never a
traceback. The sweep runs with the real GNU parallel."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOLS = ROOT / "tools"
BIN = Path(sys.executable).parent
SMALL = ROOT / "examples" / "small"
HISTORY_FIXTURE = ROOT / "tests" / "history" / "fixture"
BINARY = os.environ.get("DEPLETION_BINARY", str(ROOT / "build" / "depletion"))
ENV = dict(os.environ, MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1")


def run(command, cwd=None, **kwargs):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, cwd=cwd,
                          env=kwargs.pop("env", ENV), timeout=300, **kwargs)


def one_line_and_2(done):
    assert done.returncode == 2, (done.stdout, done.stderr)
    assert "Traceback" not in done.stderr, done.stderr
    assert len(done.stderr.strip().splitlines()) == 1, done.stderr


def small_ensemble(folder, table):
    folder.mkdir(parents=True)
    shutil.copytree(SMALL / "Inputs", folder / "Inputs")
    (folder / "Uncertainty.csv").write_text("factor,target,how,distribution,a,b,c\n" + table)
    return folder


# depletion-ensemble: arguments (ENS is the ensemble folder) -> words of the line.
ENSEMBLE_CASES = {
    "seed of 2^64": (["run", "ENS", "--samples", "2", "--seed", str(2**64)], "--seed"),
    "negative seed": (["run", "ENS", "--samples", "2", "--seed", "-1"], "--seed"),
    "threads 10^11": (["run", "ENS", "--samples", "2", "--threads", str(10**11)],
                      "--threads 100000000000: give 0 (one per core) to 1024 threads"),
    "lognormal mu of 800": (["run", "ENS", "--samples", "2"], "line 3, cells a,b: lognormal"),
    "folder after --": (["run", "--", "-dash"], "-dash/Inputs: no Inputs/ folder"),
    "samples not a number": (["run", "ENS", "--samples", "x"], "argument --samples: invalid int"),
    "unknown option": (["run", "ENS", "--colour", "red"], "unrecognized arguments: --colour"),
}


# A bad option of each of the other tools: one line naming it.
OPTION_CASES = {
    "depletion-hindcast": (["RUN", "--from", "x"], "argument --from: invalid int value"),
    "depletion-plot": (["RUN", "extra"], "usage: depletion-plot RUNFOLDER"),
    "depletion-example": (["nope", "DEST"], "no bundled example 'nope'"),
}


@pytest.mark.parametrize("tool", sorted(OPTION_CASES))
def test_bad_options_get_one_line(tmp_path, tool):
    args, words = OPTION_CASES[tool]
    args = [{"RUN": tmp_path, "DEST": tmp_path / "d"}.get(a, a) for a in args]
    done = run([BIN / tool] + args, cwd=tmp_path)
    one_line_and_2(done)
    assert words in done.stderr


@pytest.mark.parametrize("case", sorted(ENSEMBLE_CASES))
def test_ensemble_bad_input(tmp_path, case):
    args, words = ENSEMBLE_CASES[case]
    small_ensemble(tmp_path / "ens", "g,kDD,set,uniform,0.02,0.04,\n"
                   + ("m,initdemand,set,lognormal,800,1,\n" if "mu" in case else ""))
    done = run([BIN / "depletion-ensemble"] + [tmp_path / "ens" if a == "ENS" else a for a in args],
               cwd=tmp_path)
    one_line_and_2(done)
    assert words in done.stderr, done.stderr


def test_slurm_script_refuses_a_newline_in_the_ensemble_path(tmp_path):
    from depletion.ensemble import slurm
    from depletion.ensemble.runner import EnsembleError

    folder = tmp_path / "a\nb"
    folder.mkdir()
    with pytest.raises(EnsembleError, match="control character"):
        slurm.write_script(folder, 1)
    assert not (folder / "Results").exists()


@pytest.mark.skipif(shutil.which("parallel") is None, reason="GNU parallel is not installed")
def test_sweep_runs_no_command_hidden_in_the_folder_name(tmp_path):
    shutil.copytree(SMALL, tmp_path / "base")
    (tmp_path / "var.csv").write_text("scenario,kDD\na,0.03\n")
    out = "q$(touch X)"
    env = dict(ENV, DEPLETION_PYTHON=sys.executable)
    done = run([TOOLS / "sweep", "all", "--binary", BINARY, "base", "var.csv", out], cwd=tmp_path,
               env=env)
    assert done.returncode == 0, done.stderr
    assert not (tmp_path / "X").exists(), "a command in the folder name ran"
    assert (tmp_path / out / "collected.csv").exists()
    # The Slurm path goes into a job script: a newline in it is refused first.
    bad = tmp_path / "n\nl"
    shutil.copytree(tmp_path / out, bad)
    done = run([TOOLS / "sweep", "slurm", "--binary", BINARY, bad], cwd=tmp_path, env=env)
    one_line_and_2(done)
    assert "control character" in done.stderr


def report_folder(tmp_path):
    folder = tmp_path / "f"
    shutil.copytree(HISTORY_FIXTURE, folder)
    return folder


# depletion-hindcast --from/--to with nothing to compare: refused, nothing written.
HINDCAST_CASES = {
    "from 2100": ["--from", "2100"],
    "from 2050 (past the run)": ["--from", "2050"],
    "from after to": ["--from", "2005", "--to", "2004"],
}


@pytest.mark.parametrize("case", sorted(HINDCAST_CASES))
def test_hindcast_with_nothing_to_compare_writes_nothing(tmp_path, case):
    folder = report_folder(tmp_path)
    common = [folder / "run", "--history", folder / "history", "--names", folder / "names.csv"]
    first = run([BIN / "depletion-hindcast"] + common)
    assert first.returncode == 0, first.stderr
    report = folder / "run" / "Outputs" / "Hindcast"
    before = {p.name: p.read_bytes() for p in report.iterdir()}
    done = run([BIN / "depletion-hindcast"] + common + HINDCAST_CASES[case])
    one_line_and_2(done)
    assert "nothing written" in done.stderr
    assert {p.name: p.read_bytes() for p in report.iterdir()} == before


def test_hindcast_and_calibrate_default_to_the_same_years():
    from depletion.cli import hindcast as tool
    from depletion.history import hindcast
    from depletion.history import rejection as calibrate

    assert tool.parse(["run"]).first == hindcast.DEFAULT_FIRST_YEAR == calibrate.DEFAULT_FIRST_YEAR


def test_calibrate_leaves_out_a_mineral_whose_record_is_all_zero():
    from depletion.history import rejection as calibrate

    years = np.arange(1950, 1960)
    data = {"years": years, "rate": {"Mineral|Coal": np.full((2, 10), 10.0),
                                     "Mineral|Gas": np.full((2, 10), 3.0)}}
    record = pd.DataFrame({"coal": np.full(10, 8.0), "gas": np.zeros(10), "oil": np.zeros(10)},
                          index=years)
    mape, spans = calibrate.distances(data, {"World": record}, 1950, None)
    assert list(mape) == ["Coal"]
    assert mape["Coal"] == pytest.approx([25.0, 25.0])  # (10 - 8) / 8


@pytest.mark.parametrize("tool", ["depletion-plot", "depletion-hindcast", "depletion-ensemble"])
def test_a_closed_console_pipe_is_no_traceback(tool):
    read, write = os.pipe()
    os.close(read)  # the reader is gone before the tool writes
    try:
        done = subprocess.run([str(BIN / tool), "--help"], stdout=write, stderr=subprocess.PIPE,
                              text=True, env=ENV, timeout=120)
    finally:
        os.close(write)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""


def test_an_ensemble_run_into_a_closed_pipe_finishes(tmp_path):
    ensemble = small_ensemble(tmp_path / "ens", "g,kDD,set,uniform,0.02,0.04,\n")
    read, write = os.pipe()
    os.close(read)
    try:
        done = subprocess.run([str(BIN / "depletion-ensemble"), "run", str(ensemble), "--samples",
                               "4"], stdout=write, stderr=write, env=ENV, timeout=300)
    finally:
        os.close(write)
    assert done.returncode == 0
    samples = pd.read_csv(ensemble / "Results" / "samples.csv")
    assert list(samples["status"]) == [0] * 4


def test_every_tool_help_only_prints_help(tmp_path):
    # A stand-in apt-get on PATH records any call: --help must not install.
    fake = tmp_path / "bin"
    fake.mkdir()
    for name in ("apt-get", "pip"):
        (fake / name).write_text("#!/bin/sh\ntouch %s/called-%s\n" % (tmp_path, name))
        (fake / name).chmod(0o755)
    env = dict(ENV, PATH="%s:%s" % (fake, os.environ["PATH"]))
    before = sorted(os.listdir(ROOT))
    for script in sorted(TOOLS.iterdir()):
        done = run([script, "--help"], cwd=tmp_path, env=env)
        assert done.returncode == 0, (script.name, done.stderr)
        assert done.stdout.strip(), script.name
    assert not list(tmp_path.glob("called-*"))
    assert sorted(os.listdir(ROOT)) == before


def test_sensitivity_charts_of_many_factors_stay_readable_and_bounded(tmp_path):
    """600 factors, some named with '$' (mathematical text to matplotlib): each
    chart draws the largest few as plain text, at a bounded size."""
    from depletion.plot import sensitivity as charts

    k = 600
    factors = ["factor $%d$" % i for i in range(k)]
    draw = np.random.default_rng(1)
    st = draw.uniform(0, 1, k)
    sobol = [("peak", st / 2, st / 2 - 0.01, st / 2 + 0.01, st, st - 0.01, st + 0.01,
              np.array([""] * k, dtype=object))]
    morris = [("peak", st, st - 0.1, st + 0.1, st / 2)]
    years = np.arange(2000, 2010)
    lines = [("World", "ST", np.tile(st[:, None], (1, 10)), np.zeros((k, 10)), np.ones((k, 10)))]
    for name, figure in (("bars", charts.sobol_bars("Sobol", sobol, factors)),
                         ("morris", charts.morris_scatter("Morris", morris, factors)),
                         ("lines", charts.index_lines("Years", years, lines, factors))):
        width, height = figure.get_size_inches() * 90
        assert width < 4000 and height < 4000, (name, width, height)
        figure.savefig(tmp_path / (name + ".png"), dpi=90)  # no mathtext error
        assert "largest index" in figure.texts[0].get_text() if figure.texts else True
