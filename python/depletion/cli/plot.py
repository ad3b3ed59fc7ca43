"""Charts of a finished depletion run.

    depletion-plot RUNFOLDER

Reads the tables under RUNFOLDER/Outputs/ and writes, into
RUNFOLDER/Outputs/Plots/ (created when missing), one SVG and one PNG per chart
and an index.html that shows them all on one page:

  world        world production stacked by mineral (Minerals.csv), with the
               recycled amount stacked on top when the run recycles, and the
               demand line
  continents   production stacked by continent (Continents.csv)
  types-M      the types of mineral M stacked (Minerals/M.csv)
  countries-M  the ten largest producing countries of mineral M as lines
               (Raw_Summary.csv, summed by country)

A run of any size gets a bounded number of charts and series: a stacked chart
shows at most 12 areas (the 11 largest series, the rest summed as "Other"),
and the types-M and countries-M charts are drawn for the 10 largest minerals
only; index.html says so where it happens.

The run's own files are only read. Exit status: 0 charts written; 1 a chart
could not be written; 2 the run did not finish (Outputs/manifest.json, which
the run writes last, is missing), a required table is missing, empty or
malformed, or matplotlib is not installed (pip install "depletion[charts]").
"""

import os
import sys

from ..plot.run import TableError, all_charts, draw_chart, load_run, page_notes, write_index


def fail(message, status):
    print(f"depletion-plot: {message}", file=sys.stderr)
    return status


def main(argv=None):
    argv = sys.argv if argv is None else [sys.argv[0]] + list(argv)
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) != 2:
        return fail("usage: depletion-plot RUNFOLDER", 2)
    runfolder = argv[1]
    try:
        run = load_run(runfolder)
        charts = all_charts(run)
    except TableError as err:
        return fail(str(err), 2)
    try:
        import matplotlib
    except ImportError:
        return fail('matplotlib is missing (pip install "depletion[charts]")', 2)
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "depletion"  # the same run gives the same SVG
    folder = os.path.join(runfolder, "Outputs", "Plots")
    try:
        os.makedirs(folder, exist_ok=True)
        for chart in charts:
            draw_chart(chart, folder)
        write_index(charts, folder, runfolder, page_notes(run))
    except OSError as err:
        return fail(f"cannot write the charts into {folder}: {err}", 1)
    print(f"{len(charts)} charts written to {os.path.join(folder, 'index.html')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
