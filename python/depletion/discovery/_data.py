"""Checks and normal forms of the plain data the discovery tools read.

A factor table is a DataFrame with one row a sample and one column a factor.
A factor is numeric (float or integer) or categorical (a pandas Categorical,
strings or booleans); every other kind of column, a missing value or a name
given twice is refused with a DiscoveryError that names the column.
"""

import numbers

import numpy as np
import pandas as pd


class DiscoveryError(ValueError):
    """Bad input to a discovery or robustness tool (a ValueError)."""


def factor_table(x, what="x"):
    """x as a fresh DataFrame indexed 0..n-1 whose columns are float64, int64 or
    category (without unused categories); DiscoveryError for anything else."""
    if not isinstance(x, pd.DataFrame):
        raise DiscoveryError("%s must be a pandas DataFrame of factor values (one column a "
                             "factor), not %s" % (what, type(x).__name__))
    if x.shape[1] == 0:
        raise DiscoveryError("%s has no factor columns" % what)
    if x.shape[0] == 0:
        raise DiscoveryError("%s has no samples (no rows)" % what)
    names = [str(c) for c in x.columns]
    seen = set()
    for name in names:
        if name in seen:
            raise DiscoveryError("%s names the factor %r twice" % (what, name))
        seen.add(name)
    columns = {}
    for column, name in zip(x.columns, names):
        columns[name] = _factor_column(x[column], name, what)
    return pd.DataFrame(columns, index=pd.RangeIndex(x.shape[0]))


def _factor_column(series, name, what):
    values = series.reset_index(drop=True)
    if values.isna().any():
        row = int(np.flatnonzero(values.isna().to_numpy())[0])
        raise DiscoveryError("%s: factor %r has a missing value (row %d)" % (what, name, row))
    dtype = values.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        return values.cat.remove_unused_categories()
    if pd.api.types.is_bool_dtype(dtype):
        return values.astype(bool).astype("category")
    if pd.api.types.is_integer_dtype(dtype):
        return values.astype(np.int64)
    if pd.api.types.is_float_dtype(dtype):
        out = values.astype(np.float64)
        if not np.isfinite(out.to_numpy()).all():
            raise DiscoveryError("%s: factor %r has a value that is not finite" % (what, name))
        return out
    if pd.api.types.is_string_dtype(dtype) or dtype == object:
        kinds = {type(v) for v in values}
        if all(issubclass(k, str) for k in kinds) or all(issubclass(k, (bool, np.bool_))
                                                          for k in kinds):
            return values.astype("category")
        bad = next(v for v in values if not isinstance(v, str))
        raise DiscoveryError("%s: factor %r holds a value of type %s (%r): a factor is "
                             "numeric or categorical (strings, booleans or a pandas "
                             "Categorical)" % (what, name, type(bad).__name__, bad))
    raise DiscoveryError("%s: factor %r has values of type %s: a factor is numeric or "
                         "categorical (strings, booleans or a pandas Categorical)"
                         % (what, name, dtype))


def condition(y, n, what="y"):
    """y as a boolean array of length n that is neither all false nor all true."""
    if isinstance(y, (pd.Series, pd.Index)):
        values = y.to_numpy()
    else:
        values = np.asarray(y)
    if values.ndim != 1:
        raise DiscoveryError("%s must be one boolean per sample, not an array of shape %s"
                             % (what, values.shape))
    if values.shape[0] != n:
        raise DiscoveryError("%s has %d values but x has %d samples: one value per sample"
                             % (what, values.shape[0], n))
    if values.dtype != bool:
        ok = values.dtype.kind in "iuf" or values.dtype == object
        if ok:
            try:
                as_float = values.astype(np.float64)
            except (TypeError, ValueError):
                ok = False
            else:
                ok = bool(np.isin(as_float, (0.0, 1.0)).all())
        if not ok:
            raise DiscoveryError("%s must be boolean (true where the condition holds); it "
                                 "holds values other than true/false or 1/0" % what)
        values = as_float == 1.0
    hits = int(values.sum())
    if hits == 0:
        raise DiscoveryError("the condition holds in none of the %d samples: there is no "
                             "region to find" % n)
    if hits == n:
        raise DiscoveryError("the condition holds in all %d samples: there is no region to "
                             "find" % n)
    return values.astype(bool)


def fraction(value, what, low=0.0, high=1.0):
    """value as a float strictly between low and high."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real) or \
            not low < float(value) < high:
        raise DiscoveryError("%s must be a number between %g and %g (exclusive), not %r"
                             % (what, low, high, value))
    return float(value)


def count(value, what, low=1):
    """value as an int of at least low."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < low:
        raise DiscoveryError("%s must be a whole number of at least %d, not %r"
                             % (what, low, value))
    return int(value)


def plain_text(text):
    """text for a matplotlib label drawn literally: a '$' would start mathtext."""
    return str(text).replace("$", r"\$")
