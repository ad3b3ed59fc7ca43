"""Recorded production and the model held against it.

    hindcast.py     the records (the package's data/history) and the errors of
                    a run's 5-year means against them
    calibrate.py    the samples of an ensemble whose hindcast is close enough
"""
