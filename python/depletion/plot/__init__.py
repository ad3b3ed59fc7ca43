"""Charts of runs and ensembles (matplotlib, the `charts` extra).

    run.py          the charts of one run
    ensemble.py     fan charts and distributions of an ensemble
"""
