"""What a console command of the package does before anything else is
imported: a Ctrl-C while it still starts ends it at once as an interrupt."""

import os
import signal
import sys


def _interrupted_while_starting(number, frame):
    # A Ctrl-C while a tool still imports what it needs: nothing is written
    # yet, so it ends at once as an interrupt (130), not with a traceback.
    sys.stderr.write("interrupted\n")
    os._exit(128 + number)


# Only when a console command of the package is starting (not when a
# program or a test imports the package).
if os.path.basename(sys.argv[0] if sys.argv else "").startswith("depletion-") \
        and signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, _interrupted_while_starting)
