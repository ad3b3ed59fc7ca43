"""Running blocks of samples through the Python API and keeping their series.

The series an ensemble keeps are rows of the run's aggregate tables: the
world rows (Production, Demand, Recycle) and the mineral rows of Minerals.csv,
the continent rows of Continents.csv. They are kept as the float32 values the
run computed, the same numbers `depletion.run` gives for the materialized
sample folder.
"""

import queue
import threading
from dataclasses import dataclass

import numpy as np

from ..runs import column_names

WORLD = ("Production", "Demand", "Recycle")


def series_of(inputs):
    """(names, kinds, (table, row) sources) of the stored series of a base run."""
    minerals, continents = set(), set()
    for table in ("Field.csv", "Mine.csv"):
        minerals.update(column_names(inputs, table, "Mineral"))
        continents.update(column_names(inputs, table, "Continent"))
    names, kinds, sources = [], [], []
    for row in WORLD:
        names.append("World|" + row)
        kinds.append("world")
        sources.append(("minerals", row))
    for m in sorted(minerals, key=lambda s: s.encode()):
        names.append("Mineral|" + m)
        kinds.append("mineral")
        sources.append(("minerals", m))
    for c in sorted(continents, key=lambda s: s.encode()):
        names.append("Continent|" + c)
        kinds.append("continent")
        sources.append(("continents", c))
    return names, kinds, sources


@dataclass
class Block:
    years: np.ndarray  # int, consecutive
    rate: np.ndarray  # samples x series x years, float32, NaN where no value
    status: np.ndarray  # int
    messages: list  # str, "" when the sample ran
    outcome: np.ndarray = None  # samples x outcomes, float64, NaN where none


def outcome_values(results, outcomes):
    """samples x outcomes: each outcome function on each sample's Result (NaN
    for a sample that failed). A function that raises or gives no number stops
    the ensemble with its name and the sample's position in the block."""
    out = np.full((len(results), len(outcomes)), np.nan)
    for i, result in enumerate(results):
        if result.status != 0:
            continue
        for j, (name, function) in enumerate(outcomes):
            try:
                value = float(function(result))
            except Exception as error:  # the user's function: its failure named
                raise OutcomeError("outcome %r failed on a sample: %s: %s"
                                   % (name, type(error).__name__, error)) from error
            out[i, j] = value
    return out


class OutcomeError(ValueError):
    """An outcome function that failed on a sample's result."""


def _tables(result):
    """{table: (row names, years, float32 rows x years)} of the aggregate tables of a result.

    Result.arrays gives the rows without building DataFrames (a few rows of
    each of many results is all an ensemble keeps); the DataFrames serve when
    the package has no arrays."""
    out = {}
    if hasattr(result, "arrays"):
        years = np.asarray(result.years, dtype=np.int64)
        for table in ("minerals", "continents"):
            names, values = result.arrays(table)
            if values is not None and len(years):
                out[table] = (list(names), years, np.asarray(values, dtype=np.float32))
        return out
    for table in ("minerals", "continents"):
        frame = getattr(result, table, None)
        if frame is not None and frame.shape[1]:
            out[table] = ([str(n) for n in frame.index], np.asarray(frame.columns, dtype=np.int64),
                          frame.to_numpy(dtype=np.float32, copy=False))
    return out


def message_of(result):
    return message_text(result.status, result.stderr)


def message_text(status, stderr):
    if status == 0:
        return ""
    text = (stderr or "").strip()
    if not text:
        text = "exit status %d" % status
    return " / ".join(line.strip() for line in text.splitlines() if line.strip())


def block_of(results, sources, outcomes=()):
    """The Block of a list of depletion.Result, with the values of the
    (name, function) outcomes."""
    # A failed sample keeps no series: what a stopped run had simulated (up to
    # 10,000 years) would stretch the year axis of the whole ensemble. Its
    # status and message are kept; materializing it shows its run.
    tables = [_tables(r) if r.status == 0 else {} for r in results]
    spans = [(int(years[0]), int(years[-1])) for t in tables for _, years, _ in t.values()]
    if spans:
        first = min(s[0] for s in spans)
        last = max(s[1] for s in spans)
    else:
        first, last = 0, -1
    years_all = np.arange(first, last + 1, dtype=np.int64)
    rate = np.full((len(results), len(sources), len(years_all)), np.nan, dtype=np.float32)
    wanted = {"minerals": [], "continents": []}
    for s, (table, row) in enumerate(sources):
        wanted[table].append((s, row))
    for i, t in enumerate(tables):
        for table, (names, years, values) in t.items():
            position = {name: k for k, name in enumerate(names)}
            consecutive = years[-1] - years[0] + 1 == len(years)
            for s, row in wanted[table]:
                k = position.get(row)
                if k is None:
                    continue
                if consecutive:
                    offset = int(years[0] - first)
                    rate[i, s, offset:offset + len(years)] = values[k]
                else:
                    rate[i, s, years - first] = values[k]
    status = np.array([int(r.status) for r in results], dtype=np.int32)
    messages = [message_of(r) for r in results]
    return Block(years_all, rate, status, messages, outcome_values(results, outcomes))


def series_block(batch):
    """The Block of what depletion.run_series returned."""
    years, rate, status, stderr, _ = batch
    return Block(years, rate, status, [message_text(s, e) for s, e in zip(status, stderr)])


def run_blocks(depletion, base, jobs, threads, sources, on_block, outcomes=()):
    """Runs the blocks `jobs` ((first, edits) pairs) and calls on_block(first, Block).

    depletion.run_series runs one block on all the threads, each sample on
    the parsed base inputs keeping only the series of `sources`, while this
    thread writes the previous block, so the cores are not left idle while a
    part file is written. A package without run_series runs whole samples
    (run_many) and keeps the rows of their tables."""
    handoff = queue.Queue(maxsize=1)
    failure = []
    stopping = threading.Event()
    if hasattr(depletion, "run_series") and not outcomes:
        def run(edits):
            return series_block(depletion.run_series(base, edits, sources, threads=threads))
    else:
        # Outcomes are functions of a sample's whole Result.
        def run(edits):
            return block_of(depletion.run_many(base, edits, threads=threads), sources, outcomes)

    def produce():
        try:
            for first, edits in jobs:
                if stopping.is_set():
                    break
                handoff.put((first, run(edits)))
        except BaseException as error:  # handed to the consumer, which raises it
            failure.append(error)
        finally:
            handoff.put(None)

    worker = threading.Thread(target=produce, daemon=True)
    worker.start()
    try:
        while True:
            item = handoff.get()
            if item is None:
                break
            first, block = item
            on_block(first, block)
    except BaseException as error:
        # Ctrl-C: no new block starts; the one running finishes and is kept,
        # and the producer is joined before the interrupt goes on (a thread
        # still inside the simulation at exit would abort the interpreter).
        # A block that could not be written (a full disk) stops it the same
        # way, keeping nothing more.
        stopping.set()
        while True:
            item = handoff.get()
            if item is None:
                break
            if isinstance(error, KeyboardInterrupt):
                on_block(*item)
        worker.join()
        raise
    worker.join()
    if failure:
        raise failure[0]
