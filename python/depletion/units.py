"""Units of the series: the IAMC unit strings modellers write (EJ/yr, Mtoe/yr,
bcm/yr, ...) as strings that UDUNITS parses, for the `units` attributes of
the netCDF files and xarray Datasets (CF conventions, section 3.1).

The IAMC strings label tables (percentiles.csv, `Result.to_iamc`) as they are
given; netCDF needs UDUNITS, which reads a few of them otherwise than an
energy modeller means them: in UDUNITS `a` is the are (100 m2), not the year,
and `kt` the knot. A rate `AMOUNT/yr` (also `/a`, `/year`) becomes
`AMOUNT year-1`, with the common amounts that UDUNITS does not know written
out in units it does (1 Mtoe = 41.868 PJ, 1 Mtce = 29.3076 PJ, IEA
conventions); anything else must be a UDUNITS string itself. cf_units (the
Python interface to UDUNITS) judges the result.
"""

import re

__all__ = ["DEFAULT", "udunits"]

DEFAULT = "EJ/yr"
# Amounts of the IAMC unit lists that UDUNITS does not know or reads otherwise.
_AMOUNTS = {
    "TWh": "TW h",
    "GWh": "GW h",
    "Mtoe": "41.868 PJ",
    "ktoe": "41.868 TJ",
    "Mtce": "29.3076 PJ",
    "bcm": "1e9 m3",
    "Tcf": "1e12 ft3",
    "kt": "1e3 t",
    "Mbbl": "1e6 bbl",
    "Mb": "1e6 bbl",
    "mb": "1e6 bbl",
}
_PER = {"yr": "year-1", "a": "year-1", "year": "year-1", "d": "day-1", "day": "day-1"}
_RATE = re.compile(r"\s*(?P<amount>.*?)\s*/\s*(?P<per>yr|a|year|d|day)\s*")


def udunits(unit):
    """The UDUNITS string of an IAMC unit string: "EJ/yr" -> "EJ year-1".

    Raises ValueError, with one line saying why, when UDUNITS cannot parse it."""
    if not isinstance(unit, str) or not unit.strip():
        raise ValueError("the unit %r is empty" % (unit,))
    match = _RATE.fullmatch(unit)
    if match:
        amount = match.group("amount")
        text = "%s %s" % (_AMOUNTS.get(amount, amount), _PER[match.group("per")])
    else:
        text = _AMOUNTS.get(unit.strip(), unit.strip())
    try:
        import cf_units
    except ImportError:
        raise ValueError("the unit %r cannot be checked: cf_units is missing "
                         "(pip install 'depletion[netcdf]')" % unit) from None
    try:
        parsed = cf_units.Unit(text)
    except ValueError:
        parsed = None
    if parsed is None or parsed.is_unknown() or parsed.is_no_unit():
        raise ValueError("the unit %r is not one UDUNITS reads (for example EJ/yr, Mt/yr, "
                         "Mtoe/yr, bcm/yr, or a UDUNITS string such as 'EJ year-1')" % unit)
    return text
