"""Levers and policies: the choices of the user, run on the same sampled worlds.

A factor of Uncertainty.csv is uncertain: the ensemble draws it. A lever is a
choice: a cell of the inputs that the user sets (a cap on demand, a recycling
rate, a capacity), and a policy is one setting of the levers. Policies.csv
lists them, one lever cell per row:

    policy,target,how,value
    current,,,
    demand cap,maxdemand,set,0.9
    recycling,recyclehigh,set,0.15
    cap and recycling,maxdemand,set,0.9
    cap and recycling,recyclehigh,set,0.15

`target` and `how` read as in Uncertainty.csv (a parameter, or
TABLE:COLUMN[Key=Value;...]; set, scale or add); a row with an empty target
names a policy that changes nothing (the inputs as they are). Policies keep
the order of their first row.

An experiment runs every policy on the same worlds: the design's N samples
are drawn once, and the plan holds P x N rows, policy by policy (rows
p N .. p N + N - 1 are policy p on worlds 0 .. N - 1). Each row's edits are
the world's factor values with the policy's levers on top. The store stays
one row per run: samples.csv and ensemble.nc get two design columns,
`policy` (its name) and `scenario` (the world, 0 .. N - 1, the same world
under every policy), so metrics.csv, percentiles.csv, materialize and the
Slurm path work unchanged, and a comparison groups the rows by policy.

A lever may not change a cell that a factor changes, nor may two levers of
one policy change the same cell: the result would then depend on the order in
which the edits are applied.
"""

import csv
import io
import math
import numbers
import os
from dataclasses import dataclass

import numpy as np

from . import factors as uncertainty

COLUMNS = ("policy", "target", "how", "value")


class PolicyError(ValueError):
    """Bad policies: every message names where the problem is."""

    def __init__(self, messages):
        messages = [messages] if isinstance(messages, str) else list(messages)
        super().__init__("\n".join(messages))
        self.messages = messages


@dataclass
class Policy:
    """One policy: its name and its levers, Factor objects (target, how and the
    cells they select) with the value each sets, scales or adds."""

    name: str
    levers: list  # of (Factor, value)

    def edits(self):
        """The edit mapping of the Python API of this policy's levers."""
        return {f.target: f.edit_value(v) for f, v in self.levers}

    def to_json(self):
        return {"policy": self.name, "levers": [[f.target, f.how, v] for f, v in self.levers]}


def _rows_of_csv(path):
    name = str(path)
    try:
        with open(path, newline="", encoding="utf-8") as handle:
            lines = list(csv.reader(handle))
    except OSError as error:
        raise PolicyError("%s: cannot read (%s)" % (name, error.strerror))
    except UnicodeDecodeError:
        raise PolicyError("%s: not UTF-8 text" % name)
    header = [c.strip() for c in lines[0]] if lines else []
    if header != list(COLUMNS):
        raise PolicyError("%s: line 1: the header must be %s" % (name, ",".join(COLUMNS)))
    rows = []
    for number, cells in enumerate(lines[1:], start=2):
        if not any(c.strip() for c in cells):
            continue
        where = "%s: line %d" % (name, number)
        if len(cells) > len(COLUMNS):
            raise PolicyError("%s: %d cells, the header has %d" % (where, len(cells), len(COLUMNS)))
        cells = [c.strip() for c in cells] + [""] * (len(COLUMNS) - len(cells))
        rows.append((where, *cells))
    return name, rows


def _rows_of_mapping(policies_given):
    """{policy: {target: number or (how, number)}} as the rows of a table."""
    rows = []
    for name, levers in policies_given.items():
        where = "policy %r" % (name,)
        if not isinstance(name, str):
            raise PolicyError("%s: a policy's name is text" % where)
        if levers is None or (hasattr(levers, "items") and not levers):
            rows.append((where, name, "", "", ""))
            continue
        if not hasattr(levers, "items"):
            raise PolicyError("%s: the levers are a mapping {target: value or (how, value)}, not %s"
                              % (where, type(levers).__name__))
        for target, value in levers.items():
            how = "set"
            if isinstance(value, tuple) and len(value) == 2:
                how, value = value
            text = repr(float(value)) if isinstance(value, numbers.Real) and \
                not isinstance(value, bool) else str(value)
            rows.append(("%s, lever %r" % (where, target), name, str(target), str(how), text))
    return "the policies", rows


def _cells(factor):
    if not factor.table:
        return [("parameter", factor.target)]
    return [(factor.table, factor.column, r) for r in factor.rows]


def check(source, rows, inputs, factors, depletion):
    """The policies of (where, policy, target, how, value) rows, checked
    against the inputs and the factors; raises PolicyError with every problem."""
    problems = []
    factor_cells = {}
    for f in factors:
        for c in _cells(f):
            factor_cells[c] = f
    policies = {}
    for where, name, target, how, value in rows:
        if not name:
            problems.append("%s, cell policy: empty: a lever without a policy (name the policy "
                            "it belongs to)" % where)
            continue
        if any(c in name for c in "\n\r"):
            problems.append("%s, cell policy: a name on one line" % where)
            continue
        policy = policies.setdefault(name, Policy(name, []))
        if not target:
            if how or value:
                problems.append("%s, cell target: empty, but how and value are given" % where)
            continue
        if how not in uncertainty.HOWS:
            problems.append("%s, cell how: %r is not one of %s"
                            % (where, how, ", ".join(uncertainty.HOWS)))
            continue
        try:
            number = float(value)
        except ValueError:
            number = math.nan
        if not math.isfinite(number):
            problems.append("%s, cell value: %r is not a number" % (where, value))
            continue
        lever = uncertainty.Factor(name, target, how, None, 0)
        before = len(problems)
        if not uncertainty._check_target(lever, inputs, depletion, where, problems):
            continue
        if len(problems) > before:
            continue
        clash = sorted({factor_cells[c].name for c in _cells(lever) if c in factor_cells})
        if clash:
            problems.append("%s, cell target: %r changes cells that the uncertain factor %s "
                            "changes; a lever is a choice, not uncertain: take it out of one "
                            "of the tables" % (where, target, ", ".join(repr(c) for c in clash)))
            continue
        mine = {c for f, _ in policy.levers for c in _cells(f)}
        if any(c in mine for c in _cells(lever)):
            problems.append("%s, cell target: policy %r changes these cells twice"
                            % (where, name))
            continue
        policy.levers.append((lever, number))
    if not problems and not policies:
        problems.append("%s: no policy (a lever needs policies: one row per policy and lever)"
                        % source)
    if problems:
        raise PolicyError(problems)
    return list(policies.values())


def read(policies_given, inputs, factors, depletion):
    """The policies of `policies_given`: the path of a Policies.csv, or a mapping
    {policy: {target: value or (how, value)}} (an empty mapping of levers: the
    inputs as they are). Raises PolicyError."""
    if isinstance(policies_given, (str, os.PathLike)):
        source, rows = _rows_of_csv(policies_given)
    elif hasattr(policies_given, "items"):
        source, rows = _rows_of_mapping(policies_given)
    else:
        raise PolicyError("policies are the path of a Policies.csv or a mapping {policy: "
                          "{target: value}}, not %s" % type(policies_given).__name__)
    return check(source, rows, inputs, factors, depletion)


def from_json(data, inputs, factors, depletion):
    """The policies of a plan (Policy.to_json of each)."""
    rows = []
    for p in data:
        where = "the plan, policy %r" % p["policy"]
        rows += [(where, p["policy"], t, h, repr(float(v))) for t, h, v in p["levers"]]
        if not p["levers"]:
            rows.append((where, p["policy"], "", "", ""))
    return check("the plan", rows, inputs, factors, depletion)


def text(policies):
    """The text of Policies.csv of Policy objects."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS)
    for p in policies:
        if not p.levers:
            writer.writerow([p.name, "", "", ""])
        for f, v in p.levers:
            writer.writerow([p.name, f.target, f.how, repr(float(v))])
    return out.getvalue()


def expand(values, meta, policies):
    """(values, meta) of every policy on the same worlds: the rows repeated
    policy by policy, with the design columns `policy` and `scenario`."""
    n = values.shape[0]
    p = len(policies)
    out = {k: np.tile(np.asarray(v), p) for k, v in meta.items()}
    out["policy"] = np.repeat(np.array([q.name for q in policies], dtype=str), n)
    out["scenario"] = np.tile(np.arange(n, dtype=np.int64), p)
    return np.tile(values, (p, 1)), out


def row_edits(plan):
    """A function row -> the edit mapping of that row's policy ({} without policies)."""
    if not plan.policies:
        return lambda row: {}
    edits = [{t: (float(v) if h == "set" else (h, float(v))) for t, h, v in p["levers"]}
             for p in plan.policies]
    per = plan.rows // len(plan.policies)
    return lambda row: edits[row // per]


def table_text(plan_policies):
    """Policies.csv of the policies of a plan (written as Results/policies.csv)."""
    rows = []
    for p in plan_policies:
        rows += [[p["policy"], t, h, repr(float(v))] for t, h, v in p["levers"]]
        if not p["levers"]:
            rows.append([p["policy"], "", "", ""])
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS)
    writer.writerows(rows)
    return out.getvalue()


def of_sample(ensemble, sample, inputs, factors, depletion):
    """(levers as Factor objects, their values) of the policy of one sample
    (row) of an ensemble: from Results/policies.csv and the policy column of
    samples.csv once joined, from the plan before. ([], []) without policies."""
    from . import store

    folder = store.results_dir(ensemble)
    if (folder / "samples.csv").exists():
        if not (folder / "policies.csv").exists():
            return [], []
        with open(folder / "samples.csv", newline="") as handle:
            reader = csv.reader(handle)
            header = next(reader)
            name = next((row[header.index("policy")] for row in reader
                         if row and row[0] == str(sample)), None)
        chosen = [p for p in read(folder / "policies.csv", inputs, factors, depletion)
                  if p.name == name]
    else:
        loaded = store.load_plan(ensemble)
        if loaded is None or not loaded[0].policies:
            return [], []
        plan = loaded[0]
        chosen = from_json([plan.policies[sample // (plan.rows // len(plan.policies))]], inputs,
                           factors, depletion)
    if not chosen:
        return [], []
    return [f for f, _ in chosen[0].levers], [v for _, v in chosen[0].levers]
