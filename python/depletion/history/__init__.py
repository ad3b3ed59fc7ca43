"""Recorded production and the model held against it.

    hindcast.py     the records (the package's data/history) and the errors of
                    a run's 5-year means against them; the floor of the URRs
    priors.py       one prior of the URR per resource row, from published
                    reserves and resources (the package's data/resources)
    calibration.py  the search that calibrates a run folder against the
                    records within the priors, held-out years, the spread
    rejection.py    the samples of an ensemble whose hindcast is close enough
                    (rejection sampling)
"""
