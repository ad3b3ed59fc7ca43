"""Bad input to the Python API and to Uncertainty.csv: a table of cases each.

Each case is a small fixture that showed the fault: a factor named like a
column of the ensemble's own tables, one cell targeted under two spellings,
numbers Python reads but the program does not, paths that name another
folder, more threads than a process can start."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import depletion
from depletion.ensemble import factors as uncertainty

ROOT = Path(__file__).resolve().parents[2]
SMALL = ROOT / "examples" / "small"
HEADER = "factor,target,how,distribution,a,b,c\n"
GOOD = "demand growth,kDD,set,uniform,0.02,0.04,\n"


@pytest.fixture(scope="module")
def inputs():
    return depletion.read_inputs(SMALL)


def read(tmp_path, inputs, text, encoding="utf-8"):
    path = tmp_path / "Uncertainty.csv"
    path.write_bytes(text.encode(encoding))
    return uncertainty.read_uncertainty(path, inputs, depletion)


# Uncertainty.csv text -> words of the one problem reported (naming the line).
BAD_TABLES = {
    "factor named sample": ("sample,kDD,set,uniform,0.02,0.04,\n", "line 2, cell factor: 'sample'"),
    "factor named status": ("status,kDD,set,uniform,0.02,0.04,\n", "line 2, cell factor: 'status'"),
    "factor named block": ("block,kDD,set,uniform,0.02,0.04,\n", "line 2, cell factor: 'block'"),
    "factor named Message": ("Message,kDD,set,uniform,0.02,0.04,\n", "'Message' is a name"),
    "one cell spelled twice": (
        "a,Field.csv:disrstart1[Country=USA],set,uniform,1990,2000,\n"
        "b,Field.csv:disrstart01[Country=USA],set,uniform,1990,2000,\n",
        "line 3, cell target: changes cells that the factor of line 2 also changes"),
    "bound with an underscore": (GOOD.replace("0.04", "1_0"), "line 2, cell b: uniform needs a number"),
    "bound in Arabic-Indic digits": (GOOD.replace("0.04", "\u0663"), "line 2, cell b"),
    "lognormal mu of 800": ("x,kDD,set,lognormal,800,1,\n", "line 2, cells a,b: lognormal needs a mu"),
}


@pytest.mark.parametrize("case", sorted(BAD_TABLES))
def test_bad_uncertainty_tables_are_refused_naming_the_line(tmp_path, inputs, case):
    body, words = BAD_TABLES[case]
    with pytest.raises(uncertainty.UncertaintyError) as error:
        read(tmp_path, inputs, HEADER + body)
    assert len(error.value.messages) == 1, error.value.messages
    assert words in error.value.messages[0]


def test_a_bom_and_a_long_choice_cell_are_read(tmp_path, inputs):
    choices = ";".join("0.%05d" % i for i in range(1, 30000))  # some 240,000 characters
    factors = read(tmp_path, inputs, HEADER + "g,kDD,set,choice,%s,,\n" % choices, "utf-8-sig")
    assert factors[0].name == "g" and len(factors[0].distribution.choices) == 29999


def test_a_disruption_spelled_with_a_leading_zero_is_its_cell():
    frame = depletion.read_inputs(SMALL).fields
    assert uncertainty.cell_of(frame, "disrstart01") == uncertainty.cell_of(frame, "disrstart1") == 22


def test_a_design_of_non_finite_values_names_the_factor(tmp_path, inputs):
    factors = read(tmp_path, inputs, HEADER + "wild,kDD,set,lognormal,0,1e308,\n")
    with pytest.raises(uncertainty.UncertaintyError, match="line 2, factor wild: lognormal"):
        uncertainty.draw(factors, [[0.9]])


# A path that names another folder than the one meant: the root (empty), or
# one cut at a NUL byte.
BAD_PATHS = {"empty": "", "empty bytes": b"", "NUL": str(SMALL) + "\0/elsewhere"}


@pytest.mark.parametrize("case", sorted(BAD_PATHS))
def test_paths_that_name_another_folder_are_errors(tmp_path, case):
    path = BAD_PATHS[case]
    with pytest.raises(depletion.InputError, match="empty|NUL"):
        depletion.read_inputs(path)
    with pytest.raises(depletion.InputError, match="empty|NUL"):
        depletion.run(path)
    result = depletion.run(SMALL)
    with pytest.raises(depletion.InputError, match="empty|NUL"):
        result.write(path)


def test_threads_are_capped_and_a_refused_thread_is_an_error():
    assert depletion.runs.MAX_THREADS == 1024
    # 10^11 threads asked for: capped (one per sample here), no overflow.
    results = depletion.run_many(SMALL, [{}] * 2, threads=10**11)
    assert [r.status for r in results] == [0, 0]
    # Under an address space limit the system refuses thread stacks: an
    # error naming the threads, never an abort of the interpreter. A thread's
    # first use of the C++ runtime allocates its thread-local state, and where
    # the C library finds no memory for it, it ends the process (exit 127):
    # that happened at some of these limits while started threads ran samples
    # beside the ones being made. The threads are now all made, and make that
    # state, before any sample begins.
    script = textwrap.dedent("""
        import resource, sys
        import depletion
        import depletion.runs  # the module and numpy loaded before the limit is measured
        with open("/proc/self/status") as status:
            size = [int(l.split()[1]) for l in status if l.startswith("VmSize")][0] * 1024
        limit = size + int(sys.argv[2]) * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            results = depletion.run_many(sys.argv[1], [{}] * int(sys.argv[3]),
                                         threads=int(sys.argv[3]))
        except (RuntimeError, MemoryError) as error:
            print("error:", type(error).__name__, error)
            sys.exit(0)
        print("statuses", sorted({result.status for result in results}))
    """)
    for headroom in (150, 175, 190, 195, 200, 205, 210, 225, 250, 300, 400):  # MB
        done = subprocess.run([sys.executable, "-c", script, str(SMALL), str(headroom), "1000"],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, (headroom, done.stderr)
        assert "RuntimeError" in done.stdout and "of 1000 threads" in done.stdout, \
            (headroom, done.stdout)
    # With threads that fit, the samples themselves run out of memory: each
    # fails alone (status 2); one that found no memory even to record that is
    # run again alone after the others. Never a terminate: a bad_alloc out of
    # a worker ended the process (exit -6) at 250 MB in two runs of three.
    world = ROOT / "examples" / "world"
    for headroom in (250, 400, 600):  # MB
        done = subprocess.run([sys.executable, "-c", script, str(world), str(headroom), "15"],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, (headroom, done.stderr)
        assert done.stdout.startswith(("statuses", "error: RuntimeError")), \
            (headroom, done.stdout)


def test_write_certifies_only_the_inputs_of_its_run(tmp_path):
    """Result.write: a folder without Inputs/ gets the run's own, one with the
    same inputs (as the program reads them) is written, one with other inputs
    is refused before anything is written."""
    import shutil

    import depletion
    from depletion import runfolder

    small = depletion.example("small")
    result = depletion.run(small)
    assert result.write(tmp_path / "empty") == 0
    runfolder.require_finished(tmp_path / "empty")
    assert depletion.run(tmp_path / "empty").minerals.equals(result.minerals)
    shutil.copytree(small / "Inputs", tmp_path / "same" / "Inputs")
    assert result.write(tmp_path / "same") == 0
    shutil.copytree(depletion.example("world") / "Inputs", tmp_path / "other" / "Inputs")
    with pytest.raises(depletion.InputError, match="other inputs than this run's"):
        result.write(tmp_path / "other")
    assert not (tmp_path / "other" / "Outputs").exists()
    edited = depletion.run_many(small, [{"kDD": 0.0234}], threads=1)[0]
    with pytest.raises(depletion.InputError, match="other inputs"):
        edited.write(tmp_path / "same")
    assert edited.write(tmp_path / "sample") == 0
    assert depletion.run(tmp_path / "sample").minerals.equals(edited.minerals)
