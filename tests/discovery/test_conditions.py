"""Conditions over a sample's outcomes: what they evaluate to on a small
table whose answers are worked by hand, and what they refuse."""

import numpy as np
import pandas as pd
import pytest

from depletion.discovery import DiscoveryError, conditions

NAN = np.nan
# Four samples: World.shortfall_year is missing (never short) in the second.
TABLE = pd.DataFrame({
    "World.shortfall_year": [2030.0, NAN, 2050.0, 2060.0],
    "Oil.peak_year": [2020.0, 2035.0, 2029.0, 2040.0],
    "Oil.production_2030": [100.0, 80.0, 50.0, 90.0],
    "North Sea.peak_year": [1999.0, 2001.0, 2000.0, 2002.0],
    "Outcome.oil_2040": [60.0, 90.0, 20.0, NAN],
})

CASES = [
    ("Oil.peak_year < 2030", [1, 0, 1, 0]),
    ("2025 <= Oil.peak_year < 2036", [0, 1, 1, 0]),
    ("World.shortfall_year is None", [0, 1, 0, 0]),
    ("World.shortfall_year is not None", [1, 0, 1, 1]),
    ("World.shortfall_year is None or World.shortfall_year >= 2050", [0, 1, 1, 1]),
    # every comparison with a missing value is false, != too
    ("World.shortfall_year >= 2050", [0, 0, 1, 1]),
    ("not World.shortfall_year < 2050", [0, 1, 1, 1]),
    ("World.shortfall_year != 2030", [0, 0, 1, 1]),
    ("World.shortfall_year == 2050 and Oil.peak_year < 2030", [0, 0, 1, 0]),
    # arithmetic, bare and Outcome. names of an outcome computed in Python
    ("oil_2040 > 0.8 * Oil.production_2030", [0, 1, 0, 0]),
    ("Outcome.oil_2040 - 10 > -Oil.production_2030 + 100", [1, 1, 0, 0]),
    ("oil_2040 is None", [0, 0, 0, 1]),
    ("`North Sea`.peak_year >= 2001", [0, 1, 0, 1]),
    ("(Oil.peak_year < 2030) or (Oil.production_2030 / 2 >= 45)", [1, 0, 1, 1]),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_condition_values(text, expected):
    got = conditions.evaluate(text, TABLE)
    assert got.dtype == bool and got.tolist() == [bool(e) for e in expected]


def test_a_function_of_the_row_gives_the_same():
    got = conditions.evaluate(lambda row: bool(row["Oil.peak_year"] < 2030), TABLE)
    assert got.tolist() == conditions.evaluate("Oil.peak_year < 2030", TABLE).tolist()


REFUSED = [
    ("__import__('os').system('true')", "is not allowed"),
    ("Oil.peak_year < len('x')", "is not allowed"),
    ("Oil.peak_year.real < 2030", "is not allowed"),
    ("Oil.peak_year[0] < 2030", "is not allowed"),
    ("Oil.peak_year < 'x'", "is not a number"),
    ("(lambda: 1)() < 2", "is not allowed"),
    ("Oil.peak_year", "gives a number, not true or false"),
    ("Oil.peak_year +", "is not an expression"),
    ("2020 < 2030", "names no outcome"),
    ("Gold.peak_year < 2030", "names no outcome 'Gold.peak_year'"),
    ("demand_growth > 0.03", "names no outcome 'demand_growth'"),
    ("Oil.peak_year < None", "is None"),
    ("Oil.peak_year is 2030", "is None"),
    ("Oil.peak_year in (2020, 2030)", "is not allowed"),
    ("Oil.peak_year < 2030 and 5", "join comparisons"),
    ("`Oil.peak_year < 2030", "not closed"),
    ("", "an expression over the outcomes"),
]


@pytest.mark.parametrize("text,message", REFUSED)
def test_refused(text, message):
    with pytest.raises(DiscoveryError, match=None) as caught:
        conditions.evaluate(text, TABLE)
    assert message in str(caught.value)
    assert "\n" not in str(caught.value)


def test_a_function_must_give_a_boolean():
    with pytest.raises(DiscoveryError, match="True or False"):
        conditions.evaluate(lambda row: row["Oil.peak_year"], TABLE)
    with pytest.raises(DiscoveryError, match="failed on a sample: KeyError"):
        conditions.evaluate(lambda row: row["Gold"] > 1, TABLE)
