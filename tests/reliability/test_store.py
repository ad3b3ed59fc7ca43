"""The rules of the ensemble store, each held to a small case: one writer at
a time, parts that know their plan, results written whole or not at all, a
completion marker every reader checks against the inputs beside it; and a
fault-injection run that kills `run` and `merge` at random points and finds
every result either complete and identical to an undisturbed run, or refused
by every reader."""

import fcntl
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import depletion
from depletion.ensemble import Ensemble, store

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(sys.executable).parent / "depletion-ensemble"
TABLE = """factor,target,how,distribution,a,b,c
demand growth,kDD,set,uniform,0.02,0.04,
oil URR,Field.csv:resourceURR[Mineral=Oil],scale,uniform,0.8,1.2,
"""
SAMPLES = 24
BLOCK = 4


def ensemble(folder):
    folder = Path(folder)
    folder.mkdir(parents=True)
    shutil.copytree(ROOT / "examples" / "small" / "Inputs", folder / "Inputs")
    (folder / "Uncertainty.csv").write_text(TABLE)
    return folder


def tool(*args, timeout=300):
    return subprocess.run([str(TOOL)] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=timeout, env=dict(os.environ, MPLBACKEND="Agg"))


def run(folder, *extra):
    return tool("run", folder, "--samples", SAMPLES, "--block", BLOCK, "--threads", 2,
                "--no-charts", *extra)


def results_of(folder):
    """The bytes of the joined results a reader would read."""
    out = {}
    for name in ("samples.csv", "metrics.csv", "percentiles.csv"):
        out[name] = (folder / "Results" / name).read_bytes()
    import netCDF4
    import numpy as np

    with netCDF4.Dataset(folder / "Results" / "ensemble.nc") as ds:
        ds.set_auto_mask(False)
        for name in ("rate", "status", "factor_value", "metric_value"):
            out[name] = np.ascontiguousarray(ds[name][:]).tobytes()
    return out


def readers_refuse(folder):
    """Every reader of Results/ refuses it: the API's, plot and analyze.
    (materialize reads the plan while no join has begun, which is whole.)"""
    ens = Ensemble(folder)
    for read in (ens.dataset, ens.samples, ens.metrics, ens.percentiles):
        with pytest.raises(depletion.ensemble.EnsembleError):
            read()
    for args in (("plot", folder), ("analyze", folder)):
        done = tool(*args)
        assert done.returncode == 2, (args, done.stdout, done.stderr)
        assert "Traceback" not in done.stderr


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    folder = ensemble(tmp_path_factory.mktemp("reference") / "e")
    assert run(folder).returncode == 0
    return results_of(folder)


def test_one_writer_at_a_time(tmp_path):
    folder = ensemble(tmp_path / "e")
    handle = os.open(folder, os.O_RDONLY)
    fcntl.flock(handle, fcntl.LOCK_EX)  # as a running `run` holds it
    try:
        for args in (("run", folder, "--samples", 4), ("merge", folder),
                     ("slurm", folder, "--tasks", 1, "--samples", 4)):
            done = tool(*args)
            assert done.returncode == 2 and "in use by another run" in done.stderr, args
        assert not (folder / "Results").exists()
    finally:
        os.close(handle)


def test_a_part_of_another_plan_is_refused_at_merge(tmp_path):
    folder = ensemble(tmp_path / "e")
    assert run(folder, "--keep-parts").returncode == 0
    parts = store.parts_dir(folder)
    stale = sorted(parts.glob("part-*.nc"))[0]
    foreign = parts / stale.name.replace(store.current_plan_id(folder), "0123456789abcdef")
    shutil.copy(stale, foreign)
    done = tool("merge", folder)
    assert done.returncode == 2 and "of another plan" in done.stderr and foreign.name in done.stderr


def test_a_task_of_an_old_plan_writes_nothing(tmp_path):
    """A Slurm task that loaded plan A, still running when the ensemble is
    planned anew (another seed), must not put A's samples among B's."""
    import numpy as np

    from depletion.ensemble import results, runner

    folder = ensemble(tmp_path / "e")
    inputs, factors = runner.load(folder, depletion.runs)
    old, values, meta = runner.make_plan(folder, inputs, factors, "lhs", 4, 1, 2)
    runner.prepare(folder, old, values, meta)
    new, values, meta = runner.make_plan(folder, inputs, factors, "lhs", 4, 99, 2)
    runner.prepare(folder, new, values, meta)
    assert old.plan_id != new.plan_id
    block = results.Block(years=np.arange(2), rate=np.zeros((2, len(old.series), 2), dtype="f4"),
                          status=np.zeros(2, dtype="i4"), messages=["", ""])
    with pytest.raises(store.StalePlan):
        store.write_part(folder, 0, block, old.plan_id)
    assert store.complete_parts(folder) == set() and not store.foreign_parts(folder, new.plan_id)
    store.write_part(folder, 0, block, new.plan_id)
    assert store.complete_parts(folder) == {(0, 2)}


@pytest.mark.parametrize("change", ["Uncertainty.csv", "Inputs/Interaction.csv", "ensemble.nc",
                                    "metrics.csv", "complete.json"])
def test_a_result_whose_inputs_or_files_changed_is_refused(tmp_path, change):
    folder = ensemble(tmp_path / "e")
    assert run(folder).returncode == 0
    Ensemble(folder).metrics()  # whole and readable
    if change in ("Uncertainty.csv", "Inputs/Interaction.csv"):
        with open(folder / change, "a") as handle:
            handle.write("\n")
    elif change == "ensemble.nc":
        other = ensemble(tmp_path / "other")
        assert tool("run", other, "--samples", 8, "--block", BLOCK, "--no-charts").returncode == 0
        shutil.copy(other / "Results" / "ensemble.nc", folder / "Results" / "ensemble.nc")
    elif change == "metrics.csv":
        path = folder / "Results" / "metrics.csv"
        path.write_bytes(path.read_bytes()[:-100])  # cut, as by a full disk
    else:
        (folder / "Results" / change).unlink()
    readers_refuse(folder)


def test_a_link_where_a_temporary_file_would_go_is_left_alone(tmp_path):
    folder = ensemble(tmp_path / "e")
    victim = tmp_path / "victim.txt"
    victim.write_text("keep me\n")
    (folder / "Results").mkdir()
    for name in ("metrics.csv.tmp", "samples.csv.tmp", "ensemble.nc.tmp", ".metrics.csv.tmp"):
        os.symlink(victim, folder / "Results" / name)
    assert run(folder).returncode == 0
    assert victim.read_text() == "keep me\n"


def test_a_failed_submission_keeps_the_results(tmp_path):
    folder = ensemble(tmp_path / "e")
    assert run(folder).returncode == 0
    before = results_of(folder)
    # sbatch is missing (or refuses): the finished results stay, whole and readable
    done = subprocess.run([str(TOOL), "slurm", str(folder), "--tasks", "1", "--samples", "8",
                           "--seed", "5"],
                          capture_output=True, text=True,
                          env=dict(os.environ, PATH=str(Path(sys.executable).parent)))
    assert done.returncode != 0
    assert results_of(folder) == before
    Ensemble(folder).metrics()


def test_a_new_run_drops_the_old_calibration(tmp_path):
    folder = ensemble(tmp_path / "e")
    assert run(folder).returncode == 0
    (folder / "Results" / "Calibrated").mkdir()
    (folder / "Results" / "Calibrated" / "calibration.csv").write_text("old\n")
    assert run(folder, "--seed", 3).returncode == 0
    assert not (folder / "Results" / "Calibrated").exists()


@pytest.mark.parametrize("seed", range(6))
def test_killed_at_a_random_point_complete_and_identical_or_refused(tmp_path, reference, seed):
    """SIGKILL or SIGINT to `run` (or to the `merge` after a run that kept its
    parts) at a random moment, then: either Results/ is complete and holds the
    undisturbed run's numbers, or every reader refuses it; and running again
    finishes with the undisturbed numbers."""
    draw = random.Random(seed)
    folder = ensemble(tmp_path / "e")
    target = draw.choice(["run", "merge"])
    if target == "merge":
        assert run(folder, "--keep-parts").returncode == 0
        (folder / "Results" / "complete.json").unlink()  # as if the join never ran
        args = ["merge", folder, "--no-charts"]
    else:
        args = ["run", folder, "--samples", SAMPLES, "--block", BLOCK, "--threads", 2,
                "--no-charts"]
    process = subprocess.Popen([str(TOOL)] + [str(a) for a in args], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True,
                               env=dict(os.environ, MPLBACKEND="Agg"))
    time.sleep(draw.uniform(0.2, 2.5))
    how = draw.choice([signal.SIGKILL, signal.SIGINT])
    process.send_signal(how)
    _, err = process.communicate(timeout=60)
    assert "Traceback" not in err and "terminate called" not in err, err
    if how == signal.SIGINT and process.returncode != 0:
        assert process.returncode == 130 and "interrupted" in err, (process.returncode, err)
    if (folder / "Results" / "complete.json").exists():
        assert results_of(folder) == reference
    else:
        readers_refuse(folder)
    again = run(folder) if target == "run" else tool("merge", folder, "--no-charts")
    if target == "merge" and again.returncode != 0:
        again = run(folder)  # the kill came after the parts were joined and removed
    assert again.returncode == 0, again.stderr
    assert results_of(folder) == reference


# Whether the memory or the disk is found short first depends on the machine
# and what else runs on it: either refusal names its estimate.
@pytest.mark.parametrize("samples, design, message", [
    (10 ** 9, "lhs", "need about"),
    (10 ** 8, "sobol", "need about"),
    (10 ** 7, "saltelli", "need about"),
])
def test_a_design_too_large_for_the_machine_is_refused_before_it_is_made(tmp_path, samples,
                                                                           design, message):
    folder = ensemble(tmp_path / "e")
    started = time.monotonic()
    done = tool("run", folder, "--samples", samples, "--design", design, timeout=60)
    assert done.returncode == 2 and message in done.stderr and "free" in done.stderr, done.stderr
    assert time.monotonic() - started < 30
    assert not (folder / "Results").exists()


def test_a_design_too_large_for_the_disk_is_refused():
    from depletion.ensemble import runner

    inputs = depletion.read_inputs(ROOT / "examples" / "small")
    runner.check_size(ROOT, inputs, "lhs", 1000, 2, disk=10 ** 12, memory=10 ** 12)
    with pytest.raises(runner.EnsembleError, match="on the disk"):
        runner.check_size(ROOT, inputs, "lhs", 10 ** 6, 2, disk=10 ** 9, memory=10 ** 12)


FULL_DISK = r"""
set -u
mount -t tmpfs -o size=$SIZE tmpfs "$ENS/Results" || exit 77
"$TOOL" run "$ENS" --samples 24 --block 4 --threads 2 --no-charts > "$OUT/run.out" 2> "$OUT/run.err"
echo $? > "$OUT/run.status"
ls -a "$ENS/Results" "$ENS/Results/parts" > "$OUT/listing" 2>/dev/null
for reader in plot analyze; do
    "$TOOL" $reader "$ENS" > /dev/null 2> "$OUT/$reader.err"
    echo $? > "$OUT/$reader.status"
done
test -f "$ENS/Results/complete.json" && echo yes > "$OUT/complete" || echo no > "$OUT/complete"
"""


@pytest.mark.parametrize("size", ["48k", "160k", "400k", "1m"])
def test_a_full_disk_leaves_a_whole_result_or_one_every_reader_refuses(tmp_path, size):
    """Results/ on a small tmpfs (a private mount namespace; root only): the run
    stops with a message and a failing status, never a crash; it leaves no
    temporary file; and unless its marker says it finished, every reader refuses."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        if os.environ.get("CI"):
            pytest.fail("a full disk needs root and unshare, which CI has")
        pytest.skip("a full disk needs root and unshare (a private mount namespace)")
    folder = ensemble(tmp_path / "e")
    (folder / "Results").mkdir()
    out = tmp_path / "out"
    out.mkdir()
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c",
                           FULL_DISK], capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, SIZE=size, ENS=str(folder), OUT=str(out),
                                   TOOL=str(TOOL), MPLBACKEND="Agg"))
    if done.returncode == 77:
        pytest.skip("no tmpfs could be mounted here: %s" % done.stderr.strip())
    status = int((out / "run.status").read_text())
    err = (out / "run.err").read_text()
    assert status in (0, 1, 2), (status, err)  # never a signal (a crash)
    assert "Traceback" not in err and "Segmentation" not in err, err
    assert ".tmp" not in (out / "listing").read_text(), (out / "listing").read_text()
    if (out / "complete").read_text().strip() == "no":
        assert status != 0, err
        for reader in ("plot", "analyze"):
            assert int((out / (reader + ".status")).read_text()) == 2, reader
