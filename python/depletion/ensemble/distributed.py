"""Running an ensemble's blocks on Dask's distributed scheduler.

For a cluster without Slurm, or one machine's worker processes: each block of
samples (store.py) is one Dask task. A worker runs its block in-process on one
core, on the base inputs it parsed once, and writes the block's part file
itself, with the store's part writer, into the ensemble's Results/parts/; the
client only keeps count. The folder must therefore be on a file system every
worker sees, as for a Slurm job array. A part is written under a temporary
name and renamed when whole, so a worker that dies loses at most its block in
progress, which the scheduler gives to another worker; the parts then join
into the same results as a run on one machine (`runner.merge`).

    depletion-ensemble run ENSEMBLE --scheduler dask           worker processes here
    depletion-ensemble run ENSEMBLE --scheduler dask:ADDRESS   an existing scheduler

or from Python, with a Client of one's own:

    from dask.distributed import Client
    from depletion.ensemble import distributed
    with Client("tcp://scheduler:8786") as client:
        distributed.run(ENSEMBLE, client, samples=20000, seed=1)
"""

import functools
import hashlib
import json
import os
from pathlib import Path

from . import runner, store

PREFIX = "dask"


def parse_scheduler(text):
    """None for the local run, "" for worker processes here, else the scheduler's address."""
    if text in (None, "", "local"):
        return None
    if text == PREFIX:
        return ""
    if text.startswith(PREFIX + ":") and len(text) > len(PREFIX) + 1:
        return text[len(PREFIX) + 1:]
    raise runner.EnsembleError("--scheduler %s: give local, dask or dask:ADDRESS (e.g. dask:tcp://host:8786)"
                               % text)


def _dask():
    try:
        import distributed
    except ImportError:
        raise runner.EnsembleError("--scheduler dask needs Dask's distributed scheduler: "
                                   "pip install 'depletion[dask]'")
    return distributed


def plan_key(plan):
    """A short digest of a plan: a worker keeps one parsed copy of the inputs per plan."""
    return hashlib.sha256(json.dumps(plan.to_json(), sort_keys=True).encode()).hexdigest()[:16]


@functools.lru_cache(maxsize=4)
def _loaded(ensemble, key):
    """(inputs, factors, plan, values) of an ensemble, read once per worker process and plan."""
    from .. import runs

    loaded = store.load_plan(ensemble)
    if loaded is None or plan_key(loaded[0]) != key:
        raise runner.EnsembleError("%s: the plan of samples changed while the ensemble ran"
                                   % store.parts_dir(ensemble))
    plan, values, _ = loaded
    inputs, factors = runner.load(ensemble, runs)
    if store.inputs_digest(ensemble) != plan.inputs or plan.factors != [f.name for f in factors]:
        raise runner.EnsembleError("%s: Inputs/ or Uncertainty.csv changed since the samples were drawn"
                                   % ensemble)
    return inputs, factors, plan, values


def run_block(ensemble, key, block, threads=1):
    """On a worker: runs one block (first, end) and writes its part; returns its size."""
    from .. import runs

    inputs, factors, plan, values = _loaded(ensemble, key)
    runner.run_blocks(ensemble, runs, inputs, factors, plan, values, [tuple(block)], threads)
    return block[1] - block[0]


def run_blocks(ensemble, plan, client, progress=None, threads=1):
    """Runs the blocks of `plan` that have no part yet on the workers of `client`.

    Each block runs on `threads` cores of its worker (a worker of N threads
    runs N blocks at a time). Returns the number of blocks run."""
    distributed = _dask()
    ensemble = str(Path(ensemble).resolve())
    todo = runner.missing_blocks(ensemble, plan)
    key = plan_key(plan)
    # pure=False: a block asked for again is run again, never taken from the scheduler's memory
    futures = [client.submit(run_block, ensemble, key, block, threads, pure=False) for block in todo]
    try:
        for future in distributed.as_completed(futures):
            size = future.result()
            if progress:
                progress.add(size)
    except distributed.KilledWorker as error:
        client.cancel(futures)
        raise runner.EnsembleError("a block of samples was lost with every worker that ran it (%s); "
                                   "the complete parts are kept, run again to go on" % error)
    except BaseException:
        client.cancel(futures)
        raise
    return len(todo)


def local_cluster(workers):
    """A LocalCluster of `workers` worker processes of one thread each, quiet, no dashboard."""
    import logging

    distributed = _dask()
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                    dashboard_address=None, silence_logs=logging.ERROR)


def connect(address, workers):
    """A Client of the scheduler at `address`, or of a new LocalCluster when it is ""."""
    distributed = _dask()
    if address:
        try:
            return distributed.Client(address, timeout="10s"), None
        except (OSError, TimeoutError, ValueError) as error:
            raise runner.EnsembleError("--scheduler dask:%s: cannot reach the scheduler (%s)"
                                       % (address, str(error).splitlines()[0] if str(error) else
                                          type(error).__name__))
    cluster = local_cluster(workers)
    return distributed.Client(cluster), cluster


def run_with(ensemble, plan, address, workers=0, progress=None, wait=60):
    """Runs the missing blocks on the scheduler at `address` ("" for `workers`
    worker processes here, 0: one per core), then closes what it opened."""
    distributed = _dask()
    workers = workers or len(os.sched_getaffinity(0))
    client, cluster = connect(address, workers)
    try:
        try:
            client.wait_for_workers(1, timeout=wait)
        except (TimeoutError, distributed.TimeoutError):
            raise runner.EnsembleError("--scheduler dask:%s: no worker joined the scheduler in %d s"
                                       % (address, wait))
        return run_blocks(ensemble, plan, client, progress)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def run(ensemble, client, samples, design="lhs", seed=1, block=runner.DEFAULT_BLOCK, options=None, **merge):
    """Plans, runs on `client` and merges an ensemble, as `depletion-ensemble run --scheduler`.

    Returns the (sample, message) pairs of the samples that failed."""
    from .. import runs

    inputs, factors = runner.load(ensemble, runs)
    plan, values, meta = runner.make_plan(ensemble, inputs, factors, design, samples, seed, block, options)
    runner.prepare(ensemble, plan, values, meta)
    run_blocks(ensemble, plan, client)
    return runner.merge(ensemble, **merge)
