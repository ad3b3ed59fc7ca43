"""Charts of a run held against recorded production: the world by mineral,
and the largest recorded producers of each mineral, the run's line against
the recorded points."""

import math
import os

from ..history import hindcast as hc

TOP_PRODUCERS = 6
RUN_COLOUR = "#0072B2"
RECORD_COLOUR = "#D55E00"


def fmt(value, digits):
    return "" if value is None or (isinstance(value, float) and math.isnan(value)) \
        else f"{value:.{digits}f}"


def chart_data(run, records, summary, first, last):
    """(name, title, panels) for each chart; a panel is (title, years, run values,
    record years, record values)."""
    world = hc._world_by_mineral(run)
    countries = hc._countries_by_mineral(run)
    charts = []

    def clip(series):
        if first is not None:
            series = series[series.index >= first]
        if last is not None:
            series = series[series.index <= last]
        return series

    def panel(title, modelled, recorded):
        recorded = recorded.dropna()
        lo = int(recorded.index.min())
        modelled = clip(modelled[(modelled.index >= lo - 5)
                                 & (modelled.index <= int(recorded.index.max()) + 5)])
        recorded = clip(recorded)
        return (title, list(modelled.index), list(modelled.values),
                list(recorded.index), list(recorded.values))

    world_rows = summary[summary["country"] == hc.WORLD]
    panels = []
    for row in world_rows.itertuples(index=False):
        column = row.mineral.lower()
        panels.append(panel(f"{row.mineral}: MAPE {fmt(row.mape_percent, 1)}%",
                            world.loc[row.mineral], records[hc.WORLD][column]))
    charts.append(("world", "World production by mineral, run against the records", panels))

    for mineral in world_rows["mineral"]:
        rows = summary[(summary["mineral"] == mineral) & (summary["country"] != hc.WORLD)]
        if rows.empty:
            continue
        rows = rows.sort_values("record_mean_EJ", ascending=False).head(TOP_PRODUCERS)
        panels = []
        for row in rows.itertuples(index=False):
            panels.append(panel(f"{row.country}: MAPE {fmt(row.mape_percent, 0)}%",
                                countries.loc[(row.country, mineral)],
                                records[row.record][mineral.lower()]))
        charts.append((f"producers-{mineral}",
                       f"{mineral}: the largest recorded producers, run against the records",
                       panels))
    return charts


def figure_of(title, panels):
    """The Figure of one chart: a panel per mineral or country, the run's line
    against the recorded points."""
    from .ensemble import _figure

    columns = min(3, len(panels))
    rows = math.ceil(len(panels) / columns)
    figure, axes = _figure(4.2 * columns, 3.3 * rows + 0.6, rows, columns)
    for ax in axes.flat[len(panels):]:
        ax.set_visible(False)
    for ax, (subtitle, years, values, ryears, rvalues) in zip(axes.flat, panels):
        ax.plot(years, values, color=RUN_COLOUR, linewidth=1.6, label="run")
        ax.plot(ryears, rvalues, linestyle="none", marker="o", markersize=2.5,
                color=RECORD_COLOUR, label="recorded")
        ax.set_title(subtitle.replace("$", r"\$"), fontsize=10)
        ax.set_ylabel("EJ per year", fontsize=9)
        ax.set_ylim(bottom=0)
        ax.grid(True, color="#dddddd", linewidth=0.6)
        ax.tick_params(labelsize=8)
    axes.flat[0].legend(fontsize=8, loc="upper left")
    figure.suptitle(title.replace("$", r"\$"), fontsize=12)
    figure.tight_layout()
    return figure


def figures(run, records=None, summary=None, first=None, last=None, names=None):
    """The hindcast charts of a run (a depletion.Result or a finished run folder)
    against the records (default: the package's data/history) as {name: Figure}."""
    if records is None:
        records = hc.read_history()
    if summary is None:
        summary = hc.summarize(hc.hindcast_blocks(hc._as_run(run), records, names, first, last))
    return {name: figure_of(title, panels)
            for name, title, panels in chart_data(hc._as_run(run), records, summary, first, last)}


def draw(charts, folder):
    """Writes each chart's SVG and PNG into folder."""
    for name, title, panels in charts:
        figure = figure_of(title, panels)
        base = os.path.join(folder, name)
        figure.savefig(base + ".svg", metadata={"Date": None})
        figure.savefig(base + ".png", dpi=100)


