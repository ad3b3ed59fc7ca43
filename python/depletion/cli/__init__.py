"""The command-line tools, each a thin layer over the package: it parses its
arguments, calls the API and reports. Installed as console commands named
depletion-<tool> (depletion-plot, depletion-ensemble, depletion-hindcast,
depletion-calibrate, depletion-example); `python -m depletion.cli.<tool>`
runs the same."""

import os
import signal
import sys


def _interrupted_while_starting(number, frame):
    # A Ctrl-C while a tool still imports what it needs: nothing is written
    # yet, so it ends at once as an interrupt (130), not with a traceback.
    sys.stderr.write("interrupted\n")
    os._exit(128 + number)


def interrupts_raise():
    """From here on a Ctrl-C raises KeyboardInterrupt again, for the tool to
    end what it does and report it (its main calls this first)."""
    signal.signal(signal.SIGINT, signal.default_int_handler)


# Only when a console command of the package is starting (not when a
# program or a test imports the package).
if os.path.basename(sys.argv[0] if sys.argv else "").startswith("depletion-") \
        and signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, _interrupted_while_starting)
