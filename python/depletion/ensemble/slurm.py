"""Running an ensemble as a Slurm job array.

The array has one task per contiguous run of blocks of samples (not one job
per sample: a million samples are still K tasks). Each task runs its blocks
in-process on the cores Slurm gave it and writes one part file per block
(store.py), so a task that fails or runs out of time keeps its finished
blocks. Submitting again submits only the tasks that have a block without its
part; `depletion-ensemble merge` joins the parts once every task is done.
"""

import os
import shlex
import subprocess
import sys
from pathlib import Path

from . import store

SCRIPT = "ensemble.sbatch"


def task_threads():
    """The cores Slurm gave this task (one when it says nothing)."""
    for name in ("SLURM_CPUS_PER_TASK", "SLURM_JOB_CPUS_PER_NODE", "SLURM_CPUS_ON_NODE"):
        value = os.environ.get(name, "")
        digits = value.split("(")[0].split(",")[0]
        if digits.isdigit() and int(digits) > 0:
            return int(digits)
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def incomplete_tasks(ensemble, plan, tasks):
    done = store.complete_parts(ensemble)
    return [t for t in range(tasks) if any(b not in done for b in plan.task_blocks(t, tasks))]


def write_script(ensemble, tasks):
    ensemble = Path(ensemble).resolve()
    folder = store.results_dir(ensemble) / "slurm"
    folder.mkdir(parents=True, exist_ok=True)
    lines = [
        "#!/bin/sh",
        "#SBATCH --job-name=ensemble-%s" % ensemble.name.replace(" ", "_"),
        "#SBATCH --output=%s/task-%%a.out" % folder,
        "# One task of an ensemble run: its contiguous blocks of samples, in-process.",
        # The interpreter this tool runs in, with the package it has installed.
        'exec %s -m depletion.cli.ensemble task %s --task "$SLURM_ARRAY_TASK_ID" --tasks %d'
        % (shlex.quote(sys.executable), shlex.quote(str(ensemble)), tasks),
        "",
    ]
    path = folder / SCRIPT
    path.write_text("\n".join(lines))
    path.chmod(0o755)
    return path


def submit(ensemble, plan, tasks, sbatch_options, sbatch="sbatch"):
    """Submits the incomplete tasks; returns the exit status for the command line."""
    todo = incomplete_tasks(ensemble, plan, tasks)
    if not todo:
        print("all %d tasks are complete; join them with `depletion-ensemble merge %s`" % (tasks, ensemble))
        return 0
    script = write_script(ensemble, tasks)
    command = [sbatch, "--parsable", "--array=" + ",".join(str(t) for t in todo)] + list(sbatch_options) \
        + [str(script)]
    skipped = tasks - len(todo)
    print("submitting %d of %d tasks%s: %s" % (len(todo), tasks,
                                               " (%d complete, skipped)" % skipped if skipped else "",
                                               " ".join(shlex.quote(c) for c in command)))
    sys.stdout.flush()
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    except OSError as error:
        sys.stderr.write("ensemble: cannot run %s: %s\n" % (sbatch, error.strerror))
        return 2
    job = done.stdout.strip().split(";")[0]
    if job:
        print("job array %s" % job)
    if done.returncode != 0:
        sys.stderr.write("ensemble: sbatch ended with status %d; submit again to rerun the tasks "
                         "that did not finish\n" % done.returncode)
        return 1
    return 0
