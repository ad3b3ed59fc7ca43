"""Global sensitivity analysis of an ensemble: Sobol indices (first, total and
second order) from a Saltelli design, Morris elementary effects, and the
indices of every year of a series.

    estimators.py   the estimators, on plain arrays
    analysis.py     the tables of an ensemble's outcomes
    salib.py        SALib's problem dictionary of the factors, the Saltelli rows in SALib's order
"""
