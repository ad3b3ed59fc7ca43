"""The walk-through of docs/python.md runs as written (its chart drawn into
a scratch folder) and gives the numbers it shows."""

import os
import re

from conftest import ROOT


def test_walk_through_runs(tmp_path):
    text = (ROOT / "docs" / "python.md").read_text()
    blocks = [b for b in re.findall(r"```python\n(.*?)```", text, re.S) if "sys.path" not in b]
    chart = tmp_path / "chart.png"
    here = os.getcwd()
    os.chdir(ROOT)
    try:
        names = {}
        for block in blocks:
            exec(compile(block.replace("docs/images/python-saudi-oil.png", str(chart)),
                         "docs/python.md", "exec"), names)
    finally:
        os.chdir(here)
    assert chart.stat().st_size > 10000
    assert (names["base"].status, names["bigger"].status) == (0, 0)
    shown = re.search(r"# \((100), (\d+), (\d+)\)", text).groups()
    runs, peaks = names["runs"], names["peaks"]
    assert ([r.status for r in runs].count(0), min(peaks), max(peaks)) == tuple(map(int, shown))
    assert names["r"].status == 0
    # run_series gives the same peaks as the tables of run_many
    assert names["rate"].shape == tuple(map(int, re.search(r"# \((\d+), (\d+), (\d+)\)\n", text[
        text.index("rate.shape"):]).groups()))
    assert (int(names["peak_years"].min()), int(names["peak_years"].max())) == (min(peaks), max(peaks))
