"""The walk-through notebook, examples/python-walkthrough.ipynb, is the
walk-through of docs/python.md (tools/walkthrough-notebook writes it), and it
runs from a scratch folder in a real Jupyter kernel, its charts shown inline."""

import importlib.machinery
import importlib.util
import json
import os
import sys
from pathlib import Path

import nbformat
from nbclient import NotebookClient

from conftest import ROOT

NOTEBOOK = ROOT / "examples" / "python-walkthrough.ipynb"


def writer():
    path = ROOT / "tools" / "walkthrough-notebook"
    loader = importlib.machinery.SourceFileLoader("walkthrough_notebook", str(path))
    module_spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(module_spec)
    loader.exec_module(module)
    return module


def test_the_notebook_is_the_walk_through():
    shipped = json.loads(NOTEBOOK.read_text())
    made = writer().notebook((ROOT / "docs" / "python.md").read_text())
    assert [("".join(c["source"]), c["cell_type"]) for c in shipped["cells"]] == \
        [("".join(c["source"]), c["cell_type"]) for c in made["cells"]], \
        "run tools/walkthrough-notebook after changing docs/python.md"


def test_the_notebook_runs_from_any_folder(tmp_path, monkeypatch):
    # The kernel is this interpreter's, the one with the package installed.
    monkeypatch.setenv("PATH", os.pathsep.join([str(Path(sys.executable).parent),
                                                os.environ.get("PATH", "")]))
    nb = nbformat.read(NOTEBOOK, as_version=4)
    NotebookClient(nb, timeout=600, kernel_name="python3",
                   resources={"metadata": {"path": str(tmp_path)}}).execute()
    outputs = [o for c in nb.cells if c.cell_type == "code" for o in c.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    # the charts show inline: at least one cell displays a PNG
    assert any("image/png" in o.get("data", {}) for o in outputs)
    assert (tmp_path / "walkthrough-ensemble" / "Results" / "ensemble.nc").exists()
