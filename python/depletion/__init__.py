"""depletion: the depletion simulation as a Python library.

    import depletion
    inp = depletion.read_inputs(depletion.example("world"))   # parameters, fields, mines
    r = depletion.run(inp.edit({"kDD": 0.02}))                # one run, in memory
    r.countries.loc["Production"]                             # world production by year
    rs = depletion.run_many(inp, [{"kDD": 0.02}, {"kDD": 0.04}], threads=0)

The package's parts, one concept each (docs/python.md has the reference):

    depletion.runs          Inputs, Result, run, run_many (also here at the top)
    depletion.iamc          a Result as an IAMC table (pyam) and an xarray Dataset
    depletion.units         IAMC unit strings in UDUNITS form (CF netCDF)
    depletion.ensemble      factors, designs, the Ensemble and its store, outcomes
    depletion.sensitivity   Sobol and Morris indices, SALib's problem dictionary
    depletion.history       recorded production, hindcasts, calibration
    depletion.plot          charts as matplotlib Figures
    depletion.ema           the model as an EMA workbench Model
    depletion.cli           the command-line tools (thin layers over the above)
"""

from pathlib import Path

from . import _startup  # noqa: F401  (first: a console command's Ctrl-C while it starts)

__all__ = ["InputError", "Inputs", "Interrupted", "Result", "read_inputs", "select_rows", "run",
           "run_many", "run_series",
           "Ensemble", "example", "data_path", "PARAMETER_NAMES", "__version__"]

# The names of the top level live in their layers and are loaded when first
# asked for: `import depletion` itself imports neither numpy nor pandas, so
# that a console command can settle how numpy's libraries start (one BLAS
# thread) before they load, and a command that needs no table starts quickly.
_LAZY = {"Ensemble": "ensemble"}
_LAZY.update((name, "runs") for name in (
    "PARAMETER_NAMES", "InputError", "Inputs", "Interrupted", "Result", "read_inputs", "run",
    "run_many", "run_series", "select_rows"))


def __getattr__(name):
    if name == "__version__":
        # the compiled module's: the project's version, which pip's metadata holds too
        from . import _core

        value = getattr(_core, "__version__", "unknown")
        globals()[name] = value
        return value
    layer = _LAZY.get(name)
    if layer is None:
        raise AttributeError("module 'depletion' has no attribute %r" % name)
    import importlib

    value = getattr(importlib.import_module("." + layer, __name__), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_LAZY) | {"__version__"})


_HERE = Path(__file__).resolve().parent


def example(name="world"):
    """The folder of a bundled example (a run folder holding Inputs/), for
    example "world", "small" or "ensemble". Copy it before running into it:
    the installed examples are the package's own files."""
    folder = _HERE / "examples" / name
    if not (folder / "Inputs").is_dir():
        known = sorted(p.name for p in (_HERE / "examples").iterdir() if (p / "Inputs").is_dir()) \
            if (_HERE / "examples").is_dir() else []
        from .runs import InputError

        raise InputError("no bundled example %r (the examples: %s)"
                         % (name, ", ".join(known) or "none installed"))
    return folder


def data_path(*parts):
    """A path below the package's data folder, e.g. data_path("history") for
    the recorded production."""
    return _HERE.joinpath("data", *parts)
