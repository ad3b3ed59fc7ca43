"""run_many: samples run in several C++ threads give bit for bit what the
same inputs give run one by one; a sample that has to be stopped fails
alone with its message."""

import numpy as np

import depletion
from conftest import ROOT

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
