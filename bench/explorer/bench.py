#!/usr/bin/env python3
"""Benchmark of the explorer page (bench/README.md, "The explorer page"):

    bench/explorer/bench.py [--site DIR] [--binary DEPLETION] [--package-python PY] [--runs N] [--drags K]

In headless Chromium (Debian's chromium and chromium-driver, selenium):
  - one world run in the page: the engine's time for one run of the world
    example in the Web Worker (the median of N runs), against the native
    in-memory run of the same inputs (the Python package's core run, the one
    the page's engine mirrors: its simulation_seconds and its whole call;
    PY is a Python with the package, default the project's .venv) and
    the native command line `depletion RUNFOLDER` (wall time, outputs written);
  - the same engine under node in a tight loop (bench/explorer/node_run.js),
    its speed without a browser's scheduling of its workers;
  - redraw latency while dragging: a slider is moved one step every 16 ms (a
    drag at 60 frames a second) across its range, K times; the latency of a
    redraw is the time from the oldest slider move it shows to the end of the
    chart's update. Median and 95th percentile.
It prints a Markdown table. Bad options: one line and exit status 2.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]

DRAG = """
const [id, steps, interval, done] = arguments;
const input = document.getElementById(id);
const first = window.explorer.stats.latencies.length;
let position = 0;
const timer = setInterval(() => {
  input.value = String(position);
  input.dispatchEvent(new Event('input'));
  position += 1;
  if (position > steps) {
    clearInterval(timer);
    const wait = () => window.explorer.idle() ? done(window.explorer.stats.latencies.slice(first))
                                               : setTimeout(wait, 20);
    wait();
  }
}, interval);
"""


def fail(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(2)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(p / 100 * (len(ordered) - 1))))]


def native_in_memory(python, runs):
    """The world example through the Python package's core, when installed."""
    code = (
        "import sys, time, statistics\n"
        "from depletion import _core\n"
        f"inputs = _core.read_inputs({str(TOP / 'examples' / 'world')!r})\n"
        "sim, call = [], []\n"
        f"for _ in range({runs}):\n"
        "    t = time.perf_counter(); r = _core.run(inputs); call.append(time.perf_counter() - t)\n"
        "    sim.append(r.simulation_seconds)\n"
        "print(statistics.median(sim) * 1000, statistics.median(call) * 1000)\n")
    try:
        done = subprocess.run([python, "-c", code], capture_output=True, text=True, timeout=300,
                              check=True)
    except (OSError, subprocess.SubprocessError):
        return None
    simulation, call = (float(x) for x in done.stdout.split())
    return simulation, call


def engine_under_node(engine, runs):
    """The same engine in a tight loop under node, when node is there."""
    node = shutil.which("node")
    if not node or not Path(engine).is_file():
        return None
    try:
        done = subprocess.run([node, str(TOP / "bench" / "explorer" / "node_run.js"), engine,
                               str(TOP / "examples" / "world" / "Inputs"), str(runs)],
                              capture_output=True, text=True, timeout=300, check=True)
    except (OSError, subprocess.SubprocessError):
        return None
    return float(done.stdout)


def native_command_line(binary, runs):
    times = []
    with tempfile.TemporaryDirectory() as scratch:
        for k in range(runs):
            folder = Path(scratch) / f"world{k}"
            shutil.copytree(TOP / "examples" / "world" / "Inputs", folder / "Inputs")
            start = time.perf_counter()
            subprocess.run([str(binary), str(folder)], stdout=subprocess.DEVNULL, check=True)
            times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=str(TOP / "build" / "explorer"))
    parser.add_argument("--binary", default=str(TOP / "build" / "depletion"))
    parser.add_argument("--package-python", default=str(TOP / ".venv" / "bin" / "python"))
    parser.add_argument("--engine", default=str(TOP / "build-wasm" / "depletion.js"),
                        help="the engine for the run under node")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--drags", type=int, default=3)
    args = parser.parse_args()
    site = Path(args.site)
    if not (site / "index.html").is_file():
        fail(f"no site in {site} (build it with tools/build-explorer {site})")
    if not os.access(args.binary, os.X_OK):
        fail(f"no program {args.binary}")
    if args.runs < 1 or args.drags < 1:
        fail("--runs and --drags must be at least 1")

    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait

    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1300,1700"):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    driver = webdriver.Chrome(options=options,
                              service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"))
    driver.set_script_timeout(600)
    try:
        driver.get((site / "index.html").resolve().as_uri())
        WebDriverWait(driver, 60).until(
            lambda d: d.execute_script("return !!window.explorer && window.explorer.stats.runs > 0"
                                       " && window.explorer.idle()"))
        # Runs of the unchanged world: the engine's time in the worker.
        engine = driver.execute_async_script("""
            const [runs, done] = arguments;
            const first = window.explorer.stats.engineMs.length;
            const next = (left) => {
              if (!left) return done(window.explorer.stats.engineMs.slice(first));
              document.getElementById('reset').click();
              const wait = () => window.explorer.idle() ? next(left - 1) : setTimeout(wait, 5);
              setTimeout(wait, 5);
            };
            next(runs);""", args.runs)
        latencies = []
        for _ in range(args.drags):
            for slider in ("slider-0", "slider-2"):  # demand growth, oil URR
                latencies += driver.execute_async_script(DRAG, slider, 100, 16)
        draw = driver.execute_script("return window.explorer.stats.drawMs")
        workers = driver.execute_script("return window.explorer.workers")
        version = driver.capabilities.get("browserVersion", "?")
    finally:
        driver.quit()

    page = statistics.median(engine)
    memory = native_in_memory(args.package_python, args.runs)
    under_node = engine_under_node(args.engine, args.runs)
    command_line = native_command_line(args.binary, min(args.runs, 15))
    load = os.getloadavg()[0]
    print(f"Chromium {version}, {workers} workers, {len(engine)} page runs, {len(latencies)} redraws"
          f" while dragging; {os.cpu_count()} cores, load average {load:.1f}\n")
    print("| measure | time (ms) |")
    print("|---|---:|")
    print(f"| one world run in the page (engine in the worker, median) | {page:.1f} |")
    if under_node:
        print(f"| the same engine under node, tight loop (median) | {under_node:.1f} |")
    if memory:
        print(f"| native in-memory run, simulation only (`simulation_seconds`, median) | {memory[0]:.1f} |")
        print(f"| native in-memory run, whole call (`_core.run`, median) | {memory[1]:.1f} |")
    print(f"| native `depletion RUNFOLDER`, outputs written (wall, median) | {command_line:.1f} |")
    print(f"| drawing the world chart after a run (median) | {statistics.median(draw):.1f} |")
    print(f"| redraw latency while dragging, median | {statistics.median(latencies):.1f} |")
    print(f"| redraw latency while dragging, 95th percentile | {percentile(latencies, 95):.1f} |")
    if memory:
        print(f"\npage / native in-memory call: {page / memory[1]:.2f}"
              + (f"; node / native: {under_node / memory[1]:.2f}" if under_node else ""))


if __name__ == "__main__":
    main()
