"""A finished run held against recorded production.

    depletion-hindcast RUNFOLDER [--history FOLDER] [--names MAP.csv] [--from YEAR] [--to YEAR]

Compares the run's world production of each mineral (Outputs/Minerals.csv)
and the production of each of its countries that maps to a recorded country
(Outputs/Raw_Summary.csv, or Outputs/Countries/<country>.csv) with the records
of the history folder (default: the package's data/history, TWh converted
with 1 TWh = 0.0036 EJ, so the run must be in EJ per year). A country maps when
its name is a recorded country's name or through the name map, `run,history`
lines such as `USA,United States`; without --names, RUNFOLDER/history-names.csv
is used when it exists, else the world example's map
(depletion.example("world") / "history-names.csv"). --from and --to limit the compared years.

Prints, and writes into RUNFOLDER/Outputs/Hindcast/:
  hindcast.csv   per mineral and country: the mean error (EJ/year) and the mean
                 absolute percentage error of the 5-year means, and the worst
                 5-year mean, over the years both cover
  blocks.csv     every 5-year mean of run and record
  world.svg/png  the world by mineral, run against recorded points
  producers-M.svg/png   the largest recorded producers of mineral M
and adds the charts to Outputs/Plots/index.html when depletion-plot has made one.

Exit status: 0 done; 1 an output could not be written; 2 bad input (a run
that did not finish (no Outputs/manifest.json), a run without the tables it needs, history files missing or malformed, a name map
that is malformed or maps nothing, matplotlib missing).
"""

import argparse
import html
import sys
from pathlib import Path

from .. import data_path, example, runfolder
from ..history import hindcast as hc
from ..plot.hindcast import chart_data, draw, fmt

INDEX_BEGIN = "<!-- hindcast: begin -->"
INDEX_END = "<!-- hindcast: end -->"


class Usage(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Usage(message)


def parse(argv):
    parser = Parser(prog="depletion-hindcast", add_help=False)
    parser.add_argument("runfolder")
    parser.add_argument("--history", default=str(data_path("history")))
    parser.add_argument("--names")
    parser.add_argument("--from", dest="first", type=int)
    parser.add_argument("--to", dest="last", type=int)
    return parser.parse_args(argv)


def default_names(runfolder):
    own = Path(runfolder) / "history-names.csv"
    if own.exists():
        return str(own)
    return str(example("world") / "history-names.csv")


def print_table(summary, out):
    header = f"{'mineral':<8} {'country':<30} {'years':<10} {'blocks':>6} " \
             f"{'run EJ/y':>9} {'record':>9} {'mean err':>9} {'MAPE %':>8}  worst 5-year mean"
    print(header, file=out)
    for row in summary.itertuples(index=False):
        name = row.country if row.country == row.record else f"{row.country} ({row.record})"
        worst = f"{row.worst_block} {fmt(row.worst_error_percent, 1)}%" if row.worst_block else ""
        print(f"{row.mineral:<8} {name[:30]:<30} {row.first_year}-{row.last_year} "
              f"{row.blocks:>6} {fmt(row.run_mean_EJ, 2):>9} {fmt(row.record_mean_EJ, 2):>9} "
              f"{fmt(row.mean_error_EJ, 2):>9} {fmt(row.mape_percent, 1):>8}  {worst}", file=out)


def write_csv(frame, path):
    frame.to_csv(path, index=False, float_format="%.6g", lineterminator="\n")


def add_to_index(index, charts):
    """Puts (or replaces) the hindcast section into the index that depletion-plot writes."""
    with open(index, encoding="utf-8") as handle:
        text = handle.read()
    if INDEX_BEGIN in text and INDEX_END in text:
        text = text[:text.index(INDEX_BEGIN)] + text[text.index(INDEX_END) + len(INDEX_END) + 1:]
    parts = [INDEX_BEGIN, "<h2>Hindcast: the run against recorded production</h2>",
             '<p>Errors of the 5-year means in <a href="../Hindcast/hindcast.csv">'
             "hindcast.csv</a> (data: Our World in Data, CC BY 4.0).</p>"]
    for name, title, _ in charts:
        link = html.escape(f"../Hindcast/{name}")
        parts += ["<figure>", f'<img src="{link}.svg" alt="{html.escape(title)}">',
                  f'<figcaption>{html.escape(title)} (<a href="{link}.png">PNG</a>, '
                  f'<a href="{link}.svg">SVG</a>)</figcaption>', "</figure>"]
    parts.append(INDEX_END)
    section = "\n".join(parts) + "\n"
    at = text.rfind("</body>")
    text = text[:at] + section + text[at:] if at >= 0 else text + section
    with open(index, "w", encoding="utf-8") as handle:
        handle.write(text)


def fail(message, status):
    print(f"hindcast: {message}", file=sys.stderr)
    return status


def main(argv=None):
    argv = sys.argv if argv is None else [sys.argv[0]] + list(argv)
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    try:
        args = parse(argv[1:])
    except Usage as err:
        return fail(f"{err}\nusage: depletion-hindcast RUNFOLDER [--history FOLDER] "
                    "[--names MAP.csv] [--from YEAR] [--to YEAR]", 2)
    names = args.names or default_names(args.runfolder)
    try:
        # A run that did not finish may hold tables cut short or mixed with an
        # earlier run's: refused as every tool refuses it. A folder never run
        # is told so by the reading below.
        if (Path(args.runfolder) / "Outputs").is_dir():
            runfolder.require_finished(args.runfolder)
    except runfolder.RunFolderError as err:
        return fail(str(err), 2)
    try:
        run = hc._as_run(args.runfolder)
        records = hc.read_history(args.history)
        # The default map is the world example's: on another run it may map
        # nothing, which is no error; a map the user names must map something.
        blocks = hc.hindcast_blocks(run, records, names, args.first, args.last,
                                    require_mapping=args.names is not None)
        summary = hc.summarize(blocks)
        charts = chart_data(run, records, summary, args.first, args.last)
    except hc.HindcastError as err:
        return fail(str(err), 2)
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return fail('matplotlib is not installed (pip install "depletion[charts]")', 2)

    print(f"Hindcast of {args.runfolder} against {args.history} (names: {names}); "
          "5-year means, EJ per year")
    print_table(summary, sys.stdout)
    folder = Path(args.runfolder) / "Outputs" / "Hindcast"
    try:
        folder.mkdir(parents=True, exist_ok=True)
        write_csv(summary, folder / "hindcast.csv")
        write_csv(blocks, folder / "blocks.csv")
        draw(charts, str(folder))
        index = Path(args.runfolder) / "Outputs" / "Plots" / "index.html"
        if index.exists():
            add_to_index(index, charts)
    except OSError as err:
        return fail(f"cannot write the report: {err}", 1)
    print(f"Written: {folder}/hindcast.csv, blocks.csv and {len(charts)} charts"
          + (f"; added to {index}" if index.exists() else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
