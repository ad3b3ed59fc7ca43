#!/usr/bin/python3
"""Charts of a finished depletion run.

    tools/plot.py RUNFOLDER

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

The run's own files are only read. Exit status: 0 charts written; 1 a chart
could not be written; 2 a required table is missing, empty or malformed, or
matplotlib is not installed (Debian: apt-get install python3-matplotlib).

The data of each chart is built by plain functions (world_chart,
continent_chart, type_chart, country_charts) that return Chart records;
draw_chart alone talks to matplotlib.
"""

import csv
import html
import math
import os
import sys
import urllib.parse
from dataclasses import dataclass, field

HEADER = ["Continent", "Country", "Region", "Mineral", "Type", "Number", "URR",
          "Peak Year", "Peak Rate"]
FIRST_YEAR_CELL = len(HEADER)
SPECIAL_NAMES = ("demandall", "recycle")
ODD_MARKER = ["odd", "the", "title", "is", "wrong"]
TOP_COUNTRIES = 10

# Okabe & Ito's colour-blind-safe palette without black, which is kept for
# the demand line. Series past the seventh repeat the colours with a hatch
# (areas) or a dash pattern (lines) so that no two look alike.
PALETTE = ["#E69F00", "#56B4E9", "#009E73", "#0072B2", "#D55E00", "#CC79A7", "#F0E442"]
HATCHES = ["", "//", "..", "xx", "\\\\", "++", "oo"]
DASHES = ["-", "--", ":", "-."]
DEMAND_COLOUR = "#000000"
RECYCLE_COLOUR = "#999999"

PRODUCTION_LABEL = "Production (resource units per year)"


class TableError(Exception):
    """A required table is missing, empty or not laid out as the run writes it."""


@dataclass
class Series:
    label: str
    values: list  # one float or None (no value) per year of the chart
    role: str = "production"  # "production", "recycled" or "demand"


@dataclass
class Chart:
    name: str  # file name stem inside Plots/
    title: str
    ylabel: str
    years: list
    stacked: list = field(default_factory=list)  # Series drawn as stacked areas
    lines: list = field(default_factory=list)  # Series drawn as lines


@dataclass
class Table:
    path: str
    years: list
    rows: list  # (line number, cells) for each data row


# ---------------------------------------------------------------- reading


def escape_name(name):
    """A name from the tables as the run spells it in a file name."""
    if name == ".":
        return "%2E"
    if name == "..":
        return "%2E%2E"
    return name.replace("%", "%25").replace("/", "%2F").replace("\\", "%5C")


def read_table(path):
    """Reads an output table: header, then data rows whose cells end with a comma."""
    if not os.path.isfile(path):
        raise TableError(f"{path} is missing (has the run finished?)")
    try:
        with open(path, newline="", encoding="utf-8", errors="surrogateescape") as handle:
            # The run never quotes a cell (names cannot hold a comma), so quotes are text.
            lines = list(csv.reader(handle, quoting=csv.QUOTE_NONE))
    except OSError as err:
        raise TableError(f"cannot read {path}: {err.strerror}") from None
    if not lines or not any(cell for cell in lines[0]):
        raise TableError(f"{path} is empty")
    header = lines[0]
    if header[:FIRST_YEAR_CELL] != HEADER:
        raise TableError(f"{path}: line 1 is not a depletion table header")
    years = []
    for cell in header[FIRST_YEAR_CELL:]:
        try:
            years.append(int(cell))
        except ValueError:
            raise TableError(f"{path}: line 1: year column {cell!r} is not a whole number") from None
    rows = [(number, cells) for number, cells in enumerate(lines[1:], start=2) if cells]
    if not rows:
        raise TableError(f"{path} is empty (a header and no rows)")
    return Table(path, years, rows)


def number(table, line, text):
    try:
        return float(text)
    except ValueError:
        raise TableError(f"{table.path}: line {line}: {text!r} is not a number") from None


def row_values(table, line, cells):
    """The year cells of a row: a float per year column, None where a series has no value
    (it starts late or ends early) or where the value is not finite."""
    if len(cells) < FIRST_YEAR_CELL:
        raise TableError(f"{table.path}: line {line}: {len(cells)} cells, too few for a row")
    values = []
    for cell in cells[FIRST_YEAR_CELL:FIRST_YEAR_CELL + len(table.years)]:
        value = number(table, line, cell) if cell.strip() else None
        values.append(value if value is not None and math.isfinite(value) else None)
    values.extend([None] * (len(table.years) - len(values)))
    return values


def is_label_row(cells, word, count):
    return len(cells) >= count and all(cell == word for cell in cells[:count])


def split_closing_rows(table):
    """Splits a country, continent or mineral table into its total rows and its closing
    rows: Production (always), then Recycle and Demand when the run wrote them. The
    closing rows are found from the end, so an entity that happens to be named
    Production is still read as an entity."""
    rows = list(table.rows)
    closing = {}
    for word in ("Demand", "Recycle"):
        # Their seven label cells cover the six names and the total.
        if rows and word not in closing and is_label_row(rows[-1][1], word, 7):
            closing[word] = rows.pop()
    if not rows or not is_label_row(rows[-1][1], "Production", 6):
        raise TableError(f"{table.path}: no Production row before the closing rows")
    closing["Production"] = rows.pop()
    return rows, closing


def load_run(runfolder):
    """Reads every table the charts need; raises TableError on the first problem."""
    outputs = os.path.join(runfolder, "Outputs")
    if not os.path.isdir(outputs):
        raise TableError(f"{outputs} is missing (has the run finished?)")
    run = {
        "minerals": read_table(os.path.join(outputs, "Minerals.csv")),
        "continents": read_table(os.path.join(outputs, "Continents.csv")),
        "summary": read_table(os.path.join(outputs, "Raw_Summary.csv")),
        "mineral_files": {},
    }
    mineral_rows, _ = split_closing_rows(run["minerals"])
    for _, cells in mineral_rows:
        name = cells[0]
        path = os.path.join(outputs, "Minerals", escape_name(name) + ".csv")
        run["mineral_files"][name] = read_table(path)
    return run


# ---------------------------------------------------------- chart data


def total_row_series(table, rows):
    return [Series(cells[0], row_values(table, line, cells)) for line, cells in rows]


def world_chart(minerals):
    """World production stacked by mineral; the recycled amount stacked on top of it
    (recycled material is part of supply); the demand line."""
    rows, closing = split_closing_rows(minerals)
    chart = Chart("world", "World production by mineral, recycling and demand",
                  "Production, recycling and demand (resource units per year)",
                  minerals.years, stacked=total_row_series(minerals, rows))
    if "Recycle" in closing:
        line, cells = closing["Recycle"]
        chart.stacked.append(Series("Recycled", row_values(minerals, line, cells), "recycled"))
    if "Demand" in closing:
        line, cells = closing["Demand"]
        chart.lines.append(Series("Demand", row_values(minerals, line, cells), "demand"))
    return chart


def continent_chart(continents):
    rows, _ = split_closing_rows(continents)
    return Chart("continents", "World production by continent", PRODUCTION_LABEL,
                 continents.years, stacked=total_row_series(continents, rows))


def type_chart(mineral, table):
    """The types of one mineral stacked: every row but the last, which is the mineral's
    own total."""
    if len(table.rows) < 2:
        raise TableError(f"{table.path}: needs a row per type and the mineral total row")
    return Chart("types-" + escape_name(mineral), f"{mineral} production by type",
                 PRODUCTION_LABEL, table.years,
                 stacked=total_row_series(table, table.rows[:-1]))


def is_resource_row(cells):
    """A summary row of a resource, not of total demand or recycling, nor a marker row."""
    if len(cells) < 6 or cells[:5] == ODD_MARKER:
        return False
    return cells[1] not in SPECIAL_NAMES and cells[3] not in SPECIAL_NAMES


def country_sums(summary):
    """{mineral: {country: values}} summed over the resources of Raw_Summary.csv; a year
    in which none of a country's resources has a value stays None."""
    sums = {}
    for line, cells in summary.rows:
        if not is_resource_row(cells):
            continue
        values = row_values(summary, line, cells)
        total = sums.setdefault(cells[3], {}).setdefault(cells[1], [None] * len(values))
        for i, value in enumerate(values):
            if value is not None:
                total[i] = value if total[i] is None else total[i] + value
    return sums


def country_charts(summary):
    """One chart per mineral: its largest producing countries (by total over the run,
    ties by name) as lines."""
    charts = []
    for mineral, countries in sorted(country_sums(summary).items()):
        ranked = sorted(countries.items(),
                        key=lambda item: (-sum(v for v in item[1] if v is not None), item[0]))
        top = ranked[:TOP_COUNTRIES]
        title = (f"{mineral}: the {TOP_COUNTRIES} largest producing countries"
                 if len(ranked) > TOP_COUNTRIES else f"{mineral} production by country")
        charts.append(Chart("countries-" + escape_name(mineral), title, PRODUCTION_LABEL,
                            summary.years, lines=[Series(name, values) for name, values in top]))
    return charts


def all_charts(run):
    charts = [world_chart(run["minerals"]), continent_chart(run["continents"])]
    for mineral, table in run["mineral_files"].items():
        charts.append(type_chart(mineral, table))
    charts.extend(country_charts(run["summary"]))
    return charts


def stack_layers(values_list):
    """The layers of a stack that grows up from 0 with the positive values and down
    from 0 with the negative ones, so that a negative value never hides or crosses
    another area. Each series gets a positive part (its values above 0, else 0) stacked
    on the series before it, and a negative part below 0 likewise; missing values count
    as 0. Returns per series ((bottom, top) of the positive part, (bottom, top) of the
    negative part)."""
    if not values_list:
        return []
    width = len(values_list[0])
    up = [0.0] * width
    down = [0.0] * width
    layers = []
    for values in values_list:
        parts = []
        for base, keep in ((up, lambda v: v > 0), (down, lambda v: v < 0)):
            bottom = list(base)
            for i, value in enumerate(values):
                if value is not None and keep(value):
                    base[i] += value
            parts.append((bottom, list(base)))
        layers.append(tuple(parts))
    return layers


# ---------------------------------------------------------------- drawing


def display(text):
    """A name as matplotlib should show it: undecodable bytes replaced, '$' kept literal
    (it would start mathematical text), and a leading '_' shown."""
    text = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    text = text.replace("$", r"\$")
    # matplotlib leaves labels that start with "_" out of every legend.
    return " " + text if text.startswith("_") else text


def draw_chart(chart, folder):
    """Writes chart.name + .svg and .png into folder."""
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch
    from matplotlib.ticker import MaxNLocator
    from matplotlib.lines import Line2D

    figure = Figure(figsize=(10, 5.6), layout="constrained")
    axes = figure.add_subplot()
    years = chart.years
    single = len(years) == 1
    handles, labels = [], []

    for index, (series, parts) in enumerate(
            zip(chart.stacked, stack_layers([s.values for s in chart.stacked]))):
        if series.role == "recycled":
            colour, hatch = RECYCLE_COLOUR, "//"
        else:
            colour = PALETTE[index % len(PALETTE)]
            hatch = HATCHES[(index // len(PALETTE)) % len(HATCHES)]
        style = dict(facecolor=colour, edgecolor="#333333", hatch=hatch, linewidth=0.4)
        for bottom, top in parts:
            if bottom == top:
                continue  # no positive (or no negative) value at all
            if single:  # one year: an area has no width, so draw a bar
                axes.bar(years, [top[0] - bottom[0]], bottom=bottom, width=0.6, **style)
            else:
                axes.fill_between(years, bottom, top, **style)
        handles.append(Patch(**style))
        labels.append(display(series.label))

    for index, series in enumerate(chart.lines):
        if series.role == "demand":
            colour, dash, width = DEMAND_COLOUR, "-", 2.0
        else:
            colour = PALETTE[index % len(PALETTE)]
            dash = DASHES[(index // len(PALETTE)) % len(DASHES)]
            width = 1.6
        ys = [math.nan if v is None else v for v in series.values]
        marker = "o" if single or sum(v is not None for v in series.values) == 1 else None
        axes.plot(years, ys, color=colour, linestyle=dash, linewidth=width, marker=marker)
        handles.append(Line2D([], [], color=colour, linestyle=dash, linewidth=width, marker=marker))
        labels.append(display(series.label))

    axes.set_title(display(chart.title))
    axes.set_xlabel("Year")
    axes.set_ylabel(chart.ylabel)
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    if single:
        axes.set_xlim(years[0] - 1, years[0] + 1)
    elif years:
        axes.set_xlim(years[0], years[-1])
    axes.axhline(0.0, color="#666666", linewidth=0.6)
    axes.grid(True, color="#dddddd", linewidth=0.5)
    if handles:
        axes.legend(handles, labels, loc="upper left", bbox_to_anchor=(1.01, 1.0),
                    fontsize="small", ncol=1 if len(handles) <= 24 else 2)
    else:
        axes.text(0.5, 0.5, "no series in this table", transform=axes.transAxes,
                  ha="center", va="center")
        axes.legend([Patch(facecolor="none", edgecolor="none")], ["(none)"],
                    loc="upper left", bbox_to_anchor=(1.01, 1.0))
    base = os.path.join(folder, chart.name)
    figure.savefig(base + ".svg", metadata={"Date": None})
    figure.savefig(base + ".png", dpi=110)


def write_index(charts, folder, runfolder):
    run = os.path.basename(os.path.normpath(runfolder)) or runfolder

    def text(value):
        return html.escape(value.encode("utf-8", "surrogateescape").decode("utf-8", "replace"))

    def link(name, extension):
        return html.escape(urllib.parse.quote(name.encode("utf-8", "surrogateescape")) + extension)

    parts = [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        f"<title>depletion run {text(run)}</title>",
        "<style>body{font-family:sans-serif;margin:1.5em;max-width:1100px}"
        "figure{margin:0 0 2.5em 0}img{width:100%;height:auto;border:1px solid #ddd}"
        "figcaption{margin-top:.3em}</style>",
        "</head>",
        "<body>",
        f"<h1>depletion run {text(run)}</h1>",
        "<p>Charts of the tables in Outputs/. Each chart is also available as PNG.</p>",
    ]
    for chart in charts:
        parts += [
            "<figure>",
            f'<img src="{link(chart.name, ".svg")}" alt="{text(chart.title)}">',
            f'<figcaption>{text(chart.title)} (<a href="{link(chart.name, ".png")}">PNG</a>, '
            f'<a href="{link(chart.name, ".svg")}">SVG</a>)</figcaption>',
            "</figure>",
        ]
    parts += ["</body>", "</html>", ""]
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as handle:
        handle.write("\n".join(parts))


def fail(message, status):
    print(f"plot.py: {message}", file=sys.stderr)
    return status


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) != 2:
        return fail("usage: tools/plot.py RUNFOLDER", 2)
    runfolder = argv[1]
    try:
        charts = all_charts(load_run(runfolder))
    except TableError as err:
        return fail(str(err), 2)
    try:
        import matplotlib
    except ImportError:
        return fail("matplotlib is missing (Debian: apt-get install python3-matplotlib)", 2)
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "depletion"  # the same run gives the same SVG
    folder = os.path.join(runfolder, "Outputs", "Plots")
    try:
        os.makedirs(folder, exist_ok=True)
        for chart in charts:
            draw_chart(chart, folder)
        write_index(charts, folder, runfolder)
    except OSError as err:
        return fail(f"cannot write the charts into {folder}: {err}", 1)
    print(f"{len(charts)} charts written to {os.path.join(folder, 'index.html')}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
