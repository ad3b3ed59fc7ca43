"""Charts of one run: world production by mineral with demand and recycling,
production by continent, the types of each mineral and its largest producing
countries.

The data of each chart is built by plain functions (world_chart,
continent_chart, type_chart, country_charts) that return Chart records from
the run's tables; draw_chart alone talks to matplotlib. A run of any size
gets a bounded number of charts and series: a stacked chart shows at most 12
areas (the 11 largest series, the rest summed as "Other"), and the types-M
and countries-M charts are drawn for the 10 largest minerals only.
"""

import gc
import html
import math
import os
import urllib.parse
from dataclasses import dataclass, field

import numpy as np

from .. import runfolder as runfolders
from ..runfolder import (FIRST_YEAR_CELL, HEADER, ODD_MARKER, SPECIAL_NAMES, Table, TableError,  # noqa: F401
                                       escape_name, is_label_row, read_table,
                                       split_closing_rows)

TOP_COUNTRIES = 10
# The bounds that keep the charts of a run with thousands of minerals, countries or
# types to a few dozen readable charts drawn in seconds: a stacked chart draws the
# MAX_AREAS - 1 largest series and one area for the sum of the others, and only the
# MINERAL_CHARTS largest minerals get their types and countries charts.
MAX_AREAS = 12
MINERAL_CHARTS = 10

# Okabe & Ito's colour-blind-safe palette without black, which is kept for
# the demand line. Series past the seventh repeat the colours with a hatch
# (areas) or a dash pattern (lines) so that no two look alike.
PALETTE = ["#E69F00", "#56B4E9", "#009E73", "#0072B2", "#D55E00", "#CC79A7", "#F0E442"]
HATCHES = ["", "//", "..", "xx", "\\\\", "++", "oo"]
DASHES = ["-", "--", ":", "-."]
DEMAND_COLOUR = "#000000"
RECYCLE_COLOUR = "#999999"
OTHER_COLOUR = "#CCCCCC"

PRODUCTION_LABEL = "Production (resource units per year)"


@dataclass
class Series:
    label: str
    values: list  # one float or None (no value) per year of the chart
    role: str = "production"  # "production", "other", "recycled" or "demand"


@dataclass
class Chart:
    name: str  # file name stem inside Plots/
    title: str
    ylabel: str
    years: list
    stacked: list = field(default_factory=list)  # Series drawn as stacked areas
    lines: list = field(default_factory=list)  # Series drawn as lines
    note: str = ""  # what the chart leaves out, said under it on the page


class SummaryTable:
    """Raw_Summary.csv, which holds a row per series of the run and can be far larger
    than the other tables: rows reads it from the file at each pass instead of
    holding it."""

    def __init__(self, path):
        self.path = path
        self.years, rows = runfolders.iter_rows(path)
        first = next(rows, None)  # a header without rows is refused at once
        if first is None:
            raise TableError(f"{path} is empty (a header and no rows)")
        rows.close()

    @property
    def rows(self):
        _, rows = runfolders.iter_rows(self.path)
        return rows


# ---------------------------------------------------------------- reading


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


def total(values):
    return sum(v for v in values if v is not None)


def ranked_minerals(minerals):
    """The minerals of Minerals.csv, largest production over the run first (ties by name)."""
    rows, _ = split_closing_rows(minerals)
    totals = {cells[0]: total(row_values(minerals, line, cells)) for line, cells in rows}
    return sorted(totals, key=lambda name: (-totals[name], name))


def load_run(runfolder):
    """Reads the tables the charts need, the mineral tables of the MINERAL_CHARTS
    largest minerals only; raises TableError on the first problem, among them a run
    that did not finish."""
    manifest = runfolders.require_finished(runfolder)
    outputs = os.path.join(runfolder, "Outputs")
    run = {
        "manifest": manifest,
        "minerals": read_table(os.path.join(outputs, "Minerals.csv")),
        "continents": read_table(os.path.join(outputs, "Continents.csv")),
        "summary": SummaryTable(os.path.join(outputs, "Raw_Summary.csv")),
        "mineral_files": {},
    }
    ranked = ranked_minerals(run["minerals"])
    charted = set(ranked[:MINERAL_CHARTS])
    run["mineral_count"] = len(ranked)
    mineral_rows, _ = split_closing_rows(run["minerals"])
    for _, cells in mineral_rows:  # in table order
        name = cells[0]
        if name in charted:
            path = os.path.join(outputs, "Minerals", escape_name(name) + ".csv")
            run["mineral_files"][name] = read_table(path)
    return run


# -------------------------------------------------- a run held in memory


def _cells(value):
    return "" if value is None or (isinstance(value, float) and math.isnan(value)) else repr(float(value))


def _memory_table(label, years, rows):
    """A Table of text cells, as a run's file holds them, built in memory: rows
    are (names: 6 cells, totals: 3 cells, values by year)."""
    out = []
    for line, (names, totals, values) in enumerate(rows, start=2):
        out.append((line, list(names) + [_cells(t) if not isinstance(t, str) else t for t in totals]
                    + [_cells(v) for v in values]))
    return Table(f"<{label} of the run in memory>", [int(y) for y in years], out)


def _aggregate_table(result, table):
    """Minerals.csv or Continents.csv of a depletion.Result, as Table."""
    frame = getattr(result, table)
    totals = result.totals(table)
    rows = []
    for name in frame.index:
        values = frame.loc[name].to_numpy(dtype=float)
        total = totals.loc[name].to_numpy(dtype=float)
        if name in ("Recycle", "Demand"):
            rows.append(([name] * 6, [name, total[1], total[2]], values))
        else:
            rows.append(([name] * 6, list(total), values))
    return _memory_table(table, frame.columns, rows)


def _type_table(result, mineral):
    """Minerals/MINERAL.csv of a depletion.Result: a row per type, then the total."""
    summary = result.summary
    years = result.raw.columns
    mine = summary[summary["Mineral"] == mineral]
    rows = []
    for kind, group in mine.groupby("Type", sort=False):
        values = group[list(years)].to_numpy(dtype=float)
        rows.append(([kind] * 6, ["", "", ""], np.where(np.isnan(values), 0.0, values).sum(axis=0)))
    total = result.minerals.loc[mineral].to_numpy(dtype=float)
    rows.append(([mineral] * 6, ["", "", ""], total))
    return _memory_table(f"Minerals/{mineral}.csv", years, rows)


def _summary_table(result):
    summary = result.summary
    years = list(result.raw.columns)
    rows = []
    for key in summary.index:
        row = summary.loc[key]
        names = ["" if (isinstance(v, float) and math.isnan(v)) else str(v)
                 for v in row[list(summary.columns[:6])]]
        rows.append((names, [row["URR"], row["Peak Year"], row["Peak Rate"]],
                     row[years].to_numpy(dtype=float)))
    return _memory_table("Raw_Summary.csv", years, rows)


def run_of(result):
    """The tables the charts need, from a depletion.Result in memory (as
    load_run reads them from a finished run folder)."""
    import numpy  # noqa: F401  (the Result's tables are numpy arrays)

    run = {"manifest": {"exit_status": int(result.status)},
           "minerals": _aggregate_table(result, "minerals"),
           "continents": _aggregate_table(result, "continents"),
           "summary": _summary_table(result), "mineral_files": {}}
    ranked = ranked_minerals(run["minerals"])
    run["mineral_count"] = len(ranked)
    charted = set(ranked[:MINERAL_CHARTS])
    mineral_rows, _ = split_closing_rows(run["minerals"])
    for _, cells in mineral_rows:
        if cells[0] in charted:
            run["mineral_files"][cells[0]] = _type_table(result, cells[0])
    return run


def figures(source):
    """Every chart of a run (a depletion.Result, or a finished run folder) as
    {name: Figure}: world, continents, types-M and countries-M."""
    run = load_run(os.fspath(source)) if isinstance(source, (str, os.PathLike)) else run_of(source)
    return {chart.name: figure_of(chart) for chart in all_charts(run)}


# ---------------------------------------------------------- chart data


def total_row_series(table, rows):
    return [Series(cells[0], row_values(table, line, cells)) for line, cells in rows]


def bounded(series, what):
    """The series of a stacked chart, at most MAX_AREAS of them: when there are more, the
    MAX_AREAS - 1 largest by their total over the run (ties by table order) in table
    order, then one area holding the sum of the others, so that the stack still adds up
    to the table's total. Returns (series, note)."""
    if len(series) <= MAX_AREAS:
        return series, ""
    order = sorted(range(len(series)), key=lambda i: (-total(series[i].values), i))
    keep = set(order[:MAX_AREAS - 1])
    rest = [s for i, s in enumerate(series) if i not in keep]
    summed = [None] * len(series[0].values)
    for s in rest:
        for i, value in enumerate(s.values):
            if value is not None:
                summed[i] = value if summed[i] is None else summed[i] + value
    other = Series(f"Other ({len(rest)} {what})", summed, "other")
    note = (f"{len(series)} {what}: the {MAX_AREAS - 1} largest (by production over the run) "
            f"are drawn, the other {len(rest)} as one area")
    return [s for i, s in enumerate(series) if i in keep] + [other], note


def world_chart(minerals):
    """World production stacked by mineral; the recycled amount stacked on top of it
    (recycled material is part of supply); the demand line."""
    rows, closing = split_closing_rows(minerals)
    stacked, note = bounded(total_row_series(minerals, rows), "minerals")
    chart = Chart("world", "World production by mineral, recycling and demand",
                  "Production, recycling and demand (resource units per year)",
                  minerals.years, stacked=stacked, note=note)
    if "Recycle" in closing:
        line, cells = closing["Recycle"]
        chart.stacked.append(Series("Recycled", row_values(minerals, line, cells), "recycled"))
    if "Demand" in closing:
        line, cells = closing["Demand"]
        chart.lines.append(Series("Demand", row_values(minerals, line, cells), "demand"))
    return chart


def continent_chart(continents):
    rows, _ = split_closing_rows(continents)
    stacked, note = bounded(total_row_series(continents, rows), "continents")
    return Chart("continents", "World production by continent", PRODUCTION_LABEL,
                 continents.years, stacked=stacked, note=note)


def type_chart(mineral, table):
    """The types of one mineral stacked: every row but the last, which is the mineral's
    own total."""
    if len(table.rows) < 2:
        raise TableError(f"{table.path}: needs a row per type and the mineral total row")
    stacked, note = bounded(total_row_series(table, table.rows[:-1]), "types")
    return Chart("types-" + escape_name(mineral), f"{mineral} production by type",
                 PRODUCTION_LABEL, table.years, stacked=stacked, note=note)


def is_resource_row(cells):
    """A summary row of a resource, not of total demand or recycling, nor a marker row."""
    if len(cells) < 6 or cells[:5] == ODD_MARKER:
        return False
    return cells[1] not in SPECIAL_NAMES and cells[3] not in SPECIAL_NAMES


def country_sums(summary, pairs=None):
    """{mineral: {country: values}} summed over the resources of Raw_Summary.csv (only
    the (mineral, country) pairs in pairs, when given); a year in which none of a
    country's resources has a value stays None."""
    sums = {}
    for line, cells in summary.rows:
        if not is_resource_row(cells) or (pairs is not None and (cells[3], cells[1]) not in pairs):
            continue
        values = row_values(summary, line, cells)
        total_values = sums.setdefault(cells[3], {}).setdefault(cells[1], [None] * len(values))
        for i, value in enumerate(values):
            if value is not None:
                total_values[i] = value if total_values[i] is None else total_values[i] + value
    return sums


def country_charts(summary, minerals=None):
    """One chart per mineral (of minerals, when given): its largest producing countries
    (by total over the run, ties by name) as lines. Two passes over the summary keep
    the memory to one number per country and mineral plus the series drawn: the first
    ranks the countries, the second sums the series of the chosen ones."""
    totals = {}
    for line, cells in summary.rows:
        if not is_resource_row(cells) or (minerals is not None and cells[3] not in minerals):
            continue
        by_country = totals.setdefault(cells[3], {})
        by_country[cells[1]] = by_country.get(cells[1], 0.0) + total(
            row_values(summary, line, cells))
    chosen = {}
    for mineral, countries in totals.items():
        ranked = sorted(countries, key=lambda name: (-countries[name], name))
        chosen[mineral] = (ranked[:TOP_COUNTRIES], len(ranked))
    sums = country_sums(summary, {(m, c) for m, (top, _) in chosen.items() for c in top})
    charts = []
    for mineral, (top, count) in sorted(chosen.items()):
        title = (f"{mineral}: the {TOP_COUNTRIES} largest producing countries"
                 if count > TOP_COUNTRIES else f"{mineral} production by country")
        charts.append(Chart("countries-" + escape_name(mineral), title, PRODUCTION_LABEL,
                            summary.years,
                            lines=[Series(name, sums[mineral][name]) for name in top]))
    return charts


def all_charts(run):
    charts = [world_chart(run["minerals"]), continent_chart(run["continents"])]
    for mineral, table in run["mineral_files"].items():
        charts.append(type_chart(mineral, table))
    charts.extend(country_charts(run["summary"], set(run["mineral_files"])))
    return charts


def page_notes(run):
    """What the page as a whole should say: a run that ended with an error, and what
    the charts leave out."""
    notes = []
    status = run.get("manifest", {}).get("exit_status", 0)
    if status != 0:
        notes.append(f"The run ended with exit status {status}: its console output says why "
                     "(a file that could not be written, or a run stopped by one of its "
                     "bounds, whose tables end with the last year simulated).")
    count = run.get("mineral_count", len(run["mineral_files"]))
    if count > len(run["mineral_files"]):
        notes.append(f"This run has {count} minerals: the charts of types and countries are "
                     f"drawn for the {len(run['mineral_files'])} largest (by production over "
                     "the run) only. Every mineral is in the tables of Outputs/ (Minerals.csv, "
                     "Minerals/).")
    return notes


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


def printable(text):
    """Text with undecodable bytes replaced and control characters, which have no glyph
    and no place in HTML, shown as the %XX of the run's file names."""
    text = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return "".join(f"%{ord(c):02X}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def display(text):
    """A name as matplotlib should show it: undecodable bytes replaced, control
    characters escaped, '$' kept literal (it would start mathematical text), and a
    leading '_' shown."""
    text = printable(text).replace("$", r"\$")
    # matplotlib leaves labels that start with "_" out of every legend.
    return " " + text if text.startswith("_") else text


def figure_of(chart):
    """The matplotlib Figure of a Chart (a Figure of its own: shown inline in
    Jupyter, written with savefig, no pyplot state)."""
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
        elif series.role == "other":
            colour, hatch = OTHER_COLOUR, ""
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
    return figure


def draw_chart(chart, folder):
    """Writes chart.name + .svg and .png into folder."""
    figure = figure_of(chart)
    base = os.path.join(folder, chart.name)
    try:
        figure.savefig(base + ".svg", metadata={"Date": None})
        figure.savefig(base + ".png", dpi=110)
    finally:
        # A figure holds its artists and renderer caches until it is cleared; the
        # charts of a run are drawn one after the other and none is kept.
        figure.clear()
        del figure
        gc.collect()


def write_index(charts, folder, runfolder, notes=()):
    run = os.path.basename(os.path.normpath(runfolder)) or runfolder

    def text(value):
        return html.escape(printable(value))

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
        "figcaption{margin-top:.3em}.note{font-style:italic}</style>",
        "</head>",
        "<body>",
        f"<h1>depletion run {text(run)}</h1>",
        "<p>Charts of the tables in Outputs/. Each chart is also available as PNG.</p>",
    ]
    parts += [f'<p class="note">{text(note)}</p>' for note in notes]
    for chart in charts:
        parts += [
            "<figure>",
            f'<img src="{link(chart.name, ".svg")}" alt="{text(chart.title)}">',
            f'<figcaption>{text(chart.title)} (<a href="{link(chart.name, ".png")}">PNG</a>, '
            f'<a href="{link(chart.name, ".svg")}">SVG</a>)'
            + (f'<br><span class="note">{text(chart.note)}</span>' if chart.note else "")
            + "</figcaption>",
            "</figure>",
        ]
    parts += ["</body>", "</html>", ""]
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as handle:
        handle.write("\n".join(parts))
