"""What a console command of the package does before anything else is
imported: a Ctrl-C while it still starts ends it at once as an interrupt, and
numpy's linear algebra gets one thread."""

import os
import signal
import sys


def _interrupted_while_starting(number, frame):
    # A Ctrl-C while a tool still imports what it needs: nothing is written
    # yet, so it ends at once as an interrupt (130), not with a traceback.
    sys.stderr.write("interrupted\n")
    os._exit(128 + number)


def _run_as_module():
    """Whether this process was started as python -m depletion.cli.TOOL (as the
    Slurm and Dask tasks start)."""
    argv = list(getattr(sys, "orig_argv", []))
    return any(a == "-m" and b.startswith("depletion.cli.") for a, b in zip(argv, argv[1:]))


# Whether this process is a console command of the package (depletion-ensemble,
# ...), and whether it is a command at all, a console one or a module run (not
# a program or a test that imports the package).
CONSOLE = os.path.basename(sys.argv[0] if sys.argv else "").startswith("depletion-")
COMMAND = CONSOLE or _run_as_module()

# Only when a console command of the package is starting.
if CONSOLE and signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, _interrupted_while_starting)

# A command runs its simulations side by side, one per core; what it asks of
# numpy's BLAS (the charts' transforms, the sums of an analysis) is small.
# OpenBLAS would start a thread per core in every process, which spin for a
# while at start and after each call (about 1.4 s of CPU time per start on 15
# cores, taken from the simulations). Before numpy loads, and only where the
# user has not chosen.
if COMMAND and "numpy" not in sys.modules:
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
