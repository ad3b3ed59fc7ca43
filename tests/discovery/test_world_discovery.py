"""The world example's scenario discovery and policy comparison of
docs/ensembles.md ("Which worlds lead where"): the documented commands run
on a copy of examples/ensemble and give the documented numbers, and the
Python API gives the same on the same store.

The numbers were read off the first run and checked by hand against the
tables: the box's coverage and density are its k/n counts over the 376 of
500 worlds (376 of 406: every world with the demand growth at least 0.02378,
counted from samples.csv and metrics.csv), the satisficing shares the counts
of worlds whose shortfall year is missing or at least 2050, per policy (124,
124, 181 and 190 of 500)."""

import shutil
import subprocess
import sys
from pathlib import Path

import pandas as pd
import pytest

from depletion import discovery

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(sys.executable).parent / "depletion-ensemble"
CONDITION = "World.shortfall_year < 2040"
GOAL = "World.shortfall_year is None or World.shortfall_year >= 2050"


def tool(*args):
    done = subprocess.run([str(TOOL)] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    folder = tmp_path_factory.mktemp("docs") / "ensemble"
    shutil.copytree(ROOT / "examples" / "ensemble", folder, symlinks=False)
    shutil.rmtree(folder / "Results", ignore_errors=True)
    out = tool("run", folder, "--samples", 500, "--policies", folder / "Policies.csv")
    assert out.startswith("2000 samples (500 worlds x 4 policies, lhs, seed 1) in ")
    return folder


def test_discovery_question(world):
    out = tool("discover", world, "--condition", CONDITION, "--policy", "current",
               "--min-density", 0.9)
    assert out.splitlines()[0] == (
        "World.shortfall_year < 2040: true in 376 of 500 samples of policy current. Box 4 "
        "(the largest coverage at density >= 0.9): coverage 1.000, density 0.926, mass 0.812, "
        "1 factors restricted (demand growth).")
    box = pd.read_csv(world / "Results" / "discovery" / "box.csv").set_index("factor")
    chosen = box[box["restricted"]]
    assert list(chosen.index) == ["demand growth"]
    assert chosen.loc["demand growth", "min"] == pytest.approx(0.02378, abs=5e-6)
    assert chosen.loc["demand growth", "qp_min"] < 1e-19
    summary = (world / "Results" / "discovery" / "summary.txt").read_text()
    assert "overlap by 0.98 (Jaccard) and 100% of the resampled boxes" in summary
    stability = pd.read_csv(world / "Results" / "discovery" / "stability.csv").set_index("factor")
    assert stability.loc["demand growth", "restricted"] == 1
    assert stability.loc[["demand ceiling", "oil URR", "Saudi capacity", "Asian coal URR",
                          "gas well decline"], "restricted"].max() == 0
    leaves = pd.read_csv(world / "Results" / "discovery" / "tree_leaves.csv")
    assert leaves.loc[0, "rule"] == ("demand growth > 0.02493 and demand growth > 0.02553 and "
                                     "demand growth > 0.02588")
    assert (leaves.loc[0, "n"], leaves.loc[0, "k"]) == (353, 353)
    scores = pd.read_csv(world / "Results" / "discovery" / "feature_scores.csv")
    assert scores["factor"].tolist()[0] == "demand growth"
    assert round(scores["score"].tolist()[0], 2) == 0.85
    assert scores["score"].iloc[1:].max() < 0.05   # the other five: as much as noise
    # the Python API on the same store
    d = discovery.discover(world, CONDITION, policy="current", min_density=0.9)
    assert d.box == 4 and d.limits.index.tolist() == list(chosen.index)


def test_policy_comparison(world):
    out = tool("robustness", world, "--goal", GOAL, "--objective", "World.cumulative_2100:max")
    assert "Most robust first: cap and recycling, recycling, current, demand cap." in out
    table = pd.read_csv(world / "Results" / "robustness.csv").set_index("policy")
    assert table.index.tolist() == ["cap and recycling", "recycling", "current", "demand cap"]
    assert table["satisficing"].tolist() == [0.38, 0.362, 0.248, 0.248]
    assert table["World.cumulative_2100 max regret"].round(0).tolist() == [2421, 1150, 21, 637]
    assert table["World.cumulative_2100 mean regret"].round(2).tolist() == [494.81, 416.86, 0.05,
                                                                             18.28]
    spread = pd.read_csv(world / "Results" / "robustness_spread.csv")
    year = spread[spread["outcome"] == "World.shortfall_year"].set_index("policy")
    assert year["p50"].tolist() == [2026, 2026, 2026, 2026]
    assert year["p95"].tolist() == [2109, 2109, 2112, 2112]
    c = discovery.compare(world, GOAL, {"World.cumulative_2100": "max"})
    assert c.ranking == table.index.tolist()
    best = (c.robustness.regret["World.cumulative_2100"] == 0).mean()
    assert best["current"] == pytest.approx(0.996)


def test_the_store_by_policy(world):
    """The docs' reshaping of ensemble.nc into (policy, scenario)."""
    from depletion import Ensemble

    by = (Ensemble(world).dataset().set_index(sample=["design_policy", "design_scenario"])
          .unstack("sample").rename(design_policy="policy", design_scenario="scenario"))
    medians = by.metric_value.sel(metric_series="World", metric="shortfall_year") \
        .median("scenario")
    assert dict(zip(medians.policy.values.tolist(), medians.values.tolist())) == {
        "cap and recycling": 2026, "current": 2026, "demand cap": 2026, "recycling": 2026}
