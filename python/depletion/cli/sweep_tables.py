"""The table work of tools/sweep (see docs/tools.md), run as
`python -m depletion.cli.sweep_tables`.

    sweep-tables.py prepare BASE VARIATIONS OUT
        Makes one run folder per scenario of the variations table under OUT/runs/,
        each a copy of BASE/Inputs/ whose chosen Interaction.csv lines carry the
        scenario's values, and lists the scenarios in OUT/scenarios.txt.
    sweep-tables.py collect OUT
        Writes OUT/collected.csv: the world Production and Demand rows of every
        finished scenario (from its Outputs/Countries.csv).
    sweep-tables.py pending OUT [--retry-failed]
        Lists in OUT/.parallel/pending.txt the scenarios that are left to run (and
        those that failed, with --retry-failed).
    sweep-tables.py report OUT [--interrupted]
        Says how many scenarios are done, failed and left, and how to go on;
        exit status 0 when all are done, else 1.
    sweep-tables.py check-name NAME
        Exit status 0 when NAME is a safe scenario name.

The variations table is a CSV file: a header row, then one row per scenario.
The first column holds the scenario name (header "name" or "scenario"); every
other column names a line of Interaction.csv by its number (0 to 23) or by its
parameter name (kDD, k3, ...). A cell holds the new value of that line for that
scenario; an empty cell keeps the base value. Blank rows and rows whose first
cell starts with "#" are skipped.

Nothing is written outside OUT. Exit status: 0 done; 1 collect found scenarios
without results (the others are still collected); 2 a bad table, name or folder
(nothing is written).
"""

import csv
import filecmp
import os
import shutil
import sys

from .. import cells as cellnumbers
from .. import runfolder

# The line of each parameter in Interaction.csv.
PARAMETERS = [
    "shutoffpercent", "timedelay", "initdemand", "kDD", "maxdemand", "k1", "k2", "k3", "k4",
    "whendisc", "k5", "shortfallfloor", "warmupyears", "demandupper", "demandlower",
    "demandrate", "demandmidyear", "demandq", "demandnu", "recyclelag", "recyclelow",
    "recyclehigh", "recyclerate", "recyclemidyear",
]
NAME_HEADERS = ("name", "scenario")
OUTPUT_FOLDERS = ("Raw_Outputs", "Countries", "Continents", "Minerals")


class SweepError(Exception):
    pass


def name_problem(name):
    """Why name cannot be a scenario folder name, or None when it can."""
    if not name:
        return "a scenario name is empty"
    if name in (".", ".."):
        return f"{name!r} cannot be a scenario name"
    if "/" in name:
        return f"scenario name {name!r} contains '/'"
    if name.startswith("-"):
        return f"scenario name {name!r} starts with '-'"
    if any(ord(c) < 32 or ord(c) == 127 for c in name):
        return f"scenario name {name!r} contains a control character"
    if len(name.encode("utf-8", "surrogateescape")) > 200:
        return f"scenario name {name[:20]!r}... is longer than 200 bytes"
    return None


def parameter_line(header):
    text = header.strip()
    if text.isdigit():
        line = int(text)
        if line >= len(PARAMETERS):
            raise SweepError(f"line {line} is not a parameter line (0 to {len(PARAMETERS) - 1})")
        return line
    if text in PARAMETERS:
        return PARAMETERS.index(text)
    raise SweepError(f"{header!r} is neither a parameter name nor a line number 0 to "
                     f"{len(PARAMETERS) - 1} (names: {', '.join(PARAMETERS)})")


def read_variations(path):
    """[(name, {line: value text})] in table order."""
    runfolder.allow_cells_of_any_size()
    try:
        with open(path, newline="", encoding="utf-8") as handle:
            rows = [row for row in csv.reader(handle)]
    except (OSError, UnicodeDecodeError, csv.Error) as err:
        raise SweepError(f"cannot read the variations table {path}: {err}") from None
    rows = [(n, row) for n, row in enumerate(rows, start=1)
            if any(cell.strip() for cell in row) and not row[0].strip().startswith("#")]
    if not rows:
        raise SweepError(f"{path} is empty")
    _, header = rows[0]
    if header[0].strip().lower() not in NAME_HEADERS:
        raise SweepError(f"{path}: the first column must be headed 'name' or 'scenario'")
    lines = [parameter_line(cell) for cell in header[1:]]
    if len(set(lines)) != len(lines):
        raise SweepError(f"{path}: a parameter line is named twice in the header")
    scenarios = []
    seen = set()
    for number, row in rows[1:]:
        name = row[0].strip()
        problem = name_problem(name)
        if problem:
            raise SweepError(f"{path}: line {number}: {problem}")
        if name in seen:
            raise SweepError(f"{path}: line {number}: scenario {name!r} is listed twice")
        seen.add(name)
        if len(row) > len(header):
            raise SweepError(f"{path}: line {number}: more cells than the header names")
        values = {}
        for line, cell in zip(lines, row[1:]):
            text = cell.strip(cellnumbers.C_SPACES)
            if not text:
                continue
            if cellnumbers.cell_number(text) is None:
                read, _ = cellnumbers.program_reading(text)
                raise SweepError(
                    f"{path}: line {number}: {PARAMETERS[line]} value {cell!r} is not a number "
                    f"as the program reads numbers (C strtod, all of the cell): it would "
                    f"read {read!r}")
            values[line] = text
        scenarios.append((name, values))
    if not scenarios:
        raise SweepError(f"{path} lists no scenario")
    return scenarios


def rewrite_interaction(data, values, path):
    """The parameter file with the value cell (the second cell) of the given lines
    replaced; every other byte stays as it was, line ends included."""
    lines = data.split(b"\n")
    count = len(lines) - 1 if data.endswith(b"\n") else len(lines)
    for line, text in values.items():
        if line >= count:
            raise SweepError(f"{path} holds {count} lines; line {line} ({PARAMETERS[line]}) "
                             "is missing")
        body = lines[line]
        end = b"\r" if body.endswith(b"\r") else b""
        body = body[: len(body) - len(end)]
        cells = body.split(b",")
        value = text.encode("utf-8")
        if len(cells) >= 2:
            cells[1] = value
        else:  # a line without a value cell gets one
            cells = [cells[0] or PARAMETERS[line].encode(), value]
        lines[line] = b",".join(cells) + end
    return b"\n".join(lines)


def same_tree(left, right, replaced=None):
    """True when folder right holds the same files with the same bytes as folder left,
    where the top-level files named in replaced count with the bytes given there."""
    replaced = replaced or {}
    compare = filecmp.dircmp(left, right, ignore=[], hide=[])
    if compare.left_only or compare.right_only or compare.funny_files:
        return False
    plain = [name for name in compare.common_files if name not in replaced]
    _, mismatch, errors = filecmp.cmpfiles(left, right, plain, shallow=False)
    if mismatch or errors:
        return False
    for name, data in replaced.items():
        with open(os.path.join(right, name), "rb") as handle:
            if handle.read() != data:
                return False
    return all(same_tree(os.path.join(left, d), os.path.join(right, d)) for d in compare.common_dirs)


def prepare(base, variations, out):
    inputs = os.path.join(base, "Inputs")
    interaction = os.path.join(inputs, "Interaction.csv")
    if not os.path.isfile(interaction):
        raise SweepError(f"{interaction} is missing: BASE must be a run folder")
    scenarios = read_variations(variations)
    with open(interaction, "rb") as handle:
        data = handle.read()
    rewritten = {name: rewrite_interaction(data, values, interaction) for name, values in scenarios}
    with open(variations, "rb") as handle:
        table = handle.read()

    # Everything is checked before anything is written. Scenario folders left by an
    # earlier prepare are kept, with their results, when their inputs are the same;
    # other inputs would leave stale results beside them.
    runs = os.path.join(out, "runs")
    record = os.path.join(out, "variations.csv")
    if os.path.exists(record):
        with open(record, "rb") as handle:
            if handle.read() != table:
                raise SweepError(f"{out} was prepared from another variations table; "
                                 "use a new output folder")
    fresh = []
    for name, _ in scenarios:
        existing = os.path.join(runs, name)
        if not os.path.exists(existing):
            fresh.append(name)
        elif not (os.path.isdir(os.path.join(existing, "Inputs")) and same_tree(
                inputs, os.path.join(existing, "Inputs"), {"Interaction.csv": rewritten[name]})):
            raise SweepError(f"{existing} exists with other inputs; use a new output folder")

    os.makedirs(runs, exist_ok=True)
    with open(record, "wb") as handle:
        handle.write(table)
    # Each new folder is filled beside runs/ and moved in whole, so that runs/ never
    # holds a half-made scenario.
    staging = os.path.join(out, ".staging")
    shutil.rmtree(staging, ignore_errors=True)
    try:
        for name in fresh:
            folder = os.path.join(staging, name)
            shutil.copytree(inputs, os.path.join(folder, "Inputs"))
            with open(os.path.join(folder, "Inputs", "Interaction.csv"), "wb") as handle:
                handle.write(rewritten[name])
            for sub in OUTPUT_FOLDERS:
                os.makedirs(os.path.join(folder, "Outputs", sub))
            os.rename(folder, os.path.join(runs, name))
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    with open(os.path.join(out, "scenarios.txt"), "w", encoding="utf-8") as handle:
        handle.writelines(name + "\n" for name, _ in scenarios)
    print(f"{len(scenarios)} scenarios in {runs} ({len(fresh)} new)")


def scenario_names(out):
    path = os.path.join(out, "scenarios.txt")
    if not os.path.isfile(path):
        raise SweepError(f"{path} is missing: run 'tools/sweep prepare' first")
    with open(path, encoding="utf-8") as handle:
        return [line.rstrip("\n") for line in handle if line.rstrip("\n")]


def exit_status(folder):
    """The exit status `tools/sweep one` wrote for a scenario (its text), or None when
    there is none."""
    try:
        with open(os.path.join(folder, "exit-status"), encoding="utf-8", errors="replace") as handle:
            return handle.read().strip()
    except OSError:
        return None


def world_rows(folder):
    """(years, Production cells, Demand cells or None) of a finished run."""
    status = exit_status(folder)
    if status is None:
        raise SweepError("it has not run (no exit-status file)")
    if status != "0":
        raise SweepError(f"its run ended with exit status {status} (see console.txt)")
    try:
        try:
            runfolder.require_finished(folder)
        except runfolder.UnfinishedRun:
            raise SweepError(f"its run did not finish or was interrupted (no {runfolder.MARKER}); "
                             "'tools/sweep run OUT' runs it again") from None
        table = runfolder.read_table(os.path.join(folder, "Outputs", "Countries.csv"))
        _, closing = runfolder.split_closing_rows(table)
    except runfolder.RunFolderError as err:
        raise SweepError(str(err)) from None
    rows = [closing["Production"], closing.get("Demand")]
    for row in rows:
        if row is not None and len(row[1]) < runfolder.FIRST_YEAR_CELL:
            raise SweepError(f"{table.path}: line {row[0]}: {len(row[1])} cells, too few for a row")
    return table.years, rows[0][1], rows[1][1] if rows[1] else None


def scenario_state(folder):
    """'done' (exit status 0 and the completion marker), 'failed' (another exit status),
    or 'left' (not run, interrupted, or running: no exit status yet, or a 0 left by an
    earlier run whose outputs a newer run has since begun to replace)."""
    status = exit_status(folder)
    if status is None:
        return "left"
    if status != "0":
        return "failed"
    return "done" if os.path.exists(os.path.join(folder, runfolder.MARKER)) else "left"


def states(out):
    """{state: [names]} of every scenario, in table order."""
    found = {"done": [], "failed": [], "left": []}
    for name in scenario_names(out):
        found[scenario_state(os.path.join(out, "runs", name))].append(name)
    return found


def count(number, what="scenario"):
    return f"{number} {what}{'' if number == 1 else 's'}"


def pending(out, retry_failed):
    """Writes OUT/.parallel/pending.txt: the scenarios a run is to run, those left and,
    with retry_failed, those that failed. Prints what it chose."""
    found = states(out)
    chosen = set(found["left"] + (found["failed"] if retry_failed else []))
    names = [name for name in scenario_names(out) if name in chosen]
    folder = os.path.join(out, ".parallel")
    os.makedirs(folder, exist_ok=True)
    partial = os.path.join(folder, "pending.txt.part")
    with open(partial, "w", encoding="utf-8", errors="surrogateescape") as handle:
        handle.writelines(name + "\n" for name in names)
    os.replace(partial, os.path.join(folder, "pending.txt"))
    total = sum(len(v) for v in found.values())
    parts = [f"sweep: running {len(names)} of {count(total)}"]
    if found["done"]:
        parts.append(f"{len(found['done'])} done before")
    if found["failed"] and not retry_failed:
        parts.append(f"{len(found['failed'])} failed before and not run again "
                     "(--retry-failed runs them)")
    print(parts[0] + (" (" + "; ".join(parts[1:]) + ")" if parts[1:] else ""))


def report(out, interrupted):
    """Says what a run left behind and how to go on; 0 when every scenario is done."""
    found = states(out)
    total = sum(len(v) for v in found.values())
    done, failed, left = (len(found[k]) for k in ("done", "failed", "left"))
    head = "sweep: interrupted: " if interrupted else "sweep: "
    print(f"{head}{done} of {count(total)} done, {failed} failed, {left} left",
          file=sys.stderr if failed or left else sys.stdout)
    if failed:
        shown = ", ".join(found["failed"][:10]) + (", ..." if failed > 10 else "")
        print(f"sweep: failed: {shown} (each one's OUT/runs/NAME/console.txt says why); "
              f"run them again with: tools/sweep run --retry-failed {out}", file=sys.stderr)
    if left:
        print(f"sweep: run the {count(left)} left with: tools/sweep run {out}", file=sys.stderr)
    return 0 if not failed and not left else 1


def collect(out):
    names = scenario_names(out)
    found = []
    missing = 0
    for name in names:
        # Whatever is wrong with one scenario (not run, failed, interrupted, a damaged
        # table, an unreadable file) is reported, and the others are still collected.
        try:
            problem = name_problem(name)
            if problem:
                raise SweepError(problem)
            found.append((name, world_rows(os.path.join(out, "runs", name))))
        except (SweepError, OSError, ValueError) as err:
            print(f"sweep: scenario {name} has no results: {err}", file=sys.stderr)
            missing += 1
    years = sorted({year for _, (table_years, _, _) in found for year in table_years})
    if years:
        years = list(range(years[0], years[-1] + 1))
    path = os.path.join(out, "collected.csv")
    # Written beside its place and renamed into it, so that collected.csv is always a
    # whole table: the one before, or the new one.
    partial = os.path.join(out, ".collected.csv.part")
    with open(partial, "w", newline="", encoding="utf-8", errors="surrogateescape") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(["Scenario", "Row", "Peak Year", "Peak Rate"] + [str(y) for y in years])
        for name, (table_years, production, demand) in found:
            for kind, cells in (("Production", production), ("Demand", demand)):
                if cells is None:
                    continue
                first = runfolder.FIRST_YEAR_CELL
                # The year cells as the run wrote them, placed under the common years.
                by_year = dict(zip(table_years, cells[first:first + len(table_years)]))
                writer.writerow([name, kind, cells[7], cells[8]] +
                                [by_year.get(year, "") for year in years])
    os.replace(partial, path)
    print(f"{len(found)} of {len(names)} scenarios collected into {path}")
    return 1 if missing else 0


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "prepare":
            prepare(argv[2], argv[3], argv[4])
            return 0
        if len(argv) == 3 and argv[1] == "collect":
            return collect(argv[2])
        if len(argv) in (3, 4) and argv[1] == "pending" and argv[3:] in ([], ["--retry-failed"]):
            pending(argv[2], argv[3:] == ["--retry-failed"])
            return 0
        if len(argv) in (3, 4) and argv[1] == "report" and argv[3:] in ([], ["--interrupted"]):
            return report(argv[2], argv[3:] == ["--interrupted"])
        if len(argv) == 3 and argv[1] == "check-name":
            problem = name_problem(argv[2])
            if problem:
                raise SweepError(problem)
            return 0
    except SweepError as err:
        print(f"sweep: {err}", file=sys.stderr)
        return 2
    except OSError as err:
        print(f"sweep: {err}", file=sys.stderr)
        return 2
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
