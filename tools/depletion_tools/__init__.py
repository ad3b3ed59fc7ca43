"""Shared code of the command-line tools in tools/ (ensembles, sensitivity, hindcasts).

The scripts in tools/ find this package because their own folder is first on
sys.path. The simulation itself comes from the Python package `depletion`,
built into the checkout's build/python by CMake; `use_depletion()` puts it on
sys.path (DEPLETION_PYTHONPATH, when set, names another folder holding it).
"""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent


def depletion_path():
    """The folder that holds the built `depletion` package."""
    override = os.environ.get("DEPLETION_PYTHONPATH")
    if override:
        return Path(override)
    return ROOT / "build" / "python"


def use_depletion():
    """Imports and returns the `depletion` package of this checkout's build."""
    folder = str(depletion_path())
    if folder not in sys.path:
        sys.path.insert(0, folder)
    try:
        import depletion
    except ImportError as error:
        raise SystemExit(
            "depletion: the Python package is not built (%s); build it with "
            "`cmake -S . -B build && cmake --build build`" % error)
    return depletion
