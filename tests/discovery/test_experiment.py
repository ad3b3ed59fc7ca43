"""Policies run on the same worlds, scenario discovery and robustness on an
ensemble of the world example: the store's layout, each policy row being the
run of its world with the policy's levers (checked against depletion.run on
the edited inputs and on the materialized folder), the Python API and the
command line writing identical tables, the index sections surviving a
redraw, and every kind of bad input answered with one line and exit status 2."""

import filecmp
import shutil
import subprocess
import sys
from pathlib import Path

import netCDF4
import numpy as np
import pandas as pd
import pytest

import depletion
from depletion import discovery
from depletion.ensemble import Ensemble

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(sys.executable).parent / "depletion-ensemble"
WORLDS = 40
FACTORS = """factor,target,how,distribution,a,b,c
demand growth,kDD,set,uniform,0.02,0.04,
demand ceiling,demandupper,scale,triangular,0.8,1.0,1.25
oil URR,Field.csv:resourceURR[Mineral=Oil],scale,triangular,0.7,1.0,1.4
"""
POLICIES = """policy,target,how,value
current,,,
demand cap,maxdemand,set,0.9
recycling,recyclehigh,set,0.15
recycling,Field.csv:capacity[Country=SaudiArabia],set,30
"""
GOAL = "World.shortfall_year is None or World.shortfall_year >= 2045"
CONDITION = "World.shortfall_year < 2040"


def tool(*args):
    return subprocess.run([str(TOOL)] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=300)


def make(folder, factors=FACTORS, policies=POLICIES):
    folder = Path(folder)
    folder.mkdir(parents=True)
    shutil.copytree(ROOT / "examples" / "world" / "Inputs", folder / "Inputs")
    (folder / "Uncertainty.csv").write_text(factors)
    if policies is not None:
        (folder / "Policies.csv").write_text(policies)
    return folder


@pytest.fixture(scope="module")
def experiment(tmp_path_factory):
    """The same experiment twice: from the command line and from Python."""
    top = tmp_path_factory.mktemp("policies")
    cli = make(top / "cli" / "world")
    done = tool("run", cli, "--samples", WORLDS, "--seed", 3, "--threads", 4,
                "--policies", cli / "Policies.csv")
    assert done.returncode == 0, done.stderr
    assert "%d samples (%d worlds x 3 policies, lhs, seed 3)" % (3 * WORLDS, WORLDS) in done.stdout
    py = make(top / "py" / "world")
    ens = Ensemble(py)
    ens.run(samples=WORLDS, seed=3, threads=4, charts=True, policies=py / "Policies.csv")
    return cli, ens


def test_store_holds_every_policy_on_the_same_worlds(experiment):
    cli, ens = experiment
    samples = ens.samples()
    assert list(samples.columns[:5]) == ["demand growth", "demand ceiling", "oil URR", "policy",
                                         "scenario"]
    assert list(pd.unique(samples["policy"])) == ["current", "demand cap", "recycling"]
    assert samples.index.tolist() == list(range(3 * WORLDS))
    for p in range(3):
        rows = samples.iloc[p * WORLDS:(p + 1) * WORLDS]
        assert rows["scenario"].tolist() == list(range(WORLDS))
        assert np.array_equal(rows.iloc[:, :3].to_numpy(), samples.iloc[:WORLDS, :3].to_numpy())
    assert (samples["status"] == 0).all()
    assert (ens.results / "policies.csv").read_text() == (
        "policy,target,how,value\ncurrent,,,\ndemand cap,maxdemand,set,0.9\n"
        "recycling,recyclehigh,set,0.15\n"
        "recycling,Field.csv:capacity[Country=SaudiArabia],set,30.0\n")
    with netCDF4.Dataset(ens.results / "ensemble.nc") as ds:
        assert [str(s) for s in ds["design_policy"][:WORLDS + 1]][-2:] == ["current",
                                                                            "demand cap"]
    # the same samples from the command line and from Python
    for name in ("samples.csv", "metrics.csv", "percentiles.csv", "policies.csv"):
        assert filecmp.cmp(cli / "Results" / name, ens.results / name, shallow=False), name


@pytest.mark.parametrize("row", [5, WORLDS + 5, 2 * WORLDS + 5])
def test_a_policy_row_is_its_world_with_the_levers(experiment, row, tmp_path):
    _, ens = experiment
    samples = ens.samples()
    world = samples.loc[row]
    edits = {"kDD": world["demand growth"], "demandupper": ("scale", world["demand ceiling"]),
             "Field.csv:resourceURR[Mineral=Oil]": ("scale", world["oil URR"])}
    edits.update({"current": {}, "demand cap": {"maxdemand": 0.9},
                  "recycling": {"recyclehigh": 0.15,
                                "Field.csv:capacity[Country=SaudiArabia]": 30.0}}[world["policy"]])
    direct = depletion.run(ens.inputs.edit(edits))
    materialized = depletion.run(str(ens.materialize(row, tmp_path / "row")))
    with netCDF4.Dataset(ens.results / "ensemble.nc") as ds:
        ds.set_auto_mask(False)
        years = ds["year"][:].astype(int)
        series = [str(s) for s in ds["series"][:]]
        rate = ds["rate"][row, series.index("World|Production"), :]
    for result in (direct, materialized):
        frame = result.minerals
        columns = np.asarray(frame.columns, dtype=int)
        expected = frame.loc["Production"].to_numpy(dtype=np.float32)
        assert np.array_equal(rate[columns - years[0]].view(np.uint32), expected.view(np.uint32))


def test_python_and_command_line_write_the_same_tables(experiment):
    cli, ens = experiment
    assert tool("discover", cli, "--condition", CONDITION, "--policy", "current",
                "--min-density", 0.85, "--resamples", 5).returncode == 0
    found = ens.discover(CONDITION, policy="current", min_density=0.85, resamples=5, write=True)
    assert tool("robustness", cli, "--goal", GOAL, "--objective",
                "World.cumulative_2100:max").returncode == 0
    compared = ens.robustness(GOAL, {"World.cumulative_2100": "max"}, write=True)
    names = ["discovery/%s" % n for n in ("trajectory.csv", "box.csv", "stability.csv",
                                          "feature_scores.csv", "tree_leaves.csv",
                                          "summary.txt")] + ["robustness.csv",
                                                             "robustness_spread.csv"]
    for name in names:
        assert filecmp.cmp(cli / "Results" / name, ens.results / name, shallow=False), name
    # the tables say what the objects hold
    box = pd.read_csv(ens.results / "discovery" / "box.csv").set_index("factor")
    assert list(box.index[box["restricted"]]) == list(found.limits.index)
    assert found.y.sum() == (ens.metrics().loc[:WORLDS - 1, ("World", "shortfall_year")]
                             < 2040).sum()
    table = pd.read_csv(ens.results / "robustness.csv").set_index("policy")
    assert list(table.index) == compared.ranking
    met = compared.table["World.shortfall_year"].isna() | (compared.table[
        "World.shortfall_year"] >= 2045)
    assert np.allclose(table["satisficing"], met.groupby(level="policy").mean()[table.index])
    # a function condition gives the same box as its expression
    again = discovery.discover(ens.folder, lambda row: row["World.shortfall_year"] < 2040,
                               policy="current", min_density=0.85, resamples=0)
    assert again.limits[["min", "max"]].equals(found.limits[["min", "max"]])


def test_sections_of_index_survive_a_redraw(experiment):
    cli, _ = experiment
    assert tool("discover", cli, "--condition", CONDITION, "--resamples", 0).returncode == 0
    assert tool("robustness", cli, "--goal", GOAL).returncode == 0
    index = cli / "Results" / "Plots" / "index.html"
    for _ in range(2):
        text = index.read_text()
        for mark in ("discovery", "robustness"):
            assert text.count("<!-- %s -->" % mark) == 1 and text.count("<!-- /%s -->" % mark) == 1
        for chart in ("discovery/tradeoff.png", "discovery/box.png", "discovery/pairs.png",
                      "discovery/tree.png", "discovery/feature_scores.png",
                      "robustness/policies.png"):
            assert chart in text and (index.parent / chart).is_file()
        # pooled over the policies, the policy is one more factor
        box = pd.read_csv(cli / "Results" / "discovery" / "box.csv")
        assert box["factor"].tolist()[-1] == "policy"
        assert tool("plot", cli).returncode == 0


BAD = [
    # (what the ensemble holds, command, words of the one-line message)
    ("run", ["discover", "--condition", "World.shortfall_year < 1900"],
     "holds in none of the %d samples" % (3 * WORLDS)),
    ("run", ["discover", "--condition", "World.peak_year > 1000"], "holds in all of the"),
    ("run", ["discover", "--condition", "2020 < 2030"], "names no outcome"),
    ("run", ["discover", "--condition", "Gold.peak_year < 2030"], "names no outcome 'Gold"),
    ("run", ["discover", "--condition", "open('x') < 1"], "is not allowed"),
    ("run", ["discover", "--condition", CONDITION, "--policy", "none such"], "no policy"),
    ("run", ["discover", "--condition", CONDITION, "--min-density", 1.5], "no box on the peeling"),
    ("run", ["robustness"], "a goal, objectives or both"),
    ("run", ["robustness", "--objective", "World.cumulative_2100"], "OUTCOME:min"),
    ("run", ["robustness", "--objective", "Gold.peak_year:max"], "names no outcome"),
    ("plain", ["robustness", "--goal", GOAL], "run without policies"),
    ("plain", ["discover", "--condition", CONDITION, "--policy", "current"], "without policies"),
    ("empty", ["robustness", "--goal", GOAL], "missing (run the ensemble first)"),
]


@pytest.fixture(scope="module")
def plain(tmp_path_factory):
    folder = make(tmp_path_factory.mktemp("plain") / "e", policies=None)
    assert tool("run", folder, "--samples", 12, "--threads", 2).returncode == 0
    return folder


@pytest.mark.parametrize("holds,command,message", BAD)
def test_bad_questions(experiment, plain, tmp_path, holds, command, message):
    folder = {"run": experiment[0], "plain": plain,
              "empty": make(tmp_path / "empty", policies=None)}[holds]
    done = tool(command[0], folder, *command[1:])
    assert done.returncode == 2, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0], done.stderr
    assert "Traceback" not in done.stderr


BAD_POLICIES = [
    ("policy,target,how,value\n", "no policy (a lever needs policies"),
    ("policy,target,value\ncap,maxdemand,0.9\n", "the header must be policy,target,how,value"),
    ("policy,target,how,value\n,maxdemand,set,0.9\n", "a lever without a policy"),
    ("policy,target,how,value\ncap,maxdemnd,set,0.9\n", "unknown parameter 'maxdemnd'"),
    ("policy,target,how,value\ncap,Field.csv:capacity[Country=Atlantis],set,5\n",
     "matches no row"),
    ("policy,target,how,value\ncap,Field.csv:kapacity,set,5\n", "line 2, cell target"),
    ("policy,target,how,value\ncap,maxdemand,double,0.9\n", "'double' is not one of"),
    ("policy,target,how,value\ncap,maxdemand,set,lots\n", "'lots' is not a number"),
    ("policy,target,how,value\ncap,kDD,set,0.02\n", "the uncertain factor 'demand growth'"),
    ("policy,target,how,value\ncap,maxdemand,set,0.9\ncap,maxdemand,scale,0.9\n",
     "changes these cells twice"),
]


@pytest.mark.parametrize("table,message", BAD_POLICIES)
def test_bad_policies(tmp_path, table, message):
    folder = make(tmp_path / "e", policies=table)
    done = tool("run", folder, "--samples", 4, "--policies", folder / "Policies.csv")
    assert done.returncode == 2
    assert message in done.stderr and "Traceback" not in done.stderr, done.stderr
    assert all(line.startswith("ensemble: ") for line in done.stderr.splitlines())
    assert not (folder / "Results").exists()


@pytest.mark.parametrize("policies,message", [
    ({}, "no policy"),
    ({"cap": {"maxdemnd": 0.9}}, "unknown parameter 'maxdemnd'"),
    ({"cap": [0.9]}, "the levers are a mapping"),
    (["cap"], "the path of a Policies.csv or a mapping"),
])
def test_bad_policies_from_python(tmp_path, policies, message):
    ens = Ensemble(make(tmp_path / "e", policies=None))
    with pytest.raises(Exception) as caught:
        ens.run(samples=4, policies=policies)
    assert type(caught.value).__name__ == "EnsembleError" and message in str(caught.value)


def test_sensitivity_designs_take_no_policies(tmp_path):
    folder = make(tmp_path / "e")
    done = tool("run", folder, "--design", "saltelli", "--samples", 4, "--policies",
                folder / "Policies.csv")
    assert done.returncode == 2 and "made for sensitivity analysis" in done.stderr


def test_tasks_and_merge_run_the_same_experiment(experiment, tmp_path):
    """The Slurm path: a plan drawn with policies, run by `task` (as a job
    array's task does) and joined by `merge`, gives the local run's files."""
    from depletion.ensemble import policies as levers
    from depletion.ensemble import runner

    cli, _ = experiment
    folder = make(tmp_path / "world")
    ens = Ensemble(folder)
    chosen = levers.read(folder / "Policies.csv", ens.inputs, ens.factors, depletion)
    plan, values, meta = runner.make_plan(folder, ens.inputs, ens.factors, "lhs", WORLDS, 3,
                                          runner.DEFAULT_BLOCK, policies=chosen)
    runner.prepare(folder, plan, values, meta)
    assert tool("task", folder, "--task", 0, "--tasks", 1, "--threads", 4).returncode == 0
    assert tool("merge", folder).returncode == 0
    for name in ("samples.csv", "metrics.csv", "percentiles.csv", "policies.csv"):
        assert filecmp.cmp(cli / "Results" / name, folder / "Results" / name, shallow=False), name


def test_charts_come_back_as_figures(experiment):
    _, ens = experiment
    found = ens.discover(CONDITION, policy="current", min_density=0.85, resamples=0)
    figures = found.figures()
    assert list(figures) == ["tradeoff.png", "box.png", "pairs.png", "tree.png",
                             "feature_scores.png"]
    assert all(type(f).__name__ == "Figure" and caption for f, caption in figures.values())
    assert type(ens.robustness(GOAL).figure()).__name__ == "Figure"


def test_failed_runs_are_left_out(tmp_path):
    """A Saudi capacity scaled to 0.0001 stops the run (as in the ensemble
    tests): those worlds count in no discovery and in no comparison."""
    folder = make(tmp_path / "world", factors=(
        "factor,target,how,distribution,a,b,c\n"
        "Saudi capacity,Field.csv:capacity[Country=SaudiArabia],scale,choice,1;0.0001,,\n"
        "demand growth,kDD,set,uniform,0.02,0.04,\n"), policies=(
        "policy,target,how,value\ncurrent,,,\ndemand cap,maxdemand,set,0.9\n"))
    done = tool("run", folder, "--samples", 8, "--seed", 2, "--threads", 4,
                "--policies", folder / "Policies.csv")
    assert done.returncode == 1 and "8 of 16 samples failed" in done.stderr
    samples = Ensemble(folder).samples()
    bad = set(samples.loc[samples["status"] != 0, "scenario"])
    assert len(bad) == 4
    found = discovery.discover(folder, "World.shortfall_year < 2040 or World.peak_year < 2000",
                               resamples=0, mass_min=0.2, min_density=0.5)
    assert len(found.y) == 8 and found.failed == 8
    assert "(8 samples failed and are left out)" in found.summary()
    compared = discovery.compare(folder, GOAL)
    assert compared.dropped == sorted(bad)
    assert set(compared.table.index.get_level_values("scenario")) == set(range(8)) - bad
    assert "4 worlds left out (a policy's run failed there)" in compared.summary()
