"""Ensembles on Dask's distributed scheduler (depletion.ensemble.distributed):
`depletion-ensemble run --scheduler dask` and the Python function, on a
LocalCluster of worker processes, give the same results, bit for bit, as a run
on one machine, also when a worker process is killed in the middle."""

import os
import signal

import pytest

from conftest import make_ensemble, same_results, tool

TABLE = """factor,target,how,distribution,a,b,c
demand growth,kDD,set,uniform,0.02,0.04,
oil URR,Field.csv:resourceURR[Mineral=Oil],scale,triangular,0.7,1.0,1.4
Asian coal URR,Mine.csv:resourceURR[Mineral=Coal;Continent=Asia],scale,lognormal,0,0.25,
"""
SAMPLES, SEED, BLOCK = 60, 5, 6  # ten blocks of six samples


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    folder = make_ensemble(tmp_path_factory.mktemp("local") / "world", TABLE)
    tool("run", folder, "--samples", SAMPLES, "--seed", SEED, "--block", BLOCK, "--threads", 2, check=0)
    return folder


def test_command_line_on_worker_processes(reference, tmp_path):
    folder = make_ensemble(tmp_path / "world", TABLE)
    done = tool("run", folder, "--samples", SAMPLES, "--seed", SEED, "--block", BLOCK, "--scheduler", "dask",
                "--threads", 3, check=0)
    assert "%d samples (lhs, seed %d)" % (SAMPLES, SEED) in done.stdout
    assert not (folder / "Results" / "parts").exists()
    same_results(folder, reference)


def test_a_worker_killed_in_the_middle(reference, tmp_path):
    from dask.distributed import Client, LocalCluster

    from depletion.ensemble import distributed

    folder = make_ensemble(tmp_path / "world", TABLE)
    killed = []

    class KillOnce:
        """The progress of the run: after the first block, SIGKILL a worker that has one."""

        def add(self, n):
            if killed:
                return
            busy = [w for w, keys in client.processing().items() if keys]
            if busy:
                pid = client.run(os.getpid, workers=busy[:1])[busy[0]]
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)

    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        from depletion import runs
        from depletion.ensemble import runner

        inputs, factors = runner.load(folder, runs)
        plan, values, meta = runner.make_plan(folder, inputs, factors, "lhs", SAMPLES, SEED, BLOCK)
        runner.prepare(folder, plan, values, meta)
        assert distributed.run_blocks(folder, plan, client, progress=KillOnce()) == SAMPLES // BLOCK
        assert killed
        assert distributed.run_blocks(folder, plan, client) == 0  # every part is there
        assert runner.merge(folder) == []
    same_results(folder, reference)


def test_the_python_function(reference, tmp_path):
    from dask.distributed import Client

    from depletion.ensemble import distributed

    folder = make_ensemble(tmp_path / "world", TABLE)
    with distributed.local_cluster(2) as cluster, Client(cluster) as client:
        assert distributed.run(folder, client, SAMPLES, seed=SEED, block=BLOCK) == []
    same_results(folder, reference)


@pytest.mark.parametrize("scheduler, message", [
    ("slurm", "--scheduler slurm: give local, dask or dask:ADDRESS"),
    ("dask:", "--scheduler dask:: give local, dask or dask:ADDRESS"),
    ("dask:tcp://127.0.0.1:9", "--scheduler dask:tcp://127.0.0.1:9: cannot reach the scheduler"),
])
def test_bad_scheduler(tmp_path, scheduler, message):
    folder = make_ensemble(tmp_path / "world", TABLE)
    done = tool("run", folder, "--samples", 4, "--scheduler", scheduler, check=2)
    assert done.stderr.startswith("ensemble: " + message), done.stderr
    assert len(done.stderr.splitlines()) == 1, done.stderr
    if "give local" in message:  # refused before anything is written
        assert not (folder / "Results").exists()
