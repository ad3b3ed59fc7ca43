"""Charts of runs, ensembles and hindcasts (matplotlib, the `charts` extra).
Every chart is a matplotlib Figure of its own (no pyplot state): shown inline
in Jupyter, written with fig.savefig.

    run.py          the charts of one run: figures(result or run folder)
    ensemble.py     fan charts and distributions: figures(ensemble, folder or Dataset)
    hindcast.py     a run against the records: figures(result or run folder)
"""
