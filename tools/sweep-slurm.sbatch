#!/usr/bin/env bash
# One task of a Slurm job array runs one scenario of a prepared sweep: task N
# runs the scenario on line N of OUT/scenarios.txt. A scenario that finished
# before (its exit-status file holds 0 and its run wrote its completion marker
# Outputs/manifest.json) is not run again, so the same array can be submitted
# again after a failure or a time-out. Submitted again while the first array
# still runs, a task whose scenario is running in the first finds its run folder
# locked by the program and leaves it to that run: no scenario runs twice at once.
#
#   tools/sweep prepare BASE VARIATIONS OUT          (on the login node)
#   tools/sweep slurm OUT [SBATCH-OPTION...]         (submits this script), or by hand:
#   sbatch --array=1-$(wc -l < OUT/scenarios.txt) tools/sweep-slurm.sbatch \
#       "$PWD/tools/sweep" "$(realpath OUT)" "$PWD/build/depletion"
#   tools/sweep collect OUT                          (once every task has ended)
#
# Arguments: the path of tools/sweep, the sweep folder OUT and the depletion
# program, all absolute (Slurm runs a copy of this script, on another node,
# which needs them on a shared file system).
# Each task writes only inside OUT: its scenario folder and its log
# OUT/logs/task-N.txt, appended to (Slurm's own output file is switched off
# below; give --output on the sbatch line to have it anyway).
#SBATCH --job-name=depletion-sweep
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=2G
#SBATCH --time=01:00:00
#SBATCH --output=/dev/null
set -euo pipefail
case "${1:-}" in -h | --help)
    sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac
[ $# -eq 3 ] || { echo "usage: sbatch --array=1-N $0 SWEEP OUT BINARY" >&2; exit 2; }
sweep=$1
out=$2
binary=$3
task=${SLURM_ARRAY_TASK_ID:?submit this script as a job array (sbatch --array=1-N)}

mkdir -p "$out/logs"
# Appended to, not replaced: the same array submitted again while the first still
# runs has tasks of the same numbers, and each one's lines are kept.
exec >>"$out/logs/task-$task.txt" 2>&1
name=$(sed -n "${task}p" "$out/scenarios.txt")
[ -n "$name" ] || { echo "no scenario on line $task of $out/scenarios.txt"; exit 2; }
echo "task $task of job ${SLURM_ARRAY_JOB_ID:-?}: scenario $name on $(hostname)"
exec "$sweep" one --if-unfinished --binary "$binary" "$out" "$name"
