"""The command-line tools, each a thin layer over the package: it parses its
arguments, calls the API and reports. Installed as console commands named
depletion-<tool> (depletion-plot, depletion-ensemble, depletion-hindcast,
depletion-calibrate, depletion-example); `python -m depletion.cli.<tool>`
runs the same."""

import functools
import signal

from .. import _startup  # noqa: F401  (imported first by the package)


def interrupts_raise():
    """From here on a Ctrl-C raises KeyboardInterrupt again, for the tool to
    end what it does and report it (its main calls this first)."""
    signal.signal(signal.SIGINT, signal.default_int_handler)


def ignores_late_interrupts(main):
    """Once `main` has returned (its work done, its exit status settled), a
    command ignores Ctrl-C: the interpreter, shutting down, would put back the
    system's default action, and a Ctrl-C in those last moments would end the
    finished command as killed by the signal instead of with its status.
    Only in a command's own process (a test calling main keeps its Ctrl-C)."""

    @functools.wraps(main)
    def command(*args, **kwargs):
        try:
            return main(*args, **kwargs)
        finally:
            if _startup.COMMAND:
                signal.signal(signal.SIGINT, signal.SIG_IGN)

    return command
