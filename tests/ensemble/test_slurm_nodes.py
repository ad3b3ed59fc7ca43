"""A 20,000-sample ensemble of the world example as one Slurm job array on a
cluster of three compute nodes, one of which fails in the middle.

tests/slurm/nodes starts slurmctld in a network namespace of its own and each
slurmd in another (Debian's slurm-wlm, munge and iproute2), and stops them and
deletes the namespaces afterwards; a watchdog does the same if this process
dies first. Once 40% of the blocks are done, every process of one node is
killed (its slurmd, slurmstepd and the tasks they run): Slurm marks the node
down and its tasks failed, `depletion-ensemble slurm` then submits only the
tasks that have a block without its part, and each of them runs only its
missing blocks. The merged ensemble.nc must equal, variable by variable and
bit for bit, the one a single-machine `depletion-ensemble run` writes for the
same plan.

The test needs root (namespaces, daemons run as root); CI runs it as root.
On a machine with fewer than 8 cores it runs fewer samples
(DEPLETION_CLUSTER_SAMPLES sets the number), so that it stays within minutes."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

from conftest import ROOT, TOOL, make_ensemble, same_results

NODES = ROOT / "tests" / "slurm" / "nodes"
TABLE = (ROOT / "examples" / "ensemble" / "Uncertainty.csv").read_text()
SEED = 7
VICTIM = "n2"
CORES = len(os.sched_getaffinity(0))
SAMPLES = int(os.environ.get("DEPLETION_CLUSTER_SAMPLES", 20000 if CORES >= 8 else 2500 * CORES))

pytestmark = pytest.mark.skipif(os.geteuid() != 0 and not os.environ.get("DEPLETION_REQUIRE_SLURM"),
                                reason="network namespaces and the Slurm daemons of the test cluster need root")


def _log(text):
    sys.stderr.write("[%s] %s\n" % (time.strftime("%H:%M:%S"), text))
    sys.stderr.flush()


@pytest.fixture(scope="module")
def cluster():
    folder = Path(tempfile.mkdtemp(prefix="ensemble-nodes-")) / "cluster"
    done = subprocess.run([str(NODES), "start", str(folder), "--nodes", "3", "--owner", str(os.getpid())],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    nodes = [line.split()[1] for line in done.stdout.splitlines() if line.startswith("node ")]
    try:
        yield folder, nodes
    finally:
        names = (folder / "namespaces").read_text().split()[1::3]
        subprocess.run([str(NODES), "stop", str(folder)], timeout=180)
        left = set(names) & set(subprocess.run(["ip", "netns", "list"], capture_output=True,
                                               text=True).stdout.split())
        assert not left, "namespaces left: %s" % sorted(left)
        if not (folder / "namespaces").exists():  # every daemon stopped, every namespace gone
            shutil.rmtree(folder.parent, ignore_errors=True)


def _in_cluster(folder, *command):
    """The command line of `command` on the cluster's login node (the controller's namespace)."""
    return [str(NODES), "exec", str(folder)] + [str(c) for c in command]


def _squeue(folder, *options):
    done = subprocess.run(_in_cluster(folder, "squeue", "-h", *options), capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def _cpus(folder):
    done = subprocess.run(_in_cluster(folder, "sinfo", "-h", "-o", "%C"), capture_output=True, text=True,
                          timeout=60)
    return int(done.stdout.strip().split("/")[-1])  # allocated/idle/other/total


def _tool(*args, timeout):
    done = subprocess.run([str(TOOL)] + [str(a) for a in args], capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, "depletion-ensemble %s: exit %d\n%s\n%s" % (
        " ".join(map(str, args)), done.returncode, done.stdout, done.stderr)
    return done


def test_a_node_fails_and_only_the_missing_tasks_run_again(cluster, tmp_path):
    import depletion.ensemble.slurm as slurm
    from depletion.ensemble import store

    folder, nodes = cluster
    assert nodes == ["n1", "n2", "n3"]
    slots = _cpus(folder)
    tasks = 4 * slots  # several tasks per core: the failed node holds a small share of the work
    ensemble = make_ensemble(tmp_path / "cluster" / "world", TABLE)
    submit = ["slurm", ensemble, "--tasks", tasks, "--samples", SAMPLES, "--seed", SEED, "--", "--wait"]
    start = time.monotonic()
    first = subprocess.Popen(_in_cluster(folder, TOOL, *submit), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    try:
        # Wait until 40% of the blocks are done and a task running on the victim
        # has written a part but not all of them.
        plan = None
        victims = []
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline and first.poll() is None:
            if plan is None:
                loaded = store.load_plan(ensemble)
                plan = loaded[0] if loaded else None
            if plan is not None:
                running = [int(t) for t in _squeue(folder, "-w", VICTIM, "-t", "R", "-o", "%K")]
                done = store.complete_parts(ensemble)
                started = [t for t in running
                           if 0 < sum(b in done for b in plan.task_blocks(t, tasks)) < len(plan.task_blocks(t, tasks))]
                if started and len(done) >= 0.4 * len(plan.blocks()):
                    victims = running
                    break
            time.sleep(0.5)
        assert victims, "no task of node %s got halfway" % VICTIM
        parts_at_kill = len(store.complete_parts(ensemble))
        killed = subprocess.run([str(NODES), "kill", str(folder), VICTIM], capture_output=True, text=True,
                                timeout=60)
        assert killed.returncode == 0, killed.stderr
        _log("%.0f s: %s, tasks %s on it, %d of %d parts done" % (
            time.monotonic() - start, killed.stdout.strip(), victims, parts_at_kill, len(plan.blocks())))
        out, _ = first.communicate(timeout=1800)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    _log("%.0f s: the first array ended" % (time.monotonic() - start))
    assert "submitting %d of %d tasks" % (tasks, tasks) in out, out
    down = subprocess.run(_in_cluster(folder, "sinfo", "-h", "-n", VICTIM, "-o", "%t"), capture_output=True,
                          text=True, timeout=60).stdout.strip()
    assert down.startswith("down"), down

    lost = slurm.incomplete_tasks(ensemble, plan, tasks)
    assert lost and set(lost) <= set(victims), (lost, victims)
    kept = {t: [b for b in plan.task_blocks(t, tasks) if b in store.complete_parts(ensemble)] for t in lost}

    _log("tasks %s lost with node %s, %d of their blocks kept" % (lost, VICTIM, sum(map(len, kept.values()))))
    again = subprocess.run(_in_cluster(folder, TOOL, *submit), capture_output=True, text=True, timeout=1800)
    _log("%.0f s: the missing tasks ran again" % (time.monotonic() - start))
    assert again.returncode == 0, again.stdout + again.stderr
    assert "submitting %d of %d tasks (%d complete, skipped)" % (len(lost), tasks, tasks - len(lost)) \
        in again.stdout, again.stdout
    assert "--array=%s " % ",".join(map(str, lost)) in again.stdout, again.stdout
    assert slurm.incomplete_tasks(ensemble, plan, tasks) == []
    for t in lost:
        log = (ensemble / "Results" / "slurm" / ("task-%d.out" % t)).read_text()
        blocks = plan.task_blocks(t, tasks)
        assert re.search(r"task %d of %d: .*, %d blocks run \(%d already done\)"
                         % (t, tasks, len(blocks) - len(kept[t]), len(kept[t])), log), log
    # the resubmitted tasks ran on the nodes left
    job = re.search(r"job array (\d+)", again.stdout).group(1)
    hosts = set(_squeue(folder, "-t", "all", "-j", job, "-o", "%N"))
    assert hosts and VICTIM not in hosts, hosts

    _tool("merge", ensemble, timeout=900)
    cluster_time = time.monotonic() - start
    local = make_ensemble(tmp_path / "local" / "world", TABLE)
    start = time.monotonic()
    _tool("run", local, "--samples", SAMPLES, "--seed", SEED, "--threads", slots, timeout=1800)
    _log("%d samples: cluster of 3 nodes (%d CPUs, one failing) %.0f s end to end; one machine, %d threads, "
         "%.0f s" % (SAMPLES, slots, cluster_time, slots, time.monotonic() - start))
    same_results(ensemble, local)
