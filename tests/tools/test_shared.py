"""depletion.runfolder and depletion.cells: the run-folder reading and the number check that every tool
shares."""

import csv
import json
import math
import os
import shutil
import signal
import subprocess

import tablemaker
import toolsupport
from toolsupport import FIXTURE_RUN, TINY_RUN, TempCase

from depletion import cells as cellnumbers
from depletion import runfolder
from depletion.ensemble import materialize

INF = math.inf

# text, the number the program reads from it, whether all of the text is that number.
# The program reads a cell with strtod in the C locale and keeps what its longest
# number prefix gives; Python's float() would take the first four as 1000, 3, 1 and 1.
CELLS = [
    ("1_000", 1.0, False),
    ("\u0663", 0.0, False),  # ARABIC-INDIC DIGIT THREE
    ("\u00a01", 0.0, False),  # a no-break space before the 1
    ("1\u2009", 1.0, False),  # a thin space after it
    ("12abc", 12.0, False),
    ("1e", 1.0, False),
    ("2 5", 2.0, False),
    ("1\x002", 1.0, False),  # the program's cell ends at a NUL
    ("", 0.0, False),
    ("0.25", 0.25, True),
    ("-3e-2", -0.03, True),
    ("+.5", 0.5, True),
    ("5.", 5.0, True),
    ("0x1A", 26.0, True),  # hexadecimal, which float() refuses
    ("0x1p-3", 0.125, True),
    ("1e999", INF, True),
    ("-inf", -INF, True),
    ("infinity", INF, True),
    ("nan", math.nan, True),
]


def same_number(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


class CellNumbers(TempCase):
    def test_the_reading_rules(self):
        for text, value, whole in CELLS:
            with self.subTest(text):
                read, all_of_it = cellnumbers.program_reading(text)
                self.assertTrue(same_number(read, value), read)
                self.assertEqual(all_of_it, whole)
                # The base value a materialized sample scales or adds to.
                self.assertTrue(same_number(materialize.read_number(text), value))
                number = cellnumbers.cell_number(text)
                if whole:
                    self.assertTrue(same_number(number, value))
                else:
                    self.assertIsNone(number)
        # C blanks around a number are stripped, other blanks are not.
        self.assertEqual(cellnumbers.cell_number(" \t0.5\r\n"), 0.5)
        self.assertIsNone(cellnumbers.cell_number("0.5\u3000"))

    def test_the_program_reads_the_same_numbers(self):
        """The program echoes the parameters it read: for every finite cell of CELLS,
        the echo of kDD is the number program_reading gives, printed with the six
        significant digits of a C++ stream."""
        toolsupport.need_binary(self)
        program = os.environ["DEPLETION_BINARY"]
        for index, (text, value, _) in enumerate(CELLS):
            if not math.isfinite(value):
                continue
            with self.subTest(text):
                folder = self.copy(TINY_RUN, f"run{index}")
                path = os.path.join(folder, "Inputs", "Interaction.csv")
                with open(path, "rb") as handle:
                    lines = handle.read().split(b"\n")
                lines[3] = b"kDD," + text.encode("utf-8")
                with open(path, "wb") as handle:
                    handle.write(b"\n".join(lines))
                # Only the echo is needed: the run is stopped once it is printed.
                process = subprocess.Popen([program, folder], stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
                try:
                    echo = None
                    for _ in range(12):
                        line = process.stdout.readline().decode("utf-8", "replace")
                        if line.startswith("kDD "):
                            echo = line.split()[1]
                            break
                finally:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
                    process.stdout.close()
                read, _ = cellnumbers.program_reading(text)
                self.assertEqual(echo, "%g" % read)


class RunFolder(TempCase):
    def test_a_run_without_its_completion_marker_is_refused(self):
        def no_outputs(folder):
            shutil.rmtree(os.path.join(folder, "Outputs"))

        def no_marker(folder):
            os.remove(os.path.join(folder, runfolder.MARKER))

        def contents(data):
            def damage(folder):
                with open(os.path.join(folder, runfolder.MARKER), "w", encoding="utf-8") as handle:
                    handle.write(data)
            damage.__name__ = f"marker holding {data!r}"
            return damage

        def folder_marker(folder):
            no_marker(folder)
            os.mkdir(os.path.join(folder, runfolder.MARKER))

        cases = [
            (no_outputs, runfolder.UnfinishedRun, "has not been run"),
            (no_marker, runfolder.UnfinishedRun, "did not finish or was interrupted"),
            (contents(""), runfolder.RunFolderError, "is not the completion marker"),
            (contents("{\"program\": \"depl"), runfolder.RunFolderError, "is not the completion"),
            (contents("[1, 2]"), runfolder.RunFolderError, "is not the completion marker"),
            (contents("{\"program\": \"other\"}"), runfolder.RunFolderError, "is not the completion"),
            (folder_marker, runfolder.RunFolderError, "is not the completion marker"),
        ]
        for index, (damage, error, message) in enumerate(cases):
            with self.subTest(damage.__name__):
                folder = self.copy(FIXTURE_RUN, f"run{index}")
                damage(folder)
                with self.assertRaisesRegex(error, message) as caught:
                    runfolder.require_finished(folder)
                self.assertIn(f"depletion {folder}", str(caught.exception))
        manifest = runfolder.require_finished(FIXTURE_RUN)
        self.assertEqual(manifest["program"], "depletion")

    def test_a_run_whose_inputs_changed_since_is_refused(self):
        """The marker certifies the inputs that ran: an edited, added or removed input
        file means the outputs are another run's."""
        toolsupport.need_binary(self)

        def edit(folder):
            with open(os.path.join(folder, "Inputs", "Interaction.csv"), "a") as handle:
                handle.write("\n")

        def remove(folder):
            os.remove(os.path.join(folder, "Inputs", "Mine.csv"))

        for damage, changed in ((edit, "Inputs/Interaction.csv"), (remove, "Inputs/Mine.csv")):
            with self.subTest(damage.__name__):
                folder = self.copy(TINY_RUN, damage.__name__)
                done = toolsupport.run([toolsupport.binary(), folder])
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                runfolder.require_finished(folder)
                damage(folder)
                with self.assertRaisesRegex(runfolder.RunFolderError, changed + " changed"):
                    runfolder.require_finished(folder)

    def test_cells_longer_than_the_csv_default(self):
        country = "C" * 300_000  # the csv module's default limit is 131,072 characters
        outputs = os.path.join(self.tmp, "run", "Outputs")
        tablemaker.write_outputs(outputs, [(f"Asia+{country}+East+Coal+Open+1", 2000, [1.0, 2.0])])
        csv.field_size_limit(131_072)  # as a fresh interpreter has it
        table = runfolder.read_table(os.path.join(outputs, "Countries.csv"))
        rows, closing = runfolder.split_closing_rows(table)
        self.assertEqual([cells[0] for _, cells in rows], [country])
        self.assertEqual(closing["Production"][1][9:11], ["1", "2"])

    def test_a_table_cut_short_or_not_text(self):
        outputs = os.path.join(self.tmp, "run", "Outputs")
        tablemaker.write_outputs(outputs, [("Asia+China+East+Coal+Open+1", 2000, [1.0, 2.0])])
        path = os.path.join(outputs, "Continents.csv")
        with open(path, "rb") as handle:
            data = handle.read()
        for damaged, message in ((data[:20], "line 1 is not a depletion table header"),
                                 (data.split(b"\n")[0] + b"\n", "a header and no rows"),
                                 (b"\xff\xfe" + data, "line 1 is not a depletion table header")):
            with self.subTest(damaged[:30]):
                with open(path, "wb") as handle:
                    handle.write(damaged)
                with self.assertRaisesRegex(runfolder.RunFolderError, message):
                    runfolder.read_table(path)
        json.dumps(runfolder.require_finished(os.path.dirname(outputs)))
