"""The command-line tools, each a thin layer over the package: it parses its
arguments, calls the API and reports. Installed as console commands named
depletion-<tool> (depletion-plot, depletion-ensemble, depletion-hindcast,
depletion-calibrate, depletion-example); `python -m depletion.cli.<tool>`
runs the same."""

import signal

from .. import _startup  # noqa: F401  (imported first by the package)


def interrupts_raise():
    """From here on a Ctrl-C raises KeyboardInterrupt again, for the tool to
    end what it does and report it (its main calls this first)."""
    signal.signal(signal.SIGINT, signal.default_int_handler)
