"""Uncertainty.csv: bad input is refused with file, line and cell, exit 2, nothing written."""

import pytest

from conftest import make_ensemble, tool
from depletion.ensemble import factors as uncertainty

HEADER = "factor,target,how,distribution,a,b,c\n"
GOOD = "demand growth,kDD,set,uniform,0.02,0.04,\n"

# name: (table text after the header, line, text the message holds)
BAD = {
    "unknown parameter": ("x,kDDD,set,uniform,0,1,\n", 2, "cell target: unknown parameter 'kDDD'"),
    "unknown column": (GOOD + "x,Field.csv:resourceURX,scale,uniform,0.9,1.1,\n", 3,
                       "Field.csv has no column 'resourceURX'"),
    "unknown table": ("x,Well.csv:resourceURR,scale,uniform,0.9,1.1,\n", 2, "cell target: unknown table"),
    "name column": ("x,Mine.csv:Country,set,uniform,0,1,\n", 2, "Country is a name column"),
    "selection matches no row": ("x,Field.csv:capacity[Country=Atlantis],set,uniform,1,2,\n", 2,
                                 "cell target:"),
    "selection of an unknown column": ("x,Mine.csv:capacity[Planet=Mars],set,uniform,1,2,\n", 2,
                                       "cell target:"),
    "scale of cells that hold none": ("x,Field.csv:capacity[Country=Norway],scale,uniform,0.9,1.1,\n", 2,
                                      "every selected capacity cell of Field.csv holds none"),
    "unknown distribution": ("x,kDD,set,gamma,1,2,\n", 2, "cell distribution: unknown distribution 'gamma'"),
    "unknown how": ("x,kDD,times,uniform,1,2,\n", 2, "cell how: 'times'"),
    "uniform low >= high": ("x,kDD,set,uniform,0.04,0.02,\n", 2, "cells a,b: uniform needs low a < high b"),
    "uniform missing bound": ("x,kDD,set,uniform,0.04,,\n", 2, "cell b: uniform needs a number"),
    "uniform with a third cell": ("x,kDD,set,uniform,0.02,0.04,9\n", 2, "cell c: must be empty"),
    "normal sd <= 0": ("x,kDD,add,normal,0,0,\n", 2, "cells a,b: normal needs a standard deviation b > 0"),
    "lognormal sigma < 0": ("x,kDD,scale,lognormal,0,-1,\n", 2, "lognormal needs a sigma b > 0"),
    "loguniform bound <= 0": ("x,kDD,set,loguniform,0,1,\n", 2, "loguniform needs 0 < low a"),
    "triangular mode outside": ("x,kDD,set,triangular,1,3,2\n", 2, "cells a,b,c: triangular needs"),
    "choice of no numbers": ("x,kDD,set,choice,low;high,,\n", 2, "cell a: choice needs numbers"),
    "repeated factor": (GOOD + "demand growth,k1,set,uniform,0,1,\n", 3,
                        "cell factor: 'demand growth' is also the factor of line 2"),
    "two factors on one cell": ("a,Field.csv:resourceURR[Mineral=Oil],scale,uniform,0.9,1.1,\n"
                                "b,Field.csv:resourceURR[Country=SaudiArabia],scale,uniform,0.9,1.1,\n", 3,
                                "changes cells that the factor of line 2 also changes"),
    "too many cells": ("x,kDD,set,uniform,0,1,,extra\n", 2, "8 cells, the header has 7"),
}


@pytest.fixture(scope="module")
def base(tmp_path_factory, depletion):
    folder = make_ensemble(tmp_path_factory.mktemp("base"), HEADER + GOOD)
    return folder, depletion.read_inputs(str(folder))


@pytest.mark.parametrize("case", sorted(BAD))
def test_bad_table(case, base, depletion, tmp_path):
    folder, inputs = base
    body, line, expected = BAD[case]
    path = tmp_path / "Uncertainty.csv"
    path.write_text(HEADER + body)
    with pytest.raises(uncertainty.UncertaintyError) as error:
        uncertainty.read_uncertainty(path, inputs, depletion)
    messages = error.value.messages
    assert any(m.startswith("%s: line %d" % (path, line)) and expected in m for m in messages), messages


@pytest.mark.parametrize("text,expected", [
    ("", "line 1: the header must be"),
    ("name,target,how,distribution,a,b,c\n" + GOOD, "line 1: the header must be"),
    (HEADER, "no factor (the table holds only its header)"),
])
def test_bad_file(text, expected, base, depletion, tmp_path):
    path = tmp_path / "Uncertainty.csv"
    path.write_text(text)
    with pytest.raises(uncertainty.UncertaintyError) as error:
        uncertainty.read_uncertainty(path, base[1], depletion)
    assert str(path) in str(error.value) and expected in str(error.value)


def test_every_problem_is_reported_and_nothing_written(tmp_path):
    folder = make_ensemble(tmp_path / "ens", HEADER + "x,kDDD,set,uniform,0,1,\n" + GOOD
                           + "y,kDD,set,normal,0,-1,\n")
    done = tool("run", folder, "--samples", 4, check=2)
    assert "Uncertainty.csv: line 2, cell target: unknown parameter 'kDDD'" in done.stderr
    assert "Uncertainty.csv: line 4, cells a,b: normal needs" in done.stderr
    assert not (folder / "Results").exists()


def test_a_good_table(base, depletion, tmp_path):
    path = tmp_path / "Uncertainty.csv"
    path.write_text(HEADER + GOOD + "coal,Mine.csv:resourceURR[Mineral=Coal;Continent=Asia],scale,lognormal,0,0.25,\n"
                    + "pick,k1,set,choice,0.1;0.3,,\n")
    factors = uncertainty.read_uncertainty(path, base[1], depletion)
    assert [f.name for f in factors] == ["demand growth", "coal", "pick"]
    assert factors[1].table == "Mine.csv" and factors[1].column == "resourceURR" and len(factors[1].rows) >= 2
    assert factors[2].distribution.choices == (0.1, 0.3)
