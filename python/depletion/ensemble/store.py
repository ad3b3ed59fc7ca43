"""Storage of an ensemble's results: the plan, the part files and their join.

The samples run in blocks of consecutive samples. Each block's series go into
one part file, `Results/parts/part-FIRST-END.nc` (samples FIRST to END - 1),
written to a temporary name and renamed when complete, so a part that exists
is whole: a run or a Slurm task that stops loses at most the blocks in
progress, and running again skips the parts that exist. The join
(`join_parts`) then writes `ensemble.nc` one part at a time.

Why part files rather than one file grown along the sample dimension: the
years of a run depend on its inputs (a run ends when its last resource stops,
a factor on `startyear` moves its first year), so the year axis of the whole
ensemble is known only once every sample has run; a part file holds the years
of its own block. The same parts serve a local run and a Slurm job array, whose
tasks write them on different machines at the same time without sharing a
file. Memory stays bounded by one block whatever the number of samples.

The plan (`Results/parts/plan.json` and the drawn values `values.npy`) fixes
the samples before any runs; every task and the join read it, so every
machine runs exactly the same samples.
"""

import hashlib
import json
import os
import re
import shutil
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

from .. import runfolder

PLAN_VERSION = 1
# A part file's name: the identity of its plan, then its first and end sample.
PART = re.compile(r"part-([0-9a-f]{16})-(\d{9})-(\d{9})\.nc")
# Written last by the join: Results/ is whole and belongs to the inputs beside it.
COMPLETE = "complete.json"
RATE_FILL = np.float32(np.nan)
# ensemble.nc follows the CF conventions of this version.
CONVENTIONS = "CF-1.8"
INSTITUTION = "not recorded (set by whoever runs the ensemble)"


def results_dir(ensemble):
    return Path(ensemble) / "Results"


def parts_dir(ensemble):
    return results_dir(ensemble) / "parts"


def file_digest(path):
    """sha256 of a file's bytes, None when it is not there."""
    return runfolder.file_sha256(path)


def inputs_digest(ensemble):
    """sha256 of Uncertainty.csv and of each file of Inputs/ (links followed)."""
    ensemble = Path(ensemble)
    digests = {"Uncertainty.csv": file_digest(ensemble / "Uncertainty.csv")}
    for name in ("Interaction.csv", "Field.csv", "Mine.csv"):
        digests["Inputs/" + name] = file_digest(ensemble / "Inputs" / name)
    return digests


@dataclass
class Plan:
    design: str
    samples: int  # rows of the design (what the user asked for, N)
    rows: int  # samples actually run (a design may make more rows than N)
    seed: int
    block: int
    factors: list  # names
    targets: list
    hows: list
    distributions: list  # text descriptions
    series: list  # names of the stored series, in order
    series_kind: list  # world, mineral, continent
    inputs: dict  # digests
    meta_names: list
    outcomes: list = field(default_factory=list)  # names of the outcomes computed in Python
    # the policies run on the same worlds, policy by policy (policies.py):
    # [{"policy": name, "levers": [[target, how, value], ...]}, ...]
    policies: list = field(default_factory=list)
    # sha256 (the first 16 hex digits) of the plan and its drawn values, set
    # when the plan is saved: every part file carries it in its name
    plan_id: str = ""

    def blocks(self):
        """(first, end) of every block, in sample order."""
        return [(start, min(start + self.block, self.rows)) for start in range(0, self.rows, self.block)]

    def task_blocks(self, task, tasks):
        """The blocks of Slurm task `task` of `tasks`: a contiguous run of blocks."""
        blocks = self.blocks()
        n = len(blocks)
        return blocks[task * n // tasks:(task + 1) * n // tasks]

    def same_samples(self, other):
        keys = ("design", "samples", "rows", "seed", "block", "factors", "targets", "hows",
                "distributions", "series", "inputs", "meta_names", "outcomes", "policies")
        return all(getattr(self, k) == getattr(other, k) for k in keys)

    def to_json(self):
        data = dict(self.__dict__)
        data["version"] = PLAN_VERSION
        return data


def plan_identity(plan, values, meta):
    """The identity of a plan: its settings, its drawn values and its design
    columns, hashed."""
    digest = hashlib.sha256()
    settings = {k: v for k, v in plan.to_json().items() if k != "plan_id"}
    digest.update(json.dumps(settings, sort_keys=True).encode())
    digest.update(np.ascontiguousarray(np.asarray(values, dtype=float)).tobytes())
    for key in sorted(meta):
        digest.update(key.encode() + np.asarray(meta[key]).astype(str).tobytes())
    return digest.hexdigest()[:16]


def current_plan_id(ensemble):
    """The identity of the plan in Results/parts/plan.json, or "" when there is none."""
    try:
        return json.loads((parts_dir(ensemble) / "plan.json").read_text()).get("plan_id", "")
    except (OSError, ValueError, AttributeError):
        return ""


def part_path(ensemble, first, end, plan_id=None):
    plan_id = current_plan_id(ensemble) if plan_id is None else plan_id
    return parts_dir(ensemble) / ("part-%s-%09d-%09d.nc" % (plan_id, first, end))


def write_whole(path, data):
    """Writes a file whole or not at all: into a fresh temporary file beside
    it (made anew, so never through a link of that name), then renamed over
    it. data: bytes or text."""
    path = Path(path)
    handle, tmp = tempfile.mkstemp(dir=path.parent, prefix="." + path.name + ".", suffix=".tmp")
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        os.replace(tmp, path)
    except BaseException:
        Path(tmp).unlink(missing_ok=True)
        raise


def fresh_temporary(path):
    """The name of a fresh, empty temporary file beside path (for a writer that
    opens it by name, such as netCDF): rename it over path when complete."""
    path = Path(path)
    handle, tmp = tempfile.mkstemp(dir=path.parent, prefix="." + path.name + ".", suffix=".tmp")
    os.close(handle)
    return Path(tmp)


def save_plan(ensemble, plan, values, meta):
    """Writes the plan into Results/parts/ (made empty first) and sets its identity."""
    folder = parts_dir(ensemble)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    plan.plan_id = plan_identity(plan, values, meta)
    np.save(folder / "values.npy", np.asarray(values, dtype=float))
    np.savez(folder / "meta.npz", **{k: np.asarray(v) for k, v in meta.items()})
    write_whole(folder / "plan.json", json.dumps(plan.to_json(), indent=1) + "\n")


def load_plan(ensemble):
    """(plan, values, meta) of Results/parts/, or None when there is none."""
    folder = parts_dir(ensemble)
    try:
        data = json.loads((folder / "plan.json").read_text())
        values = np.load(folder / "values.npy")
        with np.load(folder / "meta.npz") as meta_file:
            meta = {k: meta_file[k] for k in meta_file.files}
    except (OSError, ValueError):
        return None
    if data.pop("version", None) != PLAN_VERSION:
        return None
    try:
        return Plan(**data), values, meta
    except TypeError:
        return None


def complete_parts(ensemble, plan_id=None):
    """The set of (first, end) of the part files of the plan (default: the
    plan of Results/parts/) that exist."""
    plan_id = current_plan_id(ensemble) if plan_id is None else plan_id
    return {(first, end) for identity, first, end in _parts(ensemble) if identity == plan_id}


def foreign_parts(ensemble, plan_id):
    """The names of the part files in Results/parts/ of another plan than plan_id."""
    return sorted("part-%s-%09d-%09d.nc" % p for p in _parts(ensemble) if p[0] != plan_id)


def _parts(ensemble):
    folder = parts_dir(ensemble)
    found = []
    if folder.is_dir():
        for entry in os.listdir(folder):
            match = PART.fullmatch(entry)
            if match:
                found.append((match.group(1), int(match.group(2)), int(match.group(3))))
    return found


# ------------------------------------------------------------ whole results

def mark_complete(ensemble, plan):
    """Writes Results/complete.json, last: the plan's identity, the digests
    of the inputs it ran and of the joined tables, and the size of ensemble.nc."""
    folder = results_dir(ensemble)
    marker = {"program": "depletion-ensemble", "plan": plan.plan_id, "inputs": plan.inputs,
              "files": {name: file_digest(folder / name) for name in MARKED_FILES
                        if (folder / name).exists()},
              "ensemble.nc": (folder / "ensemble.nc").stat().st_size}
    write_whole(folder / COMPLETE, json.dumps(marker, indent=1) + "\n")


MARKED_FILES = ("samples.csv", "metrics.csv", "percentiles.csv")


def unmark(ensemble):
    """Removes the completion marker: what Results/ holds is no longer whole."""
    (results_dir(ensemble) / COMPLETE).unlink(missing_ok=True)


def require_complete(ensemble):
    """The completion marker of Results/ (a dict), checked against what is
    there: raises ValueError (with what to do) when Results/ is not whole,
    or not the results of the Inputs/ and Uncertainty.csv beside it."""
    folder = results_dir(ensemble)
    if not (folder / COMPLETE).exists() and not (folder / "ensemble.nc").exists():
        raise ValueError("%s: missing (run the ensemble first)" % (folder / "ensemble.nc"))
    try:
        marker = json.loads((folder / COMPLETE).read_text())
    except FileNotFoundError:
        raise ValueError("%s: no complete results (%s, written last by a run or merge, is "
                         "missing: the run or merge did not finish); run or merge it again"
                         % (folder, COMPLETE)) from None
    except (OSError, ValueError):
        raise ValueError("%s: not a completion marker of depletion-ensemble; run it again"
                         % (folder / COMPLETE)) from None
    if not isinstance(marker, dict) or marker.get("program") != "depletion-ensemble":
        raise ValueError("%s: not a completion marker of depletion-ensemble; run it again"
                         % (folder / COMPLETE))
    if marker.get("inputs") != inputs_digest(ensemble):
        raise ValueError("%s: the results of other inputs (Inputs/ or Uncertainty.csv changed "
                         "since they ran); run it again" % folder)
    for name, digest in marker.get("files", {}).items():
        if file_digest(folder / name) != digest:
            raise ValueError("%s: not the file the run wrote (changed, cut or replaced since); "
                             "run it again" % (folder / name))
    nc = folder / "ensemble.nc"
    if not nc.exists() or nc.stat().st_size != marker.get("ensemble.nc"):
        raise ValueError("%s: not the file the run wrote (missing, cut or replaced since); run "
                         "it again" % nc)
    return marker


# ------------------------------------------------------------ one writer

class Lock:
    """The lock of an ensemble folder, as the program locks a run folder: one
    writer of Results/ at a time (exclusive: run, merge, submit, analyze), or
    any number of Slurm tasks writing their parts (shared), never both. A
    second writer is refused at once, not made to wait."""

    def __init__(self, ensemble, shared=False):
        self.ensemble = Path(ensemble)
        self.shared = shared
        self.handle = None

    def __enter__(self):
        import fcntl

        self.handle = os.open(self.ensemble, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
        try:
            fcntl.flock(self.handle, (fcntl.LOCK_SH if self.shared else fcntl.LOCK_EX) | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(self.handle)
            self.handle = None
            raise LockedError("%s: in use by another run, merge, analysis or Slurm task of this "
                              "ensemble (one writer at a time); wait for it to end, or stop it"
                              % self.ensemble) from None
        return self

    def __exit__(self, *exc):
        if self.handle is not None:
            os.close(self.handle)  # closing the descriptor releases the lock
            self.handle = None
        return False


class LockedError(RuntimeError):
    """The ensemble folder is locked by another writer."""


def write_part(ensemble, first, block, plan_id=None):
    """Writes the part file of a block (a Block of results.py), atomically.

    netCDF4 directly, as read_part and the join read it (xarray would cost
    its import, a fifth of a second, in every run)."""
    n = block.rate.shape[0]
    plan_id = current_plan_id(ensemble) if plan_id is None else plan_id
    path = part_path(ensemble, first, first + n, plan_id)
    try:
        tmp = fresh_temporary(path)
    except OSError as error:
        raise _cannot_write(path, error) from None
    try:
        _write_part_file(tmp, first, n, block)
    except (OSError, RuntimeError) as error:  # netCDF reports a full disk as RuntimeError
        tmp.unlink(missing_ok=True)
        raise _cannot_write(path, error) from None
    if current_plan_id(ensemble) != plan_id:
        # The ensemble was planned anew while this block ran (a task of an
        # old submission): its samples are not the ensemble's any more.
        tmp.unlink(missing_ok=True)
        raise StalePlan("%s: planned anew while this block ran; its part is not written"
                        % parts_dir(ensemble))
    os.replace(tmp, path)


def _write_part_file(tmp, first, n, block):
    import netCDF4

    with netCDF4.Dataset(tmp, "w", format="NETCDF4") as ds:
        ds.createDimension("sample", n)
        ds.createDimension("series", block.rate.shape[1])
        ds.createDimension("year", len(block.years))
        ds.createVariable("sample", "i8", ("sample",))[:] = np.arange(first, first + n, dtype=np.int64)
        ds.createVariable("year", "i4", ("year",))[:] = np.asarray(block.years, dtype=np.int32)
        rate = ds.createVariable("rate", "f4", ("sample", "series", "year"), fill_value=RATE_FILL)
        rate.set_auto_mask(False)
        rate[:] = block.rate
        ds.createVariable("status", "i4", ("sample",), fill_value=False)[:] = block.status.astype(np.int32)
        ds.createVariable("message", str, ("sample",))[:] = np.array(block.messages, dtype=object)
        if block.outcome is not None and block.outcome.shape[1]:
            ds.createDimension("outcome", block.outcome.shape[1])
            ds.createVariable("outcome", "f8", ("sample", "outcome"))[:] = block.outcome


class StoreWriteError(OSError):
    """A file of the store that could not be written (a full disk, say): what
    was being written is removed, nothing half-written stays."""


def _cannot_write(path, error):
    return StoreWriteError("%s: cannot be written (%s); free the disk (or the quota) and run "
                           "again: the parts written so far are kept" % (path, error))


class StalePlan(RuntimeError):
    """A part of a plan the ensemble no longer has."""


def read_part(path):
    """(samples, years, rate, status, messages, outcome values) of a part file."""
    import netCDF4

    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        samples = ds["sample"][:]
        years = ds["year"][:]
        rate = ds["rate"][:]
        status = ds["status"][:]
        messages = [str(m) for m in ds["message"][:]]
        outcome = ds["outcome"][:] if "outcome" in ds.variables else np.zeros((len(samples), 0))
    return samples, years, rate, status, messages, outcome


def read_part_rate(path):
    """(years, rate) of a part file, read through h5py (as the join writes
    ensemble.nc's chunks with it, in another thread: h5py's calls take one
    lock, while netCDF's library is another)."""
    import h5py

    with h5py.File(path, "r") as handle:
        return handle["year"][:], handle["rate"][...]


def part_years(path):
    import netCDF4

    with netCDF4.Dataset(path) as ds:
        years = ds["year"][:]
    return (int(years[0]), int(years[-1])) if len(years) else None


class EnsembleWriter:
    """ensemble.nc, written one block of samples at a time."""

    def __init__(self, path, plan, values, meta, years, name, units="EJ year-1",
                 institution=INSTITUTION, history=None):
        """units: the UDUNITS string of the series (depletion.units.udunits of
        --unit); history: the line of the CF history attribute (default: the
        plan; no clock time, so that the same plan gives the same file)."""
        import netCDF4

        from .. import __version__

        self.path = Path(path)
        self.tmp = fresh_temporary(self.path)
        self.years = np.asarray(years, dtype=np.int32)
        try:
            self.ds = netCDF4.Dataset(self.tmp, "w", format="NETCDF4")
            self._start(plan, values, meta, name, units, institution, history, __version__)
        except BaseException:
            self.abort()
            raise

    def _start(self, plan, values, meta, name, units, institution, history, __version__):
        ds = self.ds
        # The global attributes the CF conventions recommend (section 2.6.2).
        ds.Conventions = CONVENTIONS
        ds.title = "depletion ensemble " + name
        ds.institution = institution
        ds.source = "depletion %s (depletion.ensemble)" % __version__
        ds.history = history or "depletion-ensemble: %d samples of the %s design, seed %d" % (
            plan.rows, plan.design, plan.seed)
        ds.design = plan.design
        ds.seed = plan.seed
        ds.samples_requested = plan.samples
        ds.createDimension("sample", plan.rows)
        ds.createDimension("series", len(plan.series))
        ds.createDimension("year", len(self.years))
        ds.createDimension("factor", len(plan.factors))
        # 32-bit integers: the types of CF 1.8 have no 64-bit integer.
        v = ds.createVariable("sample", "i4", ("sample",))
        v[:] = np.arange(plan.rows)
        v.long_name = "sample number (the row of samples.csv)"
        # The calendar year as a number: a CF time coordinate would need units
        # "years since ...", which xarray decodes into dates; a year stays an
        # integer that `.sel(year=2050)` picks.
        v = ds.createVariable("year", "i4", ("year",))
        v[:] = self.years
        v.units = "year"
        v.long_name = "calendar year"
        v = ds.createVariable("series", str, ("series",))
        for i, s in enumerate(plan.series):
            v[i] = s
        v.long_name = ("series: World|Production, World|Demand, World|Recycle, Mineral|M, "
                       "Continent|C")
        v = ds.createVariable("series_kind", str, ("series",))
        for i, s in enumerate(plan.series_kind):
            v[i] = s
        v.long_name = "kind of series (world, mineral or continent)"
        v = ds.createVariable("factor", str, ("factor",))
        for i, s in enumerate(plan.factors):
            v[i] = s
        v.long_name = "uncertain factor (a row of Uncertainty.csv)"
        chunk = max(1, min(plan.block, plan.rows))
        self.chunk = chunk
        # Every block a whole chunk row (the last one shorter): its chunks can
        # be compressed side by side and written as they are stored.
        self.chunked_blocks = bool(len(self.years)) and all(
            first % chunk == 0 and end - first <= chunk for first, end in plan.blocks())
        self.rate = ds.createVariable(
            "rate", "f4", ("sample", "series", "year"), zlib=True, complevel=1, shuffle=True,
            chunksizes=(chunk, 1, max(1, len(self.years))), fill_value=RATE_FILL)
        self.rate.long_name = "yearly amount of each series (NaN: no value that year)"
        self.rate.units = units
        # The factor values: one variable for all (sample x factor) and one per
        # factor, named after it, with its target and distribution.
        v = ds.createVariable("factor_value", "f8", ("sample", "factor"))
        v[:] = values
        v.long_name = "value of each factor in each sample"
        for j, name_j in enumerate(plan.factors):
            w = ds.createVariable(_variable_name(name_j, j), "f8", ("sample",))
            w[:] = values[:, j]
            w.long_name = name_j
            w.target = plan.targets[j]
            w.how = plan.hows[j]
            w.distribution = plan.distributions[j]
        for key, column in meta.items():
            column = np.asarray(column)
            if column.dtype.kind in "US":
                w = ds.createVariable("design_" + key, str, ("sample",))
                for i, s in enumerate(column):
                    w[i] = str(s)
            else:
                if column.dtype.kind in "iu":
                    column = column.astype(np.int32)
                w = ds.createVariable("design_" + key, column.dtype, ("sample",))
                w[:] = column
            w.long_name = "the design's %s of each sample" % key
        self.status = ds.createVariable("status", "i4", ("sample",), fill_value=False)
        self.status.long_name = "exit status of the sample's run (0 ran, 2 stopped)"
        self.message = ds.createVariable("message", str, ("sample",))
        self.message.long_name = "why the sample's run stopped (empty: it ran)"

    def add_metrics(self, metric_series, metric_names):
        ds = self.ds
        ds.createDimension("metric_series", len(metric_series))
        ds.createDimension("metric", len(metric_names))
        v = ds.createVariable("metric_series", str, ("metric_series",))
        for i, s in enumerate(metric_series):
            v[i] = s
        v.long_name = "series of the metrics (World or a mineral)"
        v = ds.createVariable("metric", str, ("metric",))
        for i, s in enumerate(metric_names):
            v[i] = s
        v.long_name = "metric (a column of metrics.csv)"
        self.metric = ds.createVariable("metric_value", "f8", ("sample", "metric_series", "metric"),
                                        fill_value=np.nan)
        self.metric.long_name = "the values of metrics.csv (NaN: none)"

    def add_outcomes(self, names):
        """The outcomes computed in Python: outcome_value (sample x outcome)."""
        self.outcome = None
        if not names:
            return
        ds = self.ds
        ds.createDimension("outcome", len(names))
        v = ds.createVariable("outcome", str, ("outcome",))
        for i, s in enumerate(names):
            v[i] = s
        v.long_name = "outcome computed in Python (a function of a sample's result)"
        self.outcome = ds.createVariable("outcome_value", "f8", ("sample", "outcome"),
                                         fill_value=np.nan)
        self.outcome.long_name = "the values of the outcomes computed in Python (NaN: none)"

    def _full(self, years, rate):
        """A block's rate over the file's years (RATE_FILL outside its own)."""
        full = np.full((rate.shape[0], rate.shape[1], len(self.years)), RATE_FILL, dtype=np.float32)
        if len(years):
            offset = int(years[0]) - int(self.years[0])
            full[:, :, offset:offset + len(years)] = rate
        return full

    def write(self, first, years, rate, status, messages, metrics=None, outcome=None,
              with_rate=True):
        """One block's samples; with_rate=False leaves its rate to close()
        (rate and years may then be None)."""
        n = len(status)
        if with_rate:
            self.rate[first:first + n, :, :] = self._full(years, rate)
        self.status[first:first + n] = status
        for i, m in enumerate(messages):
            if m:
                self.message[first + i] = m
        if metrics is not None:
            self.metric[first:first + n, :, :] = metrics
        if getattr(self, "outcome", None) is not None and outcome is not None:
            self.outcome[first:first + n, :] = outcome

    def close(self, rates=None):
        """Finishes the file; rates: (first, years, rate) of the blocks whose
        rate write() left out, written here after netCDF's own writes."""
        self.ds.close()
        if rates is not None:
            _write_rate_chunks(self.tmp, self, rates)
        os.replace(self.tmp, self.path)

    def abort(self):
        try:
            if getattr(self, "ds", None) is not None:
                self.ds.close()
        except Exception:  # a file whose writing failed (a full disk): only removed
            pass
        finally:
            self.tmp.unlink(missing_ok=True)


def can_write_chunks(writer):
    """Whether the join compresses the rate's chunks side by side: every block
    a chunk row, and h5py here to write them as they are stored (its import,
    a fiftieth of a second, the percentiles pay anyway to read them)."""
    if not writer.chunked_blocks:
        return False
    try:
        import h5py  # noqa: F401
    except ImportError:
        return False
    return True


def _write_rate_chunks(path, writer, rates, threads=None):
    """Writes the rate of every block into the closed file at `path` as its
    stored chunks (one sample block x one series x every year), each
    compressed as the variable's filters do it (HDF5's byte shuffle of the
    4-byte values, then deflate at level 1) on up to `threads` threads at
    once (deflate runs without the interpreter's lock), and written with HDF5's
    direct chunk write: the same file netCDF writes, read back value for
    value, without compressing one chunk after the other (8 of 10 seconds of
    the join of 40,000 samples)."""
    from concurrent.futures import ThreadPoolExecutor

    import h5py

    deflate = deflate_module()
    chunk, width = writer.chunk, len(writer.years)

    def compressed(values):
        if values.shape[0] < chunk:  # the last block: a whole chunk, filled
            values = np.concatenate([values, np.full((chunk - values.shape[0], width), RATE_FILL,
                                                     dtype=np.float32)])
        planes = np.ascontiguousarray(values, dtype="<f4").view(np.uint8).reshape(-1, 4).T
        return deflate.compress(planes.tobytes(), 1)

    blocks = iter(rates)

    def next_block():
        item = next(blocks, None)
        return None if item is None else (item[0], writer._full(item[1], item[2]))

    try:
        # The next block is read (from its part, through h5py too: h5py's
        # calls take one lock) while the chunks of this one are compressed,
        # and a block's chunks are written while the next one's are: the
        # pool is never left waiting for either.
        with h5py.File(path, "r+") as handle, ThreadPoolExecutor(1) as reader, \
                ThreadPoolExecutor(threads or min(16, os.cpu_count() or 1)) as pool:
            stored = handle["rate"]

            def store_chunks(first, chunks):
                for s, chunk_data in enumerate(chunks):
                    stored.id.write_direct_chunk((first, s, 0), chunk_data.result())

            coming = reader.submit(next_block)
            waiting = None
            while (block := coming.result()) is not None:
                coming = reader.submit(next_block)
                first, full = block
                chunks = [pool.submit(compressed, full[:, s, :]) for s in range(full.shape[1])]
                if waiting is not None:
                    store_chunks(*waiting)
                waiting = first, chunks
            if waiting is not None:
                store_chunks(*waiting)
    except (ValueError, KeyError, RuntimeError) as error:  # h5py's other ways to say it
        raise OSError(str(error)) from None


def deflate_module():
    """The deflate the rate's chunks are compressed and inflated with: ISA-L's
    (the isal package, in the netcdf extra) where it is installed, about five
    times as fast as zlib at level 1 for as small a file, else zlib. Both write
    the zlib format that HDF5's deflate filter reads, so the file holds the
    same values either way (only the compressed bytes differ)."""
    try:
        from isal import isal_zlib

        return isal_zlib
    except ImportError:
        import zlib

        return zlib


def _variable_name(name, index):
    """A netCDF variable name for factor `name`: letters, digits and _ only."""
    clean = re.sub(r"[^A-Za-z0-9_]+", "_", name).strip("_")
    return "factor_%d_%s" % (index, clean) if clean else "factor_%d" % index
