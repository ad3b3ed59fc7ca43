"""Tests of depletion.history.priors, depletion.history.calibration and depletion-calibrate.

The priors are checked against figures worked out here from the files
themselves (the recorded TWh summed with the csv module, the bp reserve of
reserves.csv), not with the code under test. The calibration runs on the
small example (examples/small: three fields, two mines), with records made
from a run of it: up to the training year the record is the run's own
production, after it 1.25 times the run's, so that the held-out error of
the starting set is -20% on every later block and year (run / record - 1 =
1 / 1.25 - 1), whatever the model computes.
"""

import csv
import math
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
import depletion  # noqa: E402,F401
from depletion.cli import calibrate as calibration_cli  # noqa: E402
from depletion.history import calibration as cal  # noqa: E402
from depletion.history.priors import build_priors, floor_violations  # noqa: E402

HISTORY = ROOT / "data" / "history"
START = ROOT / "examples" / "world" / "calibration" / "start"
SMALL = ROOT / "examples" / "small"
TWH = 0.0036


def recorded_total(country, column):
    """The recorded cumulative production (EJ), summed here from the file."""
    total = 0.0
    with open(HISTORY / "country-fossil-production.csv", newline="") as handle:
        for row in csv.DictReader(handle):
            if row["country"] == country and row[f"{column}_TWh"].strip():
                total += float(row[f"{column}_TWh"]) * TWH
    return total


@pytest.fixture(scope="module")
def world_priors():
    return build_priors(depletion.read_inputs(START)).set_index("key")


# ---------------------------------------------------------------- priors

def test_a_country_with_one_reserve_figure_follows_the_reserve_rule(world_priors):
    # Kuwait oil: recorded since 1900 (no earlier estimate), one reserve
    # figure, bp 101.5 Gb = 619.1 EJ.
    prior = world_priors.loc["MiddleEast+Kuwait+Burgan+Oil+Conventional+1"]
    produced = recorded_total("Kuwait", "oil")
    assert prior["floor"] == pytest.approx(produced, rel=1e-9)
    assert prior["low"] == pytest.approx(produced + 0.5 * 619.1, rel=1e-9)
    assert prior["central"] == pytest.approx(produced + 619.1, rel=1e-9)
    assert prior["high"] == pytest.approx(produced + 2 * 619.1, rel=1e-9)
    assert not prior["rule"]


def test_coal_takes_a_quarter_of_its_reserves_as_the_low_end(world_priors):
    # South African coal: one row, recorded from 1900, the row starts in 1890:
    # ten years before the record, a ramp to the 1900 rate (an estimate that
    # counts half of itself either way). bp 9893 Mt = 247.3 EJ.
    prior = world_priors.loc["Africa+SouthAfrica+Mpumalanga+Coal+Hard+1"]
    produced = recorded_total("South Africa", "coal")
    with open(HISTORY / "country-fossil-production.csv", newline="") as handle:
        first = [float(r["coal_TWh"]) * TWH for r in csv.DictReader(handle)
                 if r["country"] == "South Africa" and r["coal_TWh"].strip()
                 and float(r["coal_TWh"]) > 0][0]
    early = first * (1900 - 1890) / 2
    assert prior["floor"] == pytest.approx(produced, rel=1e-9)
    assert prior["low"] == pytest.approx(produced + 0.5 * early + 0.25 * 247.3, rel=1e-9)
    assert prior["central"] == pytest.approx(produced + early + 247.3, rel=1e-9)


def test_rows_with_figures_of_their_own_and_rows_without_a_figure(world_priors):
    sands = world_priors.loc["NorthAmerica+Canada+Athabasca+Oil+OilSands+1"]
    assert (sands["low"], sands["central"], sands["high"]) == pytest.approx(
        (75 + 503.25, 75 + 1006.5, 75 + 1006.5 + 1921.5))
    orinoco = world_priors.loc["SouthAmerica+Venezuela+Orinoco+Oil+ExtraHeavy+1"]
    assert (orinoco["low"], orinoco["central"], orinoco["high"]) == pytest.approx(
        (1159.0, 2318.0, 3129.3))
    # Venezuela's reserves count the Orinoco: its conventional row has no
    # figure and follows the stated rule around the starting URR (444 EJ).
    maracaibo = world_priors.loc["SouthAmerica+Venezuela+Maracaibo+Oil+Conventional+1"]
    floor = recorded_total("Venezuela", "oil")
    assert maracaibo["rule"] and "no figure" in maracaibo["reason"]
    assert maracaibo["floor"] == pytest.approx(floor, rel=1e-9)
    assert maracaibo["low"] == pytest.approx(floor + 0.5 * (444 - floor), rel=1e-9)
    assert maracaibo["high"] == pytest.approx(floor + 2 * (444 - floor), rel=1e-9)


def test_every_prior_lies_above_its_floor(world_priors):
    assert (world_priors["low"] >= world_priors["floor"] - 1e-9).all()
    assert (world_priors["low"] < world_priors["central"]).all()
    assert (world_priors["central"] < world_priors["high"]).all()
    assert world_priors["reason"].str.len().min() > 20


def test_floor_violations_name_the_groups_below_their_record(tmp_path):
    folder = tmp_path / "run"
    folder.mkdir()
    (folder / "Inputs").symlink_to(START / "Inputs")
    found = floor_violations(folder).set_index(["country", "mineral"])
    ratio = 103 / recorded_total("United Kingdom", "oil")
    assert found.loc[("UK", "Oil"), "ratio"] == pytest.approx(ratio, rel=1e-9)
    assert ("Saudi Arabia", "Oil") not in found.index
    inputs = depletion.read_inputs(START)
    inputs.fields.loc[inputs.fields["Country"] == "UK", "resourceURR"] = 500
    assert ("UK", "Oil") not in floor_violations(inputs).set_index(
        ["country", "mineral"]).index


# ---------------------------------------------------------------- small fixture

def write_history(folder, result, origin, factor=1.25):
    """Records of the small example made from a run: the run's own
    production up to origin, factor times it after."""
    folder.mkdir(parents=True, exist_ok=True)
    years = [int(y) for y in result.years[:-1]]
    names, minerals = result.arrays("minerals")
    rows = {n: minerals[i] for i, n in enumerate(names)}

    def value(series, i, year):
        v = float(np.nan_to_num(series[i])) * (factor if year > origin else 1.0)
        return repr(v / TWH)

    with open(folder / "world-fossil-production.csv", "w") as handle:
        handle.write("year,coal_TWh,gas_TWh,oil_TWh\n")
        for i, y in enumerate(years):
            if 1900 <= y <= 2024:
                handle.write(f"{y},{value(rows['Coal'], i, y)},{value(rows['Gas'], i, y)},"
                             f"{value(rows['Oil'], i, y)}\n")
    keys, raw = result.arrays("raw")
    by = {}
    for k, key in enumerate(keys):
        p = key.split("+")
        if len(p) == 6:
            by.setdefault(p[1], {})[p[3]] = np.nan_to_num(raw[k])
    with open(folder / "country-fossil-production.csv", "w") as handle:
        handle.write("country,year,coal_TWh,gas_TWh,oil_TWh\n")
        for country, minerals_of in sorted(by.items()):
            for i, y in enumerate(years):
                if 1900 <= y <= 2020:
                    cells = [value(minerals_of[m], i, y) if m in minerals_of else ""
                             for m in ("Coal", "Gas", "Oil")]
                    handle.write(f"{country},{y},{','.join(cells)}\n")


SETTINGS = """
start = "{start}"
history = "{history}"
resources = "{resources}"
names = "no-names.csv"
seed = 3
budget = {budget}
population = 12
threads = 2
train_to = 2020
keep_max = 20

[[free]]
table = "Field.csv"
column = "wellsscale"
how = "factor"
bounds = [0.5, 2.0]
digits = 3

[[free]]
table = "Mine.csv"
column = "resourceURR"
how = "prior"
digits = 4

[[free]]
parameter = "demandrate"
how = "set"
bounds = [0.03, 0.06]
decimals = 4
"""


@pytest.fixture(scope="module")
def small(tmp_path_factory):
    folder = tmp_path_factory.mktemp("small")
    # What the forecaster of 1980 runs: the small example without what
    # starts after 1980 (see the next test).
    base = depletion.run(cal.knowable(depletion.read_inputs(SMALL), 1980)[0])
    write_history(folder / "history", base, 1980)
    path = folder / "calibration.toml"
    path.write_text(SETTINGS.format(start=SMALL, history=folder / "history",
                                    resources=ROOT / "data" / "resources", budget=36))
    return folder, path


def test_what_a_forecaster_could_not_know_is_left_out():
    inputs = depletion.read_inputs(SMALL)
    early, left = cal.knowable(inputs, 1960)
    assert list(early.fields["Country"]) == ["USA", "SaudiArabia"]   # Norway starts in 1970
    assert math.isnan(early.fields.loc[0, "disrstart1"])             # the 1973 disruption
    assert math.isnan(early.fields.loc[1, "changeyear"])             # the change of 1990
    assert math.isnan(early.fields.loc[1, "newwellsscale"])
    assert {(what, year) for _, _, what, year in left} == {
        ("row", 1970.0), ("disruption", 1973.0), ("change", 1990.0), ("disruption", 1984.0)}
    later, left = cal.knowable(inputs, 2000)
    assert len(later.fields) == 3 and math.isnan(later.fields.loc[2, "endyear"])  # 2040
    assert [what for _, _, what, _ in left] == ["end year"]


def test_heldout_errors_of_a_known_forecast(small):
    folder, path = small
    settings = cal.read_settings(path)
    prob = cal.problem(settings, train_to=1980)
    start = [c["start"] for c in prob.coordinates]  # the inputs as they are
    fit = cal.Fit(prob, prob.start(), start, 0.0, 1, [], [(0, 0.0, start)], [0])
    report = cal.heldout(fit)
    world = report["world"]
    assert list(world[world.mineral == "Oil"]["block"])[:3] == ["1981-1985", "1986-1990",
                                                                 "1991-1995"]
    produced = world[world.record_EJ > 0]
    assert produced["error_percent"].to_numpy() == pytest.approx(-20.0, abs=1e-4)
    years = report["years"]
    assert list(years[years.mineral == "Coal"]["year"]) == [1981, 1982, 1983, 1984, 1985]
    assert years["error_percent"].dropna().to_numpy() == pytest.approx(-20.0, abs=1e-4)
    producers = report["producers"]
    assert set(producers["country"]) == {"USA", "SaudiArabia", "Norway", "China", "UK"}
    # (a producer whose record is 0 over the window has no percentage error)
    assert producers["error_percent"].dropna().to_numpy() == pytest.approx(-20.0, abs=1e-4)
    assert producers["error_percent"].notna().sum() >= 4
    assert producers["years"].iloc[0] == "1981-1995"
    assert list(report["left_out"]["left_out"]) == ["change", "end year", "disruption"]


def test_a_short_calibration_is_reproducible(small, tmp_path):
    folder, path = small
    outs = []
    for n in range(2):
        out = tmp_path / f"run{n}"
        assert calibration_cli.main([str(path), "--out", str(out), "--quiet"]) == 0
        outs.append(out)
    for name in ("Inputs/Interaction.csv", "Inputs/Field.csv", "Inputs/Mine.csv",
                 "calibration/kept.csv", "calibration/trace.csv", "calibration/spread.csv"):
        assert (outs[0] / name).read_bytes() == (outs[1] / name).read_bytes(), name
    # The written inputs are the best set: they score what the search said,
    # and keep every free cell within its bounds and every URR within its prior.
    settings = cal.read_settings(path)
    fit = cal.calibrate(settings)
    result = depletion.run(depletion.read_inputs(outs[0]))
    assert cal.Scorer(fit.problem).score(result, fit.best_values) == pytest.approx(
        fit.best_score, rel=1e-12)
    best = {row["cell"]: row for row in csv.DictReader(open(outs[0] / "calibration/best.csv"))}
    for row in best.values():
        assert float(row["low"]) <= float(row["value"]) <= float(row["high"])
        if row["how"] == "prior":
            assert float(row["prior_low"]) <= float(row["value"]) <= float(row["prior_high"])
    assert fit.best_score <= min(h[1] for h in fit.history)
    assert (outs[0] / "calibration" / "fan.png").stat().st_size > 0
    spread = pd.read_csv(outs[0] / "calibration" / "spread.csv")
    assert set(spread["band"]) == {"parameter", "predictive"}


# ---------------------------------------------------------------- the model's error

def test_yule_walker_on_series_with_a_known_answer():
    # +1, -1, +1, ... (ten values): sum d_t d_(t-1) = -9, sum d^2 = 10, so
    # phi = -0.9 and s^2 = (1 - 0.81) x 1.
    phi, sigma = cal.ar1_fit([(-1.0) ** t for t in range(10)])
    assert phi == pytest.approx(-0.9, abs=1e-15)
    assert sigma == pytest.approx(math.sqrt(0.19), abs=1e-15)
    # A long AR(1) of phi 0.8, s 0.05: the estimates within a few standard
    # errors (sd(phi) = sqrt((1 - phi^2) / n) = 0.0019 for n = 1e5).
    rng = np.random.default_rng(5)
    path = cal.ar1_paths(0.8, 0.05, 0.0, 100_000, 1, rng)[0]
    phi, sigma = cal.ar1_fit(path)
    assert phi == pytest.approx(0.8, abs=0.01)
    assert sigma == pytest.approx(0.05, rel=0.01)
    with pytest.raises(cal.CalibrationError, match="too few"):
        cal.ar1_fit([0.1, 0.2])


def test_the_predictive_band_follows_the_ar1_error_from_the_last_training_year():
    # One kept set producing 100 EJ a year; the record of the origin year
    # (2020) is 110, so the set's error there is d = ln(110.05 / 100.05).
    # After it the error is normal with mean phi^h d and variance
    # s^2 (1 - phi^2h) / (1 - phi^2): the predictive 5% and 95% are
    # (100 + eps) exp(mean -+ 1.6449 sd) - eps. Up to 2020 the band is the set.
    from types import SimpleNamespace
    eps, phi, sigma, origin = 0.05, 0.8, 0.05, 2020
    years = list(range(2000, 2041))
    record = pd.Series(np.nan, index=years)
    record[origin] = 110.0
    world = pd.DataFrame({m.lower(): record for m in cal.MINERALS})
    settings = SimpleNamespace(seed=1, predictive_draws=40_000, score={"eps": eps})
    fit = SimpleNamespace(settings=settings, problem=SimpleNamespace(
        train_to=origin, settings=settings, records={"World": world}))
    curves = {k: pd.DataFrame([np.full(len(years), 100.0)], columns=years)
              for k in ("World",) + cal.MINERALS}
    errors = {"Oil": cal.Discrepancy("Oil", 1950, origin, phi, sigma, 0.1,
                                     math.log(110.05 / 100.05))}
    out = cal.predictive(fit, curves, errors)
    d = math.log((110 + eps) / (100 + eps))
    for h in (1, 5, 20):
        mean, var = cal.ar1_moments(phi, sigma, d, [h])
        assert mean[0] == pytest.approx(phi ** h * d)
        assert var[0] == pytest.approx(sigma ** 2 * (1 - phi ** (2 * h)) / (1 - phi ** 2))
        for q, z in ((0.05, -1.6449), (0.5, 0.0), (0.95, 1.6449)):
            want = (100 + eps) * math.exp(mean[0] + z * math.sqrt(var[0])) - eps
            assert out["Oil"][origin + h].quantile(q) == pytest.approx(want, rel=0.006), (h, q)
    assert (out["Oil"][list(range(2000, origin + 1))].to_numpy() == 100.0).all()
    assert out["Gas"].equals(curves["Gas"])  # no error estimated: the parameter band


# ---------------------------------------------------------------- bad input

def bad_settings(tmp_path, small, old, new):
    folder, path = small
    text = path.read_text()
    assert old in text
    bad = tmp_path / "bad.toml"
    bad.write_text(text.replace(old, new))
    return bad


@pytest.mark.parametrize("old, new, args, message", [
    ('column = "wellsscale"', 'column = "wellsscale"\nrows = "Country=Atlantis"', [],
     "no row"),
    ('column = "wellsscale"', 'column = "nosuchcolumn"', [], "no column"),
    ('parameter = "demandrate"', 'parameter = "nosuchparameter"', [], "no parameter"),
    ("bounds = [0.5, 2.0]", "bounds = [2.0, 0.5]", [], "wrong way round"),
    ("seed = 3", "", [], "no 'seed'"),
    ("seed = 3", "seed = 3\n[score]\nbogus = 1", [], "no setting 'bogus'"),
    ("seed = 3", "seed = 3", ["--train-to", "2030"], "training year 2030: no record"),
    ("seed = 3", "seed = 3", ["--train-to", "1890"], "training year 1890: no record"),
    ("seed = 3", "seed = 3", ["--rolling", "1995,2024"], "origin 2024 is not before"),
    ("seed = 3", "seed = 3", ["--rolling", "x"], "not a list of years"),
    ("seed = 3", "seed = 3", ["--budget", "5"], "less than one population"),
])
def test_bad_input_gets_one_line_and_status_2(tmp_path, small, capsys, old, new, args,
                                              message):
    bad = bad_settings(tmp_path, small, old, new)
    status = calibration_cli.main([str(bad), "--out", str(tmp_path / "out")] + args)
    err = capsys.readouterr().err
    assert status == 2
    assert message in err and err.count("\n") == 1, err
    assert not (tmp_path / "out" / "Inputs").exists()


def test_the_tool_says_what_is_missing(tmp_path):
    tool = Path(sys.executable).parent / "depletion-calibrate"
    done = subprocess.run([str(tool), str(tmp_path / "none.toml"), "--out",
                           str(tmp_path / "o")], capture_output=True, text=True)
    assert done.returncode == 2
    assert done.stderr.strip() == f"calibrate: {tmp_path / 'none.toml'}: no settings file"


def test_hindcast_warns_about_urrs_below_the_floor(tmp_path):
    # The hindcast fixture's Utopia Republic has 1000 TWh = 3.6 EJ of oil
    # recorded in each of its ten years: a URR of 1 EJ breaks the floor, the
    # coal row of Atlantis (9 EJ a year recorded) with 1000 EJ does not.
    fixture = HERE / "fixture"
    run = tmp_path / "run"
    (run / "Inputs").mkdir(parents=True)
    shutil.copytree(fixture / "run" / "Outputs", run / "Outputs")
    head = ("Continent,Country,Region,Mineral,Type,Number,startyear,wellsscale,rampup,"
            "peakfraction,declinefraction,URRexponent,maxwellURR,totalwells,numberfields,"
            "sizeshape,resourceURR\n")
    (run / "Inputs" / "Field.csv").write_text(
        head + "Sea,Utopia,East,Oil,Conventional,1,2000,1,1,0.05,0.7,0.6,2,2,20,20,1\n")
    (run / "Inputs" / "Mine.csv").write_text(
        head.replace("wellsscale", "earlypeak") +
        "Sea,Atlantis,A,Coal,Hard,1,2000,0.02,0.3,60,35,1960,0.04,1,3,10,1000\n")
    records = sum(1 for line in open(fixture / "history" / "country-fossil-production.csv")
                  if line.startswith("Utopia Republic,") and line.strip().endswith(",1000"))
    done = subprocess.run([str(Path(sys.executable).parent / "depletion-hindcast"), str(run),
                           "--history", str(fixture / "history"), "--names",
                           str(fixture / "names.csv")], capture_output=True, text=True,
                          env=dict(os.environ, MPLBACKEND="Agg"))
    assert done.returncode == 0, done.stderr
    warnings = [line for line in done.stderr.splitlines() if "warning" in line]
    floor = records * 3.6
    # Utopia's record ends in 2011; the world's oil (39.6 EJ recorded) is
    # broken too, since Utopia's row is the only oil row; the coal is not.
    assert warnings == [f"hindcast: warning: Utopia Oil: the URRs add up to 1.0 EJ, below the "
                        f"{floor:.1f} EJ recorded up to 2011 ({1 / floor:.2f} of it)",
                        "hindcast: warning: World Oil: the URRs add up to 1.0 EJ, below the "
                        "39.6 EJ recorded up to 2013 (0.03 of it)"]


def test_the_shipped_settings_rerun_the_same_way():
    # A short version of examples/world/calibration.toml (two generations, one
    # of draws for the spread), twice: the same sets, scores and inputs. The
    # whole calibration (24,000 runs) is the same search run longer, and
    # writes examples/world/Inputs (docs/history.md gives the command).
    settings = cal.read_settings(ROOT / "examples" / "world" / "calibration.toml")
    settings.spread_runs = settings.population
    settings.threads = 2
    # (the first generation holds the starting set too: 25 runs, then 24)
    fits = [cal.calibrate(settings, budget=2 * settings.population + 1) for _ in range(2)]
    assert fits[0].history == fits[1].history
    assert fits[0].best_inputs().text("Field.csv") == fits[1].best_inputs().text("Field.csv")
    assert len(fits[0].history) == 1 + 2 * settings.population + settings.population
    # The first set the search runs is the starting one, clipped into its bounds.
    start = fits[0].problem
    assert fits[0].history[0][2] == start.values(start.start())
