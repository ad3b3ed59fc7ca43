"""depletion-plot: the data it hands to matplotlib, its charts and its errors."""

import contextlib
import io
import os
import urllib.parse
import warnings
import xml.etree.ElementTree as ElementTree

import tablemaker
import toolsupport
from toolsupport import FIXTURE_RUN, TINY_RUN, TempCase

from depletion.cli import plot as plot_command
from depletion.plot import run as plot

PLOT = os.path.join(toolsupport.COMMANDS, "depletion-plot")

FIXTURE_CHARTS = ["world", "continents", "types-Coal", "types-Oil%2FGas", "countries-Coal",
                  "countries-Oil%2FGas"]


def values(table, row):
    line, cells = row
    return plot.row_values(table, line, cells)


def stacked_total(chart):
    """What the stack reaches per year, read from the layers handed to matplotlib: the
    top of the positive parts plus the (negative) top of the negative parts."""
    production = [s.values for s in chart.stacked if s.role in ("production", "other")]
    layers = plot.stack_layers(production)
    if not layers:
        return [0.0] * len(chart.years)
    (_, up), (_, down) = layers[-1]
    return [a + b for a, b in zip(up, down)]


class PlotCase(TempCase):
    def assertSameValues(self, got, expected, what):
        """Equal within the six significant digits of the tables."""
        self.assertEqual(len(got), len(expected), what)
        for year, (a, b) in enumerate(zip(got, expected)):
            a, b = a or 0.0, b or 0.0
            self.assertLessEqual(abs(a - b), 1e-5 * (abs(a) + abs(b)) + 1e-9, f"{what}, column {year}")

    def assertChartsMatchTables(self, run):
        """Every stacked chart adds up to the total row of its table."""
        world = plot.world_chart(run["minerals"])
        _, closing = plot.split_closing_rows(run["minerals"])
        self.assertSameValues(stacked_total(world), values(run["minerals"], closing["Production"]),
                              "world stack against Minerals.csv Production")
        recycled = [s for s in world.stacked if s.role == "recycled"]
        demand = [s for s in world.lines if s.role == "demand"]
        for series, word in ((recycled, "Recycle"), (demand, "Demand")):
            if word in closing:
                self.assertEqual(len(series), 1, word)
                self.assertSameValues(series[0].values, values(run["minerals"], closing[word]), word)
            else:
                self.assertEqual(series, [], word)

        continents = plot.continent_chart(run["continents"])
        _, closing = plot.split_closing_rows(run["continents"])
        self.assertSameValues(stacked_total(continents),
                              values(run["continents"], closing["Production"]),
                              "continent stack against Continents.csv Production")

        for mineral, table in run["mineral_files"].items():
            chart = plot.type_chart(mineral, table)
            self.assertSameValues(stacked_total(chart), values(table, table.rows[-1]),
                                  f"types of {mineral} against its total row")
        return world

    def plot_in_process(self, folder):
        """plot.main without a new interpreter (matplotlib loads once for all cases), with
        warnings as errors."""
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err), \
                warnings.catch_warnings():
            warnings.simplefilter("error")  # e.g. a series left out of a legend
            status = plot_command.main([folder])
        self.assertEqual(status, 0, err.getvalue())


class PlotData(PlotCase):
    """The data of the charts, without drawing (no matplotlib needed)."""

    def test_fixture_stacks_add_up_to_the_tables(self):
        run = plot.load_run(FIXTURE_RUN)
        world = self.assertChartsMatchTables(run)
        self.assertEqual([s.label for s in world.stacked], ["Coal", "Oil/Gas", "Recycled"])
        self.assertEqual(sorted(run["mineral_files"]), ["Coal", "Oil/Gas"])

    def test_ten_largest_countries_from_the_summary(self):
        run = plot.load_run(FIXTURE_RUN)
        charts = {c.name: c for c in plot.country_charts(run["summary"])}
        self.assertEqual(sorted(charts), ["countries-Coal", "countries-Oil%2FGas"])
        coal = charts["countries-Coal"]
        # Twelve coal countries: the two smallest are left out; China and Poland add
        # their underground series; the marker row of a bad key counts nowhere.
        self.assertEqual([s.label for s in coal.lines],
                         ["China", "United States", "India", "Australia", "Poland", "Germany",
                          "South Africa", "Indonesia", "Ukraine", "Kazakhstan"])
        china = coal.lines[0].values
        self.assertEqual(china[:4], [40, 50, 60, 75])  # 70 open + 5 underground from 2003
        self.assertEqual(china[-1], None)  # no series of China reaches 2010
        oil = charts["countries-Oil%2FGas"]
        self.assertEqual([s.label for s in oil.lines], ["Norway", "United States"])
        self.assertEqual(oil.lines[0].values[0], None)  # Norway starts in 2001
        self.assertEqual(oil.lines[0].values[4], -1.5)

        # All countries together (not only the ten) give the mineral rows of Minerals.csv.
        mineral_rows, _ = plot.split_closing_rows(run["minerals"])
        sums = plot.country_sums(run["summary"])
        self.assertEqual(sorted(sums), ["Coal", "Oil/Gas"])
        for row in mineral_rows:
            mineral = row[1][0]
            total = [sum(v[i] or 0.0 for v in sums[mineral].values())
                     for i in range(len(run["summary"].years))]
            self.assertSameValues(total, values(run["minerals"], row), mineral)

    def test_negative_values_stack_down_from_zero(self):
        (up1, down1), (up2, down2) = plot.stack_layers([[1.0, -2.0, None], [3.0, -1.0, 2.0]])
        self.assertEqual(up1, ([0, 0, 0], [1, 0, 0]))
        self.assertEqual(down1, ([0, 0, 0], [0, -2, 0]))
        self.assertEqual(up2, ([1, 0, 0], [4, 0, 2]))
        self.assertEqual(down2, ([0, -2, 0], [0, -3, 0]))

    def test_a_run_that_ended_with_an_error_says_so_on_the_page(self):
        folder = os.path.join(self.tmp, "run")
        outputs = os.path.join(folder, "Outputs")
        tablemaker.write_outputs(outputs, [("Asia+China+East+Coal+Open+1", 2000, [1.0, 2.0])])
        self.assertEqual(plot.page_notes(plot.load_run(folder)), [])
        tablemaker.write_marker(outputs, exit_status=2)
        notes = plot.page_notes(plot.load_run(folder))
        self.assertEqual(len(notes), 1)
        self.assertTrue(notes[0].startswith("The run ended with exit status 2: "), notes)

    def test_a_mineral_named_like_a_closing_row(self):
        # Rows are told apart by position: the last six-times-Production row before
        # Recycle and Demand is the world total.
        folder = os.path.join(self.tmp, "run")
        tablemaker.write_outputs(os.path.join(folder, "Outputs"), [
            ("Asia+China+East+Production+Open+1", 2000, [1.0, 2.0]),
            ("Asia+China+East+Coal+Open+2", 2000, [4.0, 8.0]),
            ("+".join(["demandall"] * 6), 2000, [5.0, 5.0, 5.0]),
        ])
        run = plot.load_run(folder)
        world = self.assertChartsMatchTables(run)
        self.assertEqual([s.label for s in world.stacked], ["Coal", "Production"])


EDGE_CASES = {
    "one year": [("Europe+Norway+North+Coal+Open+1", 2000, [5.0]),
                 ("+".join(["demandall"] * 6), 2000, [6.0])],
    "one series, no demand row": [("Europe+Norway+North+Coal+Open+1", 1990, [1.0, 2.0, 3.0])],
    "all zero": [("Europe+Norway+North+Coal+Open+1", 2000, [0.0, 0.0, 0.0]),
                 ("Asia+China+East+Coal+Deep+1", 2001, [0.0]),
                 ("+".join(["demandall"] * 6), 2000, [0.0, 0.0, 0.0, 0.0]),
                 ("+".join(["recycle"] * 6), 2000, [0.0, 0.0, 0.0])],
    "negative": [("Europe+Norway+North+Coal+Open+1", 2000, [3.0, -2.0, 1.0]),
                 ("Asia+China+East+Gas+Deep+1", 2000, [1.0, 1.0, -4.0]),
                 ("Asia+China+East+Gas+Shallow+2", 2001, [-0.5, 2.5]),
                 ("+".join(["demandall"] * 6), 2000, [1.0, 2.0, 3.0, 4.0]),
                 ("+".join(["recycle"] * 6), 2000, [0.0, -1.0, 0.5])],
    "names that need escaping": [("Asia+Chi na+East+$x$+_hidden+1", 2000, [1.0, 2.0]),
                                 ("Asia+\"Japan\"+East+..+A/B+1", 2000, [3.0, 1.0]),
                                 ("Asia+Ch\x01in\x7fa+East+N\x00U\x1fL+T\ty+1", 2000, [2.0, 2.0])],
}


class PlotCharts(PlotCase):
    """The charts written to Outputs/Plots/."""

    def setUp(self):
        super().setUp()
        toolsupport.need_matplotlib(self)

    def assertChartFiles(self, plots, names):
        self.assertEqual(sorted(os.listdir(plots)),
                         sorted([n + ".svg" for n in names] + [n + ".png" for n in names] +
                                ["index.html"]))
        with open(os.path.join(plots, "index.html"), encoding="utf-8") as handle:
            index = handle.read()
        for name in names:
            root = ElementTree.parse(os.path.join(plots, name + ".svg")).getroot()
            self.assertTrue(root.tag.endswith("svg"), name)
            with open(os.path.join(plots, name + ".png"), "rb") as handle:
                self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n", name)
            link = urllib.parse.quote(name)
            self.assertIn(f'<img src="{link}.svg"', index)
            self.assertIn(f'href="{link}.png"', index)

    def test_fixture_run_gets_every_chart_and_keeps_its_tables(self):
        folder = self.copy(FIXTURE_RUN)
        plots = os.path.join(folder, "Outputs", "Plots")
        before = toolsupport.snapshot(folder)
        result = toolsupport.run([PLOT, folder])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertChartFiles(plots, FIXTURE_CHARTS)
        self.assertEqual(toolsupport.snapshot(folder, skip=plots), before)
        # A second run replaces the charts and needs the folder it made the first time.
        result = toolsupport.run([PLOT, folder])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_runs_of_every_shape(self):
        for case, series in EDGE_CASES.items():
            with self.subTest(case):
                folder = os.path.join(self.tmp, case.replace(" ", "-").replace(",", ""))
                tablemaker.write_outputs(os.path.join(folder, "Outputs"), series)
                run = plot.load_run(folder)
                self.assertChartsMatchTables(run)
                self.plot_in_process(folder)
                names = [c.name for c in plot.all_charts(run)]
                self.assertChartFiles(os.path.join(folder, "Outputs", "Plots"), names)

    def test_a_run_of_thousands_of_minerals_gets_bounded_charts(self):
        folder = os.path.join(self.tmp, "large")
        large_run(folder)
        self.plot_in_process(folder)
        run = plot.load_run(folder)
        self.assertEqual(len(run["mineral_files"]), plot.MINERAL_CHARTS)
        self.assertIn("Big", run["mineral_files"])
        charts = {c.name: c for c in plot.all_charts(run)}
        self.assertEqual(len(charts), 2 + 2 * plot.MINERAL_CHARTS)
        self.assertChartFiles(os.path.join(folder, "Outputs", "Plots"), list(charts))
        for chart in charts.values():
            production = [s for s in chart.stacked if s.role != "recycled"]
            self.assertLessEqual(len(production), plot.MAX_AREAS, chart.name)
            self.assertLessEqual(len(chart.lines), plot.TOP_COUNTRIES + 1, chart.name)
        # Bounded, the stacks still add up to the tables' totals.
        self.assertChartsMatchTables(run)
        self.assertEqual(charts["world"].stacked[-2].label, "Other (2490 minerals)")
        self.assertEqual(charts["continents"].stacked[-1].label, "Other (29 continents)")
        self.assertEqual(charts["types-Big"].stacked[-1].label, "Other (4 types)")
        self.assertEqual(len(charts["countries-Big"].lines), plot.TOP_COUNTRIES)
        with open(os.path.join(folder, "Outputs", "Plots", "index.html"), encoding="utf-8") as handle:
            page = handle.read()
        self.assertIn("This run has 2501 minerals: the charts of types and countries are drawn "
                      "for the 10 largest", page)
        self.assertIn("2501 minerals: the 11 largest (by production over the run) are drawn, "
                      "the other 2490 as one area", page)
        self.assertIn("15 types: the 11 largest", page)
        # No figure outlives its chart.
        import gc
        from matplotlib.figure import Figure
        gc.collect()
        self.assertEqual([o for o in gc.get_objects() if isinstance(o, Figure)], [])

    def test_a_run_of_the_program(self):
        toolsupport.need_binary(self)
        folder = self.copy(TINY_RUN)
        result = toolsupport.run([toolsupport.binary(), folder])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        run = plot.load_run(folder)
        world = self.assertChartsMatchTables(run)
        self.assertEqual([s.label for s in world.stacked], ["Coal", "Iron", "Recycled"])
        self.assertEqual([s.label for s in world.lines], ["Demand"])
        self.plot_in_process(folder)
        self.assertChartFiles(os.path.join(folder, "Outputs", "Plots"),
                              ["world", "continents", "types-Coal", "types-Iron", "countries-Coal",
                               "countries-Iron"])

    def test_a_run_in_memory_gets_the_charts_of_its_folder(self):
        """The charts of a depletion.Result hold what the same run's files give: the
        files keep 6 significant digits of the float32 series, hence the tolerance."""
        import depletion
        import numpy as np

        toolsupport.need_matplotlib(self)
        folder = self.copy(TINY_RUN)
        result = depletion.run(folder)
        self.assertEqual(result.write(folder), 0)
        from_files = plot.all_charts(plot.load_run(folder))
        in_memory = plot.all_charts(plot.run_of(result))
        self.assertEqual([c.name for c in in_memory], [c.name for c in from_files])
        for a, b in zip(in_memory, from_files):
            self.assertEqual(a.years, b.years, a.name)
            self.assertEqual([s.label for s in a.stacked + a.lines],
                             [s.label for s in b.stacked + b.lines], a.name)
            for s, t in zip(a.stacked + a.lines, b.stacked + b.lines):
                x = np.array([np.nan if v is None else v for v in s.values])
                y = np.array([np.nan if v is None else v for v in t.values])
                np.testing.assert_allclose(x, y, rtol=1e-5, atol=1e-9, err_msg=f"{a.name}: {s.label}")
        figures = depletion.plot.run.figures(result)
        self.assertEqual(sorted(figures), sorted(c.name for c in from_files))


def large_run(folder):
    """A run of 2,501 minerals over 40 continents and 80 countries, one of the minerals
    (Big, the largest) with 15 types in 25 countries, recycling and demand."""
    series = []
    for m in range(2500):
        series.append((f"C{m % 40}+Land{m % 80}+R+M{m:04d}+Open+1", 2000 + m % 7,
                       [float(1 + (m * 7919) % 97)] * 20))
    for t in range(15):
        for c in range(25):
            series.append((f"C{c % 3}+Land{c}+R+Big+T{t:02d}+1", 2000, [100.0 + t + c] * 30))
    series.append(("+".join(["demandall"] * 6), 2000, [2e5] * 30))
    series.append(("+".join(["recycle"] * 6), 2005, [1e3] * 25))
    tablemaker.write_outputs(os.path.join(folder, "Outputs"), series)


def remove(path):
    os.remove(path)


def truncate(path):
    open(path, "w").close()


def keep_header(path):
    with open(path, encoding="utf-8") as handle:
        header = handle.readline()
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(header)


def drop_closing_rows(path):
    with open(path, encoding="utf-8") as handle:
        lines = handle.readlines()
    with open(path, "w", encoding="utf-8") as handle:
        handle.writelines(lines[:-3])


def remove_outputs(path):
    import shutil
    shutil.rmtree(path)


def garble(path):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("{\"program\": \"dep")


BROKEN_RUNS = [
    ("manifest.json", remove, "did not finish or was interrupted"),
    ("manifest.json", garble, "is not the completion marker of a depletion run"),
    ("Minerals.csv", remove, "Minerals.csv is missing"),
    ("Continents.csv", truncate, "Continents.csv is empty"),
    ("Raw_Summary.csv", keep_header, "Raw_Summary.csv is empty"),
    ("Minerals/Oil%2FGas.csv", remove, "Minerals/Oil%2FGas.csv is missing"),
    ("Minerals/Coal.csv", truncate, "Minerals/Coal.csv is empty"),
    ("Minerals.csv", drop_closing_rows, "Minerals.csv: no Production row"),
    ("", remove_outputs, "Outputs is missing"),
]


class PlotErrors(TempCase):
    def test_missing_or_empty_table(self):
        for index, (table, damage, message) in enumerate(BROKEN_RUNS):
            with self.subTest(f"{table or 'Outputs'}: {damage.__name__}"):
                folder = self.copy(FIXTURE_RUN, f"run{index}")
                damage(os.path.join(folder, "Outputs", table))
                before = toolsupport.snapshot(folder)
                result = toolsupport.run([PLOT, folder])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("depletion-plot: "), result.stderr)
                self.assertIn(message, result.stderr)
                if table in ("manifest.json", ""):  # says how to run the folder again
                    self.assertIn(f"depletion {folder}", result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertEqual(toolsupport.snapshot(folder), before)  # no Plots folder either

    def test_usage(self):
        result = toolsupport.run([PLOT])
        self.assertEqual(result.returncode, 2)
        self.assertIn("depletion-plot: usage: depletion-plot RUNFOLDER", result.stderr)
