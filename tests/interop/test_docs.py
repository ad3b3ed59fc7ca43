"""The section of docs/python.md on pyam, xarray, SALib and the EMA workbench
runs as written from a folder outside the checkout, and shows what it says."""

import os
import re
from pathlib import Path

import numpy as np

DOC = Path(__file__).resolve().parents[2] / "docs" / "python.md"
SECTION = "## Working with pyam, xarray, SALib and the EMA workbench"


def test_section_runs_as_written(tmp_path):
    text = DOC.read_text()
    section = text[text.index(SECTION):]
    following = section.find("\n## ", len(SECTION))
    section = section if following < 0 else section[:following]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 6
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        names = {}
        for block in blocks:
            exec(compile(block, str(DOC), "exec"), names)
    finally:
        os.chdir(here)
    assert names["iamc"].check_aggregate("Primary Energy") is None
    assert (names["nc"].attrs["Conventions"], names["nc"].rate.attrs["units"]) == \
        ("CF-1.8", "EJ year-1")
    assert names["problem"](names["ens"].factors)["dists"] == ["unif", "triang", "unif"]
    assert set(names["indices"]) >= {"S1", "S1_conf", "ST", "ST_conf"}
    assert len(names["outcomes"]["World|peak_year"]) == 20
    assert np.array_equal(names["outcomes"]["World|peak_year"], names["kept"])
    assert sorted(os.listdir(tmp_path)) == []   # nothing written where it ran
