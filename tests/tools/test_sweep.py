"""tools/sweep and its helper: scenario folders, the collected table, and a whole
sweep run with GNU parallel."""

import csv
import os
import shutil
import signal
import subprocess
import time

import tablemaker
import toolsupport
from toolsupport import TINY_RUN, TOOLS, TempCase

from depletion.cli import sweep_tables

SWEEP = os.path.join(TOOLS, "sweep")
SLURM = os.path.join(TOOLS, "sweep-slurm.sbatch")
HELPER = vars(sweep_tables)  # its functions, not its main


def read_lines(path):
    with open(path, "rb") as handle:
        return handle.read().split(b"\n")


def write(path, text):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


class SweepCase(TempCase):
    def setUp(self):
        super().setUp()
        self.out = os.path.join(self.tmp, "out")

    def variations(self, text, name="variations.csv"):
        path = os.path.join(self.tmp, name)
        write(path, text)
        return path

    def sweep(self, *args):
        return toolsupport.run([SWEEP, *args])


class Prepare(SweepCase):
    def test_scenario_folders_differ_from_the_base_only_in_the_chosen_lines(self):
        table = self.variations("name,kDD,12,recyclelag\n"
                                "low,0.01,,\n"
                                "# not a scenario\n"
                                "\n"
                                "high,0.05,5,0\n"
                                "same,,,\n")
        result = self.sweep("prepare", TINY_RUN, table, self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.out, "scenarios.txt"), encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "low\nhigh\nsame\n")
        base = read_lines(os.path.join(TINY_RUN, "Inputs", "Interaction.csv"))
        changed = {"low": {3: b"kDD,0.01"},
                   "high": {3: b"kDD,0.05", 12: b"warmupyears,5", 19: b"recyclelag,0"},
                   "same": {}}
        for name, lines in changed.items():
            folder = os.path.join(self.out, "runs", name)
            expected = [lines.get(i, line) for i, line in enumerate(base)]
            self.assertEqual(read_lines(os.path.join(folder, "Inputs", "Interaction.csv")), expected,
                             name)
            for table_name in ("Mine.csv", "Field.csv"):
                with open(os.path.join(TINY_RUN, "Inputs", table_name), "rb") as a, \
                        open(os.path.join(folder, "Inputs", table_name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), f"{name} {table_name}")
            for sub in ("Raw_Outputs", "Countries", "Continents", "Minerals"):
                self.assertTrue(os.path.isdir(os.path.join(folder, "Outputs", sub)), sub)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["out", "variations.csv"])
        self.assertEqual(sorted(os.listdir(self.out)), ["runs", "scenarios.txt", "variations.csv"])

    def test_value_cell_rewriting(self):
        rewrite = HELPER["rewrite_interaction"]
        cases = [
            (b"a,1\r\nb,2\r\n", {1: "5"}, b"a,1\r\nb,5\r\n"),  # line ends kept
            (b"a,1,note\nb,2", {0: "7"}, b"a,7,note\nb,2"),  # later cells kept
            (b"0.5\n\nc,3\n", {0: "1", 1: "2"}, b"0.5,1\ntimedelay,2\nc,3\n"),  # no value cell
        ]
        for data, values, expected in cases:
            with self.subTest(data):
                self.assertEqual(rewrite(data, values, "Interaction.csv"), expected)
        with self.assertRaisesRegex(HELPER["SweepError"], "holds 2 lines; line 2"):
            rewrite(b"a,1\nb,2\n", {2: "1"}, "Interaction.csv")

    def test_bad_tables_and_names_write_nothing(self):
        cases = [
            ("name,kDD\na/b,1\n", "contains '/'"),
            ("name,kDD\n.,1\n", "'.' cannot be a scenario name"),
            ("name,kDD\n..,1\n", "'..' cannot be a scenario name"),
            ("name,kDD\n-x,1\n", "starts with '-'"),
            ("name,kDD\n,1\n", "name is empty"),
            ("name,kDD\na,1\na,2\n", "listed twice"),
            ("name,kdd\na,1\n", "'kdd' is neither a parameter name"),
            ("name,24\na,1\n", "line 24 is not a parameter line"),
            ("name,kDD,3\na,1,2\n", "named twice"),
            ("name,kDD\na,fast\n", "kDD value 'fast' is not a number"),
            # Numbers to Python's float() that the program reads otherwise (1 and 0):
            ("name,kDD\na,1_000\n", "kDD value '1_000' is not a number as the program reads"),
            ("name,kDD\na,\u0663\n", "is not a number as the program reads"),
            ("name,kDD\na,\u00a01\n", "is not a number as the program reads"),
            ("name,kDD\na,2 5\n", "it would read 2.0"),
            ("name,kDD\na,1,2\n", "more cells than the header"),
            ("run,kDD\na,1\n", "headed 'name' or 'scenario'"),
            ("name,kDD\n", "lists no scenario"),
            ("", "is empty"),
        ]
        for text, message in cases:
            with self.subTest(text):
                result = self.sweep("prepare", TINY_RUN, self.variations(text), self.out)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn("sweep: ", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.out))

    def test_numbers_the_program_reads_are_taken_as_written(self):
        table = self.variations("name,kDD,k3,recyclelag\nhex,0x1A, 2.5\t,1e999\n")
        result = self.sweep("prepare", TINY_RUN, table, self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = read_lines(os.path.join(self.out, "runs", "hex", "Inputs", "Interaction.csv"))
        self.assertEqual([lines[3], lines[7], lines[19]],
                         [b"kDD,0x1A", b"k3,2.5", b"recyclelag,1e999"])

    def test_preparing_again(self):
        table = self.variations("scenario,k3\na,0.1\nb,0.2\n")
        self.assertEqual(self.sweep("prepare", TINY_RUN, table, self.out).returncode, 0)
        result_file = os.path.join(self.out, "runs", "a", "Outputs", "Countries.csv")
        write(result_file, "kept")
        # The same table again keeps the folders and what the runs wrote.
        result = self.sweep("prepare", TINY_RUN, table, self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(result_file, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "kept")
        # Another table, or other base inputs, would leave stale results: refused.
        other = self.variations("scenario,k3\na,0.3\n", "other.csv")
        result = self.sweep("prepare", TINY_RUN, other, self.out)
        self.assertEqual(result.returncode, 2)
        self.assertIn("prepared from another variations table", result.stderr)
        base = self.copy(TINY_RUN, "base")
        write(os.path.join(base, "Inputs", "Mine.csv"), "header only\n")
        result = self.sweep("prepare", base, table, self.out)
        self.assertEqual(result.returncode, 2)
        self.assertIn("exists with other inputs", result.stderr)


class Collect(SweepCase):
    def test_world_rows_of_every_finished_scenario(self):
        """Every scenario that can be collected is, whatever is wrong with the others."""
        big = "B" * 200_000  # a country name longer than the csv module's default limit

        def unfinished(outputs):
            os.remove(os.path.join(outputs, "manifest.json"))

        def cut(outputs):  # a table cut short, as a killed run of old left it
            path = os.path.join(outputs, "Countries.csv")
            with open(path, "rb") as handle:
                data = handle.read()
            with open(path, "wb") as handle:
                handle.write(data[:len(data) // 2])

        def not_text(outputs):
            with open(os.path.join(outputs, "Countries.csv"), "wb") as handle:
                handle.write(b"\xff\xfe" + "Continent,".encode("utf-16-le"))

        def short_row(outputs):
            path = os.path.join(outputs, "Countries.csv")
            with open(path, encoding="utf-8") as handle:
                lines = handle.read().splitlines()
            lines[-2] = "Production," * 6
            with open(path, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines) + "\n")

        scenarios = [  # name, first year, exit status, country, damage, message
            ("early", 2000, "0", "China", None, None),
            ("late", 2002, "0", "China", None, None),
            ("failed", 2000, "2", "China", None, "its run ended with exit status 2"),
            ("notrun", None, None, None, None, "it has not run"),
            ("unfinished", 2000, "0", "China", unfinished, "its run did not finish or was "
             "interrupted (no Outputs/manifest.json); 'tools/sweep run OUT' runs it again"),
            ("big", 2001, "0", big, None, None),
            ("cut", 2000, "0", "China", cut, "no Production row before the closing rows"),
            ("nottext", 2000, "0", "China", not_text, "line 1 is not a depletion table header"),
            ("short", 2000, "0", "China", short_row, "7 cells, too few for a row"),
        ]
        table = self.variations("name,kDD\n" + "".join(f"{s[0]},0.01\n" for s in scenarios))
        self.assertEqual(self.sweep("prepare", TINY_RUN, table, self.out).returncode, 0)
        demand = "+".join(["demandall"] * 6)
        for name, first, status, country, damage, _ in scenarios:
            if first is None:
                continue
            outputs = os.path.join(self.out, "runs", name, "Outputs")
            tablemaker.write_outputs(outputs, [
                (f"Asia+{country}+East+Coal+Open+1", first, [1.5, 2.25]),
                (demand, first, [3.0, 4.0, 5.0]),
            ])
            if damage:
                damage(outputs)
            write(os.path.join(outputs, "..", "exit-status"), status + "\n")
        result = self.sweep("collect", self.out)
        self.assertEqual(result.returncode, 1)
        reported = {line.split()[2]: line for line in result.stderr.splitlines()}
        for name, _, _, _, _, message in scenarios:
            if message:
                self.assertTrue(reported[name].startswith(f"sweep: scenario {name} has no results: "))
                self.assertIn(message, reported[name])
        self.assertNotIn("Traceback", result.stderr)
        self.assertEqual(result.stderr.count("\n"), 6, result.stderr)
        self.assertIn("3 of 9 scenarios collected", result.stdout)
        with open(os.path.join(self.out, "collected.csv"), newline="", encoding="utf-8") as handle:
            rows = list(csv.reader(handle))
        self.assertEqual(rows, [
            ["Scenario", "Row", "Peak Year", "Peak Rate", "2000", "2001", "2002", "2003", "2004"],
            ["early", "Production", "2001", "2.25", "1.5", "2.25", "0", "", ""],
            ["early", "Demand", "2002", "5", "3", "4", "5", "", ""],
            ["late", "Production", "2003", "2.25", "", "", "1.5", "2.25", "0"],
            ["late", "Demand", "2004", "5", "", "", "3", "4", "5"],
            ["big", "Production", "2002", "2.25", "", "1.5", "2.25", "0", ""],
            ["big", "Demand", "2003", "5", "", "3", "4", "5", ""],
        ])
        self.assertEqual(sorted(os.listdir(self.out)),
                         ["collected.csv", "runs", "scenarios.txt", "variations.csv"])


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


class RunOne(SweepCase):
    def fake(self, name, body):
        """A stand-in for the program: a shell script of the given body ($1 is the run
        folder)."""
        path = os.path.join(self.tmp, name)
        write(path, "#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def prepared(self, *names):
        table = self.variations("name,kDD\n" + "".join(f"{n},0.01\n" for n in names))
        self.assertEqual(self.sweep("prepare", TINY_RUN, table, self.out).returncode, 0)
        return [os.path.join(self.out, "runs", n) for n in names]

    def test_the_slurm_task_skips_a_finished_scenario(self):
        folder, = self.prepared("a")
        status = os.path.join(folder, "exit-status")
        write(status, "0\n")
        tablemaker.write_marker(os.path.join(folder, "Outputs"))
        result = self.sweep("one", "--if-unfinished", "--binary", "/bin/false", self.out, "a")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(status, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "0\n")
        # A 0 without the completion marker is an earlier run's, whose outputs a later
        # run (killed since) began to replace: the scenario is not finished.
        os.remove(os.path.join(folder, "Outputs", "manifest.json"))
        result = self.sweep("one", "--if-unfinished", "--binary", "/bin/false", self.out, "a")
        self.assertEqual(result.returncode, 1)
        write(status, "0\n")
        result = self.sweep("one", "--binary", "/bin/false", self.out, "a")
        self.assertEqual(result.returncode, 1)
        with open(status, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "1\n")
        result = self.sweep("one", "--binary", "/bin/false", self.out, "../a")
        self.assertEqual(result.returncode, 2)

    def test_a_scenario_locked_by_another_run_is_left_to_it(self):
        locked = self.fake("locked", 'echo "$1"\n'
                           'echo "depletion: $1 is locked: another run is using it" >&2\nexit 2\n')
        folder, = self.prepared("a")
        write(os.path.join(folder, "console.txt"), "the other run's console\n")
        for options in ([], ["--if-unfinished"]):
            with self.subTest(options):
                result = self.sweep("one", *options, "--binary", locked, self.out, "a")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "sweep: scenario a is already running elsewhere "
                                 "(its run folder is locked); not run here\n")
                # The other run's console and exit status are its own.
                self.assertEqual(read(os.path.join(folder, "console.txt")),
                                 "the other run's console\n")
                self.assertEqual(sorted(os.listdir(folder)), ["Inputs", "Outputs", "console.txt"])

    def test_a_failure_that_names_a_lock_only_in_the_path(self):
        failing = self.fake("failing", 'echo "depletion: no resource to simulate: $1/Inputs" >&2\n'
                            "exit 2\n")
        folder, = self.prepared("unlocked by another run")
        result = self.sweep("one", "--binary", failing, self.out, "unlocked by another run")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(read(os.path.join(folder, "exit-status")), "2\n")

    def test_an_array_submitted_twice_runs_a_scenario_once_at_a_time(self):
        """Two array tasks of one scenario (the script run as Slurm runs it) at once: the
        one that finds the run folder locked leaves it to the other. The stand-in takes
        a lock the way the program does: at once, failing with exit status 2."""
        program = self.fake("program", 'exec 9>"$1/.lock"\n'
                            'flock -n 9 || { echo "depletion: $1 is locked by another run" >&2; '
                            "exit 2; }\n"
                            'echo start >>"$1/starts"\n'
                            'while [ ! -e "$1/go" ]; do sleep 0.05; done\n'
                            'echo "ran $1"\n'
                            'echo "{\\"program\\": \\"depletion\\"}" >"$1/Outputs/manifest.json"\n')
        folder, = self.prepared("a")

        def task(job):
            environment = dict(os.environ, SLURM_ARRAY_JOB_ID=str(job), SLURM_ARRAY_TASK_ID="1")
            return subprocess.Popen(["bash", SLURM, SWEEP, self.out, program], env=environment)

        first = task(1)
        for _ in range(400):
            if os.path.exists(os.path.join(folder, "starts")):
                break
            first.poll()
            self.assertIsNone(first.returncode)
            time.sleep(0.05)
        second = task(2)
        self.assertEqual(second.wait(timeout=60), 0)
        write(os.path.join(folder, "go"), "")
        self.assertEqual(first.wait(timeout=60), 0)
        # Both tasks log to the same file, one after the other.
        log = read(os.path.join(self.out, "logs", "task-1.txt")).splitlines()
        self.assertEqual(len(log), 3, log)
        self.assertRegex(log[0], "^task 1 of job 1: scenario a on ")
        self.assertRegex(log[1], "^task 1 of job 2: scenario a on ")
        self.assertEqual(log[2], "sweep: scenario a is already running elsewhere (its run folder "
                         "is locked); not run here")
        self.assertEqual(read(os.path.join(folder, "starts")), "start\n")
        self.assertEqual(read(os.path.join(folder, "exit-status")), "0\n")
        self.assertEqual(read(os.path.join(folder, "console.txt")), f"ran {folder}\n")
        # Submitted once more after the end: finished, not run again.
        self.assertEqual(task(3).wait(timeout=60), 0)
        self.assertEqual(read(os.path.join(folder, "starts")), "start\n")

    def test_scripts_parse(self):
        for script in (SWEEP, SLURM):
            with self.subTest(script):
                result = toolsupport.run(["bash", "-n", script])
                self.assertEqual(result.returncode, 0, result.stderr)


class ParallelSweep(SweepCase):
    """A whole sweep: the real program, GNU parallel, three scenarios."""

    def setUp(self):
        super().setUp()
        toolsupport.need_binary(self)
        if shutil.which("parallel") is None:
            self.skipTest("GNU parallel is missing (Debian: apt-get install parallel)")

    def test_three_scenarios(self):
        base = self.copy(TINY_RUN, "base")
        table = self.variations("name,kDD,k3\nbase,,\nfaster,0.04,\n\"slow growth\",0.005,0.02\n")
        before = toolsupport.snapshot(base)
        result = self.sweep("all", "-j", "3", "--binary", toolsupport.binary(), base, table, self.out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        names = ["base", "faster", "slow growth"]
        self.assertEqual(sorted(os.listdir(self.out)),
                         [".parallel", "collected.csv", "joblog", "runs", "scenarios.txt",
                          "variations.csv"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "runs"))), names)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["base", "out", "variations.csv"])
        self.assertEqual(toolsupport.snapshot(base), before)

        rows = {}
        for name in names:
            folder = os.path.join(self.out, "runs", name)
            with open(os.path.join(folder, "exit-status"), encoding="utf-8") as handle:
                self.assertEqual(handle.read(), "0\n", name)
            outputs = os.path.join(folder, "Outputs")
            for table_name in ("Raw_Summary.csv", "Countries.csv", "Continents.csv", "Minerals.csv",
                               "Minerals/Coal.csv", "Countries/Norway.csv"):
                self.assertGreater(os.path.getsize(os.path.join(outputs, table_name)), 0,
                                   f"{name}: {table_name}")
            self.assertEqual(len(os.listdir(os.path.join(outputs, "Raw_Outputs"))), 5, name)
            with open(os.path.join(outputs, "Countries.csv"), newline="", encoding="utf-8") as handle:
                lines = list(csv.reader(handle))
            rows[name] = (lines[0][9:], {r[0]: r for r in lines[1:]})

        # The unchanged scenario is exactly a run of the base folder on its own.
        alone = self.copy(TINY_RUN, "alone")
        subprocess.run([toolsupport.binary(), alone], stdout=subprocess.DEVNULL, check=True)
        for table_name in ("Countries.csv", "Minerals.csv", "Raw_Summary.csv"):
            with open(os.path.join(alone, "Outputs", table_name), "rb") as a, \
                    open(os.path.join(self.out, "runs", "base", "Outputs", table_name), "rb") as b:
                self.assertEqual(a.read(), b.read(), table_name)

        with open(os.path.join(self.out, "collected.csv"), newline="", encoding="utf-8") as handle:
            collected = list(csv.reader(handle))
        years = collected[0][4:]
        self.assertEqual(collected[0][:4], ["Scenario", "Row", "Peak Year", "Peak Rate"])
        self.assertEqual([(r[0], r[1]) for r in collected[1:]],
                         [(n, kind) for n in names for kind in ("Production", "Demand")])
        for row in collected[1:]:
            table_years, table_rows = rows[row[0]]
            cells = table_rows[row[1]]
            self.assertEqual(row[2:4], cells[7:9], row[:2])
            by_year = dict(zip(table_years, cells[9:]))
            self.assertEqual(row[4:], [by_year.get(y, "") for y in years], row[:2])
        demand = {r[0]: r[4:] for r in collected[1:] if r[1] == "Demand"}
        self.assertNotEqual(demand["base"], demand["faster"])

        # Run again: every scenario folder holds a 0 and the completion marker, so
        # nothing runs (and the joblog, which logs every job started, stays as it is).
        joblog = os.path.join(self.out, "joblog")
        with open(joblog, encoding="utf-8") as handle:
            jobs = handle.read().splitlines()[1:]
        self.assertEqual(sorted(line.split("\t")[6] for line in jobs), ["0", "0", "0"])
        console = os.path.join(self.out, "runs", "faster", "console.txt")
        stamp = os.stat(console).st_mtime_ns
        result = self.sweep("run", "--binary", toolsupport.binary(), self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "sweep: running 0 of 3 scenarios (3 done before)\n"
                         "sweep: 3 of 3 scenarios done, 0 failed, 0 left\n")
        self.assertEqual(os.stat(console).st_mtime_ns, stamp)
        with open(joblog, encoding="utf-8") as handle:
            self.assertEqual(len(handle.read().splitlines()[1:]), 3)

    def wrapper(self, name, case_lines):
        """A program that runs the real one, except for the scenarios picked by the case
        lines (shell `case` patterns on the run folder $1)."""
        path = os.path.join(self.tmp, name)
        write(path, "#!/bin/sh\ncase \"$1\" in\n" + case_lines + "esac\n"
              f"exec '{toolsupport.binary()}' \"$1\"\n")
        os.chmod(path, 0o755)
        return path

    def test_replacement_strings_in_paths_and_names(self):
        """GNU parallel replaces {}, {.}, {#}, {%} ... in its command template; OUT, the
        program's path and the names never go through it."""
        base = self.copy(TINY_RUN, "base")
        folder = os.path.join(self.tmp, "b{}in{.}")
        os.mkdir(folder)
        program = os.path.join(folder, "depletion {%}")
        shutil.copy(toolsupport.binary(), program)
        out = os.path.join(self.tmp, "sw{}x {#}")
        names = ["{}", "{.}x", "a {#} {%}"]
        table = self.variations("name,kDD\n" + "".join(f"{n},0.01\n" for n in names))
        result = self.sweep("all", "-j", "2", "--binary", program, base, table, out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(os.listdir(self.tmp)),
                         sorted(["base", "b{}in{.}", "sw{}x {#}", "variations.csv"]))
        self.assertEqual(sorted(os.listdir(os.path.join(out, "runs"))), sorted(names))
        for name in names:
            scenario = os.path.join(out, "runs", name)
            self.assertEqual(read(os.path.join(scenario, "exit-status")), "0\n", name)
            self.assertTrue(os.path.exists(os.path.join(scenario, "Outputs", "Countries.csv")))
        with open(os.path.join(out, "collected.csv"), newline="", encoding="utf-8") as handle:
            self.assertEqual([r[0] for r in list(csv.reader(handle))[1::2]], names)

    def test_failures_are_counted_and_run_again(self):
        flag = os.path.join(self.tmp, "mended")
        program = self.wrapper("program", f"*/bad) [ -e '{flag}' ] || exit 1 ;;\n")
        table = self.variations("name,kDD\ngood,0.01\nbad,0.02\nfine,0.03\n")
        self.assertEqual(self.sweep("prepare", TINY_RUN, table, self.out).returncode, 0)
        result = self.sweep("run", "--binary", program, self.out)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), [
            f"sweep: scenario bad: exit status 1 (see {self.out}/runs/bad/console.txt)",
            "sweep: 2 of 3 scenarios done, 1 failed, 0 left",
            "sweep: failed: bad (each one's OUT/runs/NAME/console.txt says why); run them "
            f"again with: tools/sweep run --retry-failed {self.out}",
        ])
        # Without --retry-failed a run runs what is left, and leaves the failed alone.
        result = self.sweep("run", "--binary", program, self.out)
        self.assertEqual(result.returncode, 1)
        self.assertIn("sweep: running 0 of 3 scenarios (2 done before; 1 failed before and not "
                      "run again (--retry-failed runs them))", result.stdout)
        write(flag, "")
        result = self.sweep("run", "--retry-failed", "--binary", program, self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "sweep: running 1 of 3 scenarios (2 done before)\n"
                         "sweep: 3 of 3 scenarios done, 0 failed, 0 left\n")
        with open(os.path.join(self.out, "joblog"), encoding="utf-8") as handle:
            self.assertEqual(len(handle.read().splitlines()), 1 + 3 + 1)  # header, 3 jobs, 1 again

    def test_an_interrupt_says_what_is_left(self):
        program = self.wrapper("program", "*/slow*) exec sleep 60 ;;\n")
        table = self.variations("name,kDD\nquick,0.01\nslow1,0.02\nslow2,0.03\nslow3,0.04\n")
        self.assertEqual(self.sweep("prepare", TINY_RUN, table, self.out).returncode, 0)
        runs = os.path.join(self.out, "runs")
        sweep = subprocess.Popen([SWEEP, "run", "-j", "4", "--binary", program, self.out],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 start_new_session=True)  # a process group, as a terminal's
        try:
            # Once the quick one is done and the slow ones are running, Ctrl-C.
            for _ in range(600):
                started = [n for n in ("slow1", "slow2", "slow3")
                           if any(f.startswith(".console-") for f in os.listdir(os.path.join(runs, n)))]
                if len(started) == 3 and os.path.exists(os.path.join(runs, "quick", "exit-status")):
                    break
                self.assertIsNone(sweep.poll(), sweep.stderr.read() if sweep.poll() else "")
                time.sleep(0.05)
            os.killpg(sweep.pid, signal.SIGINT)
            out, err = sweep.communicate(timeout=60)
        finally:
            if sweep.poll() is None:
                os.killpg(sweep.pid, signal.SIGKILL)
                sweep.wait()
        self.assertEqual(sweep.returncode, 130, err)
        self.assertIn("sweep: interrupted: 1 of 4 scenarios done, 0 failed, 3 left\n"
                      f"sweep: run the 3 scenarios left with: tools/sweep run {self.out}\n", err)
        self.assertNotIn("failed;", err)
        for name in ("slow1", "slow2", "slow3"):
            self.assertIn(f"sweep: scenario {name} interrupted\n", err)
            self.assertFalse(os.path.exists(os.path.join(runs, name, "exit-status")), name)
        # Run again, it runs the three that were cut short and nothing else.
        result = self.sweep("run", "--binary", toolsupport.binary(), self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "sweep: running 3 of 4 scenarios (1 done before)\n"
                         "sweep: 4 of 4 scenarios done, 0 failed, 0 left\n")

    def test_one_run_of_a_sweep_at_a_time(self):
        import fcntl
        table = self.variations("name,kDD\na,0.01\n")
        self.assertEqual(self.sweep("prepare", TINY_RUN, table, self.out).returncode, 0)
        os.makedirs(os.path.join(self.out, ".parallel"))
        with open(os.path.join(self.out, ".parallel", "lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)  # as a running 'tools/sweep run' holds it
            result = self.sweep("run", "--binary", toolsupport.binary(), self.out)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, f"sweep: another 'tools/sweep run' is running on {self.out}\n")
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "runs", "a"))), ["Inputs", "Outputs"])
