"""run_many: samples run in several C++ threads give bit for bit what the
same inputs give run one by one; a sample that has to be stopped fails
alone with its message. run_series: the rows an ensemble keeps, from samples
run on the parsed base inputs, are those of the text path bit for bit."""

import csv
import math

import numpy as np
import pytest

import depletion
from conftest import ROOT, command_line

WORLD = ROOT / "examples" / "world"


def bits(frame):
    return frame.to_numpy().view(np.uint32)


def assert_same_run(a, b):
    assert (a.status, a.stdout, a.stderr) == (b.status, b.stdout, b.stderr)
    assert list(a.raw.index) == list(b.raw.index) and list(a.raw.columns) == list(b.raw.columns)
    assert np.array_equal(bits(a.raw), bits(b.raw))
    for table in ("countries", "continents", "minerals"):
        assert np.array_equal(bits(getattr(a, table)), bits(getattr(b, table)))


def test_threads_give_the_runs_one_by_one(world_inputs):
    samples = [{"kDD": 0.02 + 0.002 * i,
                "Field.csv:resourceURR[Country=SaudiArabia]": ("scale", 0.8 + 0.05 * i),
                "Mine.csv:discrate[Mineral=Coal]": ("add", 0.01 * (i % 3))}
               for i in range(12)]
    samples.append({})
    batch = depletion.run_many(WORLD, samples, threads=4)
    assert len(batch) == len(samples)
    for sample, result in zip(samples, batch):
        assert_same_run(result, depletion.run(world_inputs.edit(sample)))
    # Different samples, different results; the unedited one is the base run.
    assert not np.array_equal(bits(batch[0].raw), bits(batch[1].raw))
    assert_same_run(batch[-1], depletion.run(WORLD))


def test_a_stopped_sample_fails_alone(world_inputs):
    samples = [{"kDD": 0.025},
               {"Mine.csv:capacity[Country=India]": 1e-9},     # can never open a mine
               {"Field.csv:startyear[Country=Iraq]": 1e12},     # no year to start from
               {"kDD": 0.035}]
    batch = depletion.run_many(world_inputs, samples, threads=0)
    assert [r.status for r in batch] == [0, 2, 2, 0]
    assert batch[1].stderr.startswith("depletion: Asia+India+Jharkhand+Coal+Hard+1: still active")
    assert batch[1].stderr.endswith("; stopped after the year 11799\n")
    assert len(batch[1].raw) == len(batch[0].raw)  # the years simulated so far
    assert "nothing simulated" in batch[2].stderr and batch[2].raw.empty
    for i in (0, 3):
        assert_same_run(batch[i], depletion.run(world_inputs.edit(samples[i])))


def test_results_are_arrays_over_the_results_memory():
    result = depletion.run(WORLD)
    raw = result.raw
    assert raw.to_numpy().base is not None and not raw.to_numpy().flags.owndata
    del result
    assert np.isfinite(raw.loc["demandall+demandall+demandall+demandall+demandall+demandall"]).any()


# Samples of edits, each with whether the parsed records can take it (True)
# or it must take the text path (False). The world example's rows: most
# have 17 cells (no end year or capacity); Saudi Arabia's oil has a capacity
# and a disruption, the Netherlands' gas an end year and a change triple,
# Qatar's gas a capacity and a change whose new rate is the row's
# wellsscale; among the mine rows Germany's have an end year (and one a
# capacity), China's a change triple with its own new rate, Indonesia's one
# whose new rate is the row's discrate, the UK's a disruption.
SERIES_SAMPLES = [
    ({}, True),
    ({"kDD": 0.031, "demandupper": ("scale", 1.1), "recyclehigh": ("add", 0.01)}, True),
    ({"timedelay": 3.7, "recyclelag": ("add", 2), "shutoffpercent": ("scale", 1.5)}, True),
    ({"Field.csv:resourceURR[Mineral=Oil]": ("scale", 1.2),
      "Field.csv:declinefraction[Mineral=Gas]": ("add", 0.02),
      "Field.csv:resourceURR[Country=SaudiArabia]": ("scale", 0.9)}, True),
    ({"Field.csv:capacity[Country=SaudiArabia]": 25.0,
      "Field.csv:capacity[Mineral=Oil]": ("scale", 1.2)}, True),  # none stays none
    ({"Field.csv:endyear[Mineral=Gas]": 2100, "Field.csv:endyear": ("add", -40)}, True),  # set, then add
    ({"Field.csv:wellsscale[Country=Qatar]": ("scale", 1.2)}, True),  # its change keeps the rate
    ({"Field.csv:wellsscale[Mineral=Oil]": ("scale", 1.3), "Field.csv:startyear": ("add", 1)}, True),
    ({"Mine.csv:discrate[Mineral=Coal]": ("add", 0.05), "Mine.csv:resourceURR": ("scale", 0.9),
      "Mine.csv:capacity": ("add", 1.0), "Mine.csv:endyear": ("scale", 1.01)}, True),
    ({"Mine.csv:discrate[Country=Indonesia]": ("scale", 1.5)}, True),  # its change keeps the rate
    ({"Mine.csv:discrate[Country=China]": ("scale", 0.7),
      "Mine.csv:startyear[Country=China]": ("add", 3)}, True),
    ({"Mine.csv:capacity[Country=India]": 1e-9}, True),        # stopped: never opens a mine
    ({"Field.csv:capacity[Country=SaudiArabia]": math.nan}, False),  # NaN is "NA": none
    ({"Mine.csv:newdiscrate[Country=Indonesia]": 0.3}, False),
    ({"Mine.csv:disrfactor1[Country=UK]": ("scale", 0.5), "kDD": 0.025}, False),
    ({"Mine.csv:changeyear[Country=China]": 2010}, False),
]


def picks_of(result):
    rows = [("minerals", name) for name in result.minerals.index]
    rows += [("continents", name) for name in result.continents.index]
    return rows + [("continents", "Nowhere")]


def test_run_series_is_the_text_path_bit_for_bit(world_inputs):
    samples = [edits for edits, _ in SERIES_SAMPLES]
    picks = picks_of(depletion.run(world_inputs))
    core = depletion._core.run_series(world_inputs._materialize(),
                                      [depletion.runs._edit_list(e) for e in samples], picks, 3)
    years, rate, status, stderr, seconds, cpu_seconds, parsed = core
    assert list(parsed) == [p for _, p in SERIES_SAMPLES]
    assert rate.shape == (len(samples), len(picks), len(years)) and rate.dtype == np.float32
    assert np.all(np.diff(years) == 1) and np.all(seconds > 0) and np.all(cpu_seconds > 0)
    for i, result in enumerate(depletion.run_many(world_inputs, samples, threads=2)):
        assert (status[i], stderr[i]) == (result.status, result.stderr), i
        if result.status != 0:
            assert np.all(np.isnan(rate[i]))
            continue
        for p, (table, row) in enumerate(picks):
            frame = getattr(result, table)
            got = rate[i, p]
            if row not in frame.index:
                assert np.all(np.isnan(got))
                continue
            columns = np.asarray(frame.columns) - years[0]
            assert np.array_equal(got[columns].view(np.uint32),
                                  frame.loc[row].to_numpy(dtype=np.float32).view(np.uint32)), (i, row)
            outside = np.ones(len(years), bool)
            outside[columns] = False
            assert np.all(np.isnan(got[outside]))
    assert status[11] == 2 and "India" in stderr[11]
    # The public call gives the same arrays.
    public = depletion.run_series(world_inputs, samples, picks, threads=1)
    for a, b in zip(public[:4], core):
        if isinstance(a, np.ndarray):
            assert np.array_equal(a.view(np.uint8), b.view(np.uint8))
        else:
            assert a == b


@pytest.mark.parametrize("sample", [1, 4, 7, 10, 14])
def test_run_series_is_the_program_s_tables(sample, world_inputs, tmp_path):
    """The edited inputs written out and run by the program: its Minerals.csv
    and Continents.csv cells (six digits) are the series run_series keeps."""
    edits = SERIES_SAMPLES[sample][0]
    edited = world_inputs.edit(edits)
    folder = tmp_path / "run"
    (folder / "Inputs").mkdir(parents=True)
    for name in ("Interaction.csv", "Field.csv", "Mine.csv"):
        (folder / "Inputs" / name).write_bytes(edited.text(name))
    assert command_line(folder)[0] == 0
    rows = [("minerals", "Production"), ("minerals", "Oil"), ("minerals", "Coal"),
            ("minerals", "Demand"), ("minerals", "Recycle"), ("continents", "Asia"),
            ("continents", "Europe")]
    years, rate, status, _, _ = depletion.run_series(world_inputs, [edits], rows)
    assert status[0] == 0
    for p, (table, row) in enumerate(rows):
        with open(folder / "Outputs" / (table.capitalize() + ".csv")) as handle:
            lines = {line[0]: line for line in csv.reader(handle)}
        columns = [int(y) for y in lines["Continent"][9:] if y]
        cells = dict(zip(columns, lines[row][9:]))
        got = rate[0, p, np.asarray(columns) - years[0]]
        assert ["%.6g" % v if not np.isnan(v) else "" for v in got] == [cells[y] for y in columns], row


def test_run_series_refuses_bad_requests(world_inputs):
    with pytest.raises(depletion.InputError, match="unknown table 'raw'"):
        depletion.run_series(world_inputs, [{}], [("raw", "Oil")])
    with pytest.raises(depletion.InputError, match="sample 1: .*unknown parameter 'kD'"):
        depletion.run_series(world_inputs, [{}, {"kD": 1.0}], [("minerals", "Oil")])
