"""Shared code of the command-line tools in tools/ (ensembles, sensitivity, hindcasts).

The scripts in tools/ find this package because their own folder is first on
sys.path. The simulation itself comes from the Python package `depletion`,
built into the checkout's build/python by CMake; `use_depletion()` puts it on
sys.path (DEPLETION_PYTHONPATH, when set, names another folder holding it).
`load_hindcast()` gives its module depletion.hindcast, which works without the
build too.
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


def load_hindcast():
    """The module depletion.hindcast: from the built package when there is one
    (the package exports the function under the module's name, so it is
    fetched by its full name), else straight from the checkout's file, which
    needs only pandas and numpy (the package itself needs its compiled part)."""
    import importlib
    import importlib.util

    folder = depletion_path()
    if not os.environ.get("DEPLETION_PYTHONPATH") and \
            not (folder / "depletion" / "hindcast.py").exists():
        folder = ROOT / "python"
    sys.path.insert(0, str(folder))
    try:
        return importlib.import_module("depletion.hindcast")
    except ImportError:
        path = ROOT / "python" / "depletion" / "hindcast.py"
        module_spec = importlib.util.spec_from_file_location("depletion_hindcast", path)
        module = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(module)
        return module
