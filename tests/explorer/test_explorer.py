"""The explorer page in headless Chromium (Debian's chromium and
chromium-driver, driven by selenium): it loads, its sliders redraw the chart,
its series and console text equal those of the native program for the world
example and for generated run folders, a bad folder shows the program's own
message, and a screenshot is written.

tools/test-explorer builds the site and runs these tests with
  EXPLORER_SITE       the built site (tools/build-explorer DEST)
  DEPLETION_BINARY    the native program
  EXPLORER_ARTIFACTS  where the screenshots go
  EXPLORER_BANDS      1 when the site was built with an ensemble's percentiles
  EXPLORER_PACKAGE_PYTHON  a Python with the package depletion installed, for
                      the bit-for-bit comparison ("" to leave it out)
"""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading
import time
import zipfile
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

TOP = Path(__file__).resolve().parents[2]
SITE = Path(os.environ.get("EXPLORER_SITE", TOP / "build" / "explorer")).resolve()
BINARY = Path(os.environ.get("DEPLETION_BINARY", TOP / "build" / "depletion"))
ARTIFACTS = Path(os.environ.get("EXPLORER_ARTIFACTS", TOP / "build" / "explorer-test"))
WORLD = TOP / "examples" / "world" / "Inputs"
INPUT_FILES = ("Interaction.csv", "Field.csv", "Mine.csv")
TIMEOUT = 60


@pytest.fixture(scope="module")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="module")
def browser(downloads):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1300,1700",
                     "--disable-dev-shm-usage"):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_script_timeout(TIMEOUT)
    yield driver
    driver.quit()


def runs(driver):
    return driver.execute_script("return window.explorer ? window.explorer.stats.runs : 0")


def wait_for_runs(driver, more_than):
    """Waits until the page has finished more than more_than runs and is idle."""
    WebDriverWait(driver, TIMEOUT).until(lambda d: d.execute_script(
        "return !!window.explorer && window.explorer.stats.runs > arguments[0]"
        " && window.explorer.idle()", more_than))


def open_page(driver, url=None):
    driver.get(url or SITE.joinpath("index.html").as_uri())
    wait_for_runs(driver, 0)


# The run the page shows, with its typed arrays as lists (NaN comes back as None).
PAGE_RUN = """
const run = window.explorer.lastRun();
if (!run) return null;
const table = (t) => ({names: t.names, values: Array.from(t.values), totals: Array.from(t.totals)});
const out = {status: run.status, out: run.out, err: run.err, hasOutputs: run.hasOutputs};
if (run.hasOutputs) {
  Object.assign(out, {firstYear: run.firstYear, years: run.yearCount, keys: run.series.keys,
                      raw: Array.from(run.series.values)});
  for (const name of ['minerals', 'continents', 'countries']) out[name] = table(run.tables[name]);
}
return out;
"""


def page_run(driver):
    return driver.execute_script(PAGE_RUN)


def number(value):
    """A number as the program writes it (six significant digits, %g)."""
    return "" if value is None else "%g" % value


def native_run(folder):
    """Runs the native program on RUNFOLDER as `depletion NAME` from its parent."""
    done = subprocess.run([str(BINARY), folder.name], cwd=folder.parent, capture_output=True,
                          timeout=120, check=False)
    return done


def table_lines(path):
    lines = path.read_text(encoding="utf-8", errors="surrogateescape").splitlines()
    return [line[:-1].split(",") if line.endswith(",") else line.split(",") for line in lines[1:]]


def check_table(page_table, years, path):
    """Every row of the page's table against the same row of the program's table."""
    native = {}
    for cells in table_lines(path):
        native.setdefault(cells[0], cells)
    names = page_table["names"]
    assert names, path
    for r, name in enumerate(names):
        cells = native[name]
        totals = page_table["totals"][r * 3:r * 3 + 3]
        expected_total = cells[6] if name not in ("Recycle", "Demand") else ""
        assert [number(totals[0]) if expected_total else "", number(totals[1]), number(totals[2])] == \
            [expected_total, cells[7], cells[8]], (path, name)
        values = [number(v) for v in page_table["values"][r * years:(r + 1) * years]]
        assert values == cells[9:9 + years], (path, name)
    return len(names)


def check_against_native(driver, folder):
    """The page's run of folder equals `depletion folder`: console text, exit
    status, every series and the three aggregate tables."""
    page = page_run(driver)
    native = native_run(folder)
    assert page is not None
    assert page["out"] == native.stdout.decode("utf-8", "replace")
    assert page["err"] == native.stderr.decode("utf-8", "replace")
    if not page["hasOutputs"]:
        assert native.returncode == page["status"]
        return 0
    assert native.returncode == page["status"]
    outputs = folder / "Outputs"
    years = page["years"]
    summary = table_lines(outputs / "Raw_Summary.csv")
    checked = 0
    for i, key in enumerate(page["keys"]):
        if key.count("+") != 5:
            continue  # marked "odd" in the table: no row of its own names
        cells = summary[i]
        row = cells[9:]
        values = [number(v) for v in page["raw"][i * years:(i + 1) * years]]
        while values and values[-1] == "":
            values.pop()
        assert values == row, (folder, key)
        checked += len(row)
    for name, file in (("minerals", "Minerals.csv"), ("continents", "Continents.csv"),
                       ("countries", "Countries.csv")):
        checked += check_table(page[name], years, outputs / file)
    return checked


# The same run through the Python package's compiled core, whose numbers are
# the native build's own floats: the page's must be the same bits.
EXACT = """
import json, sys
from depletion import _core
r = _core.run(_core.read_inputs(sys.argv[1]))
out = {"status": r.status, "raw": [float(x) for x in r.raw.ravel()] if r.status != 2 else []}
for name in ("minerals", "continents", "countries"):
    if r.status == 2:
        break
    names, values, totals = r.table(name)
    out[name] = {"names": list(names), "values": [float(x) for x in values.ravel()],
                 "totals": [float(x) for x in totals.ravel()]}
print(json.dumps(out))
"""
PACKAGE_PYTHON = os.environ.get("EXPLORER_PACKAGE_PYTHON", str(TOP / ".venv" / "bin" / "python"))


def check_exactly(driver, folder):
    """Every float of the page's run is the native build's, bit for bit (when
    the package is installed; NaN matches NaN)."""
    if not PACKAGE_PYTHON or not os.access(PACKAGE_PYTHON, os.X_OK):
        return False
    done = subprocess.run([PACKAGE_PYTHON, "-c", EXACT, str(folder)], capture_output=True,
                          text=True, timeout=120, check=True)
    native = json.loads(done.stdout)
    page = page_run(driver)
    same = lambda a, b: [x if x == x else None for x in a] == [x for x in b]  # noqa: E731
    assert native["status"] == page["status"]
    if page["hasOutputs"]:
        assert same(native["raw"], page["raw"])
        for name in ("minerals", "continents", "countries"):
            assert native[name]["names"] == page[name]["names"]
            assert same(native[name]["values"], page[name]["values"])
            assert same(native[name]["totals"], page[name]["totals"])
    return True


def copy_inputs(source, folder):
    (folder / "Inputs").mkdir(parents=True)
    for name in INPUT_FILES:
        if (source / name).exists():
            shutil.copyfile(source / name, folder / "Inputs" / name)
    return folder


def pick_files(driver, folder):
    """Hands the files of folder/Inputs (and any Uncertainty.csv) to the page's
    file picker, as a user who picks them does; returns after the run."""
    before = runs(driver)
    paths = [str(p) for p in sorted(folder.rglob("*.csv"))]
    driver.find_element(By.ID, "pick-files").send_keys("\n".join(paths))
    wait_for_runs(driver, before)


def test_page_opens_on_the_world_example_with_labelled_sliders_and_units(browser):
    open_page(browser)
    summary = browser.find_element(By.ID, "world-summary").text
    # the world example's Production row of Minerals.csv: Peak Year 2067
    assert "World production peaks in 2067 at" in summary
    sliders = browser.find_elements(By.CSS_SELECTOR, "#sliders input[type=range]")
    assert len(sliders) == 6
    for slider in sliders:
        label = browser.find_element(By.CSS_SELECTOR, f"label[for='{slider.get_attribute('id')}']")
        assert label.text and slider.get_attribute("aria-valuetext")
    titles = browser.execute_script(
        "const c = window.explorer.charts; return [c.world, c.region].map((chart) =>"
        " [chart.options.scales.x.title.text, chart.options.scales.y.title.text]);")
    assert titles == [["year", "production and demand (EJ/yr)"], ["year", "production (EJ/yr)"]]
    labels = browser.execute_script(
        "return window.explorer.charts.world.data.datasets.filter((d) => !d.band).map((d) => d.label)")
    assert {"Coal", "Gas", "Oil", "World production", "Demand", "Oil (recorded)"} <= set(labels)
    peaks = browser.find_element(By.ID, "peaks").text
    assert "continent" in peaks and "Oil peak year" in peaks and "MiddleEast" in peaks
    # By country: the chart of one country with its records.
    Select(browser.find_element(By.ID, "region-kind")).select_by_value("countryMinerals")
    Select(browser.find_element(By.ID, "region")).select_by_value("USA")
    labels = browser.execute_script(
        "return window.explorer.charts.region.data.datasets.map((d) => d.label)")
    assert {"USA Oil", "USA Gas", "USA Coal", "USA Oil (recorded)", "USA Coal (recorded)"} <= set(labels)
    assert "country" in browser.find_element(By.ID, "peaks").text
    errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
    assert errors == []


def test_world_example_equals_the_native_program(browser, tmp_path):
    open_page(browser)
    folder = copy_inputs(WORLD, tmp_path / "world")
    assert check_against_native(browser, folder) > 10000
    assert check_exactly(browser, folder) or not PACKAGE_PYTHON


def world_production(driver):
    """The world production line as drawn (the chart's own data)."""
    return driver.execute_script(
        "const d = window.explorer.charts.world.data.datasets.find((d) => d.label === 'World production');"
        "return d.data.map((p) => p.y);")


def test_keyboard_slider_redraws_and_the_downloaded_folder_reproduces_it(browser, downloads, tmp_path):
    open_page(browser)
    before_line = world_production(browser)
    before_runs = runs(browser)
    slider = browser.find_element(By.ID, "slider-0")  # demand growth, kDD 0.01 to 0.05
    assert "demand growth" in browser.find_element(By.CSS_SELECTOR, "label[for='slider-0']").text
    slider.send_keys(Keys.ARROW_RIGHT * 5)
    wait_for_runs(browser, before_runs)
    # Five steps of 0.0004 from 0.03 (position 50 of 100).
    assert slider.get_attribute("aria-valuetext") == "0.032"
    after_line = world_production(browser)
    assert after_line != before_line
    page = page_run(browser)
    production = page["minerals"]["names"].index("Production")
    years = page["years"]
    assert after_line == page["minerals"]["values"][production * years:(production + 1) * years]
    summary = browser.find_element(By.ID, "world-summary").text
    peak_year, peak_rate = page["minerals"]["totals"][production * 3 + 1:production * 3 + 3]
    assert f"World production peaks in {peak_year:g} at {float(f'{peak_rate:.4g}'):g} EJ/yr" in summary

    # The inputs downloaded as a run folder run natively to the same series.
    for old in downloads.iterdir():
        old.unlink()
    browser.find_element(By.ID, "download-inputs").click()
    archive = downloads / "world.zip"
    WebDriverWait(browser, TIMEOUT).until(lambda d: archive.exists())
    with zipfile.ZipFile(archive) as opened:
        assert opened.testzip() is None
        opened.extractall(tmp_path)
    interaction = (tmp_path / "world" / "Inputs" / "Interaction.csv").read_text()
    assert "kDD,0.032," in interaction
    assert check_against_native(browser, tmp_path / "world") > 10000

    # The series as CSV: the world table by year, the same numbers.
    browser.find_element(By.ID, "download-series").click()
    csv = downloads / "world-world-by-mineral.csv"
    WebDriverWait(browser, TIMEOUT).until(lambda d: csv.exists() and csv.stat().st_size > 0)
    lines = csv.read_text().splitlines()
    assert lines[0] == "year," + ",".join(page["minerals"]["names"])
    first = lines[1].split(",")
    assert int(first[0]) == page["firstYear"]
    column = 1 + production
    drawn = [float(line.split(",")[column]) for line in lines[1:]]
    assert all(abs(a - b) <= 1e-6 * abs(b) for a, b in zip(drawn, after_line))


@pytest.mark.parametrize("seed,level", [(11, 2), (12, 3), (13, 4), (14, 5), (15, 2)])
def test_generated_folders_equal_the_native_program(browser, tmp_path, seed, level):
    folder = tmp_path / "run"
    subprocess.run([sys.executable, str(TOP / "tests" / "crosscheck" / "gen.py"), str(seed),
                    str(folder), str(level)], check=True)
    open_page(browser)
    pick_files(browser, folder)
    check_against_native(browser, folder)
    check_exactly(browser, folder)


def short_interaction(folder):
    (folder / "Inputs" / "Interaction.csv").write_text("kDD,0.03\nk1,0.3\n")


def utf16_field(folder):
    text = (folder / "Inputs" / "Field.csv").read_text()
    (folder / "Inputs" / "Field.csv").write_bytes(text.encode("utf-16"))


def no_accepted_row(folder):
    (folder / "Inputs" / "Mine.csv").unlink()
    (folder / "Inputs" / "Field.csv").write_text("header\nAsia,China,R,Oil,Conv,1,1900\n")


@pytest.mark.parametrize("spoil", [short_interaction, utf16_field, no_accepted_row])
def test_bad_folder_shows_the_programs_message(browser, tmp_path, spoil):
    folder = copy_inputs(WORLD, tmp_path / "run")
    spoil(folder)
    native = native_run(folder)
    assert native.returncode == 2 and native.stderr
    open_page(browser)
    pick_files(browser, folder)
    message = browser.find_element(By.ID, "message")
    assert message.is_displayed()
    assert browser.find_element(By.ID, "message-text").text.strip() == native.stderr.decode().strip()
    assert "exit status 2" in browser.find_element(By.ID, "message-title").text


def test_uncertainty_factors_become_sliders_with_their_ranges(browser, tmp_path):
    open_page(browser)
    before = runs(browser)
    Select(browser.find_element(By.ID, "example")).select_by_value("ensemble")
    wait_for_runs(browser, before)
    labels = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#sliders label")]
    assert [label.split(" (")[0] for label in labels] == [
        "demand growth", "demand ceiling", "oil URR", "Saudi capacity", "Asian coal URR", "gas well decline"]
    # Saudi capacity: set, uniform 15 to 35, starting at the table's 22.6.
    saudi = browser.find_element(By.ID, "slider-3")
    assert saudi.get_attribute("aria-valuetext") == "22.6 (as in the inputs)"
    before = runs(browser)
    saudi.send_keys(Keys.END)
    wait_for_runs(browser, before)
    assert saudi.get_attribute("aria-valuetext") == "35"
    folder = tmp_path / "world"
    files = browser.execute_async_script(
        "const done = arguments[0]; window.explorer.inputFiles().then((made) =>"
        " done(made.files.map((f) => [f.name, Array.from(f.bytes)])));")
    for name, data in files:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(bytes(data))
    assert ",35," in (folder / "Inputs" / "Field.csv").read_text().split("SaudiArabia", 1)[1].splitlines()[0]
    check_against_native(browser, folder)


# One factor of each distribution: its name, how, distribution and a, b, c,
# the slider's text at its start, at Home and at End.
FACTORS = [
    ("growth,kDD,set,uniform,0.02,0.04,", "0.03 (as in the inputs)", "0.02", "0.04"),
    ("oil,Field.csv:resourceURR[Mineral=Oil],scale,loguniform,0.5,2,",
     "×1 (as in the inputs)", "×0.5", "×2"),
    ("ceiling,demandupper,scale,triangular,0.8,1,1.25", "×1 (as in the inputs)", "×0.8", "×1.25"),
    ("decline,Field.csv:declinefraction[Mineral=Gas],add,normal,0,0.03,",
     "+0 (as in the inputs)", "-0.09", "+0.09"),
    ("coal,Mine.csv:resourceURR[Mineral=Coal;Continent=Asia],scale,lognormal,0,0.25,",
     "×1 (as in the inputs)", "×0.4724", "×2.117"),
    ("saudi,Field.csv:capacity[Country=SaudiArabia],set,choice,15;20;30,",
     "22.6 (as in the inputs)", "15", "30"),
    ("wells,Field.csv:totalwells[Mineral=Oil],set,uniform,100,200,",
     "150 (as in the tables)", "100", "200"),
]


def test_each_distribution_spans_its_range(browser, tmp_path):
    folder = copy_inputs(WORLD, tmp_path / "run")
    (folder / "Uncertainty.csv").write_text(
        "factor,target,how,distribution,a,b,c\n" + "".join(row + "\n" for row, *_ in FACTORS))
    open_page(browser)
    pick_files(browser, folder)
    for k, (row, start, low, high) in enumerate(FACTORS):
        slider = browser.find_element(By.ID, f"slider-{k}")
        assert slider.get_attribute("aria-valuetext") == start, row
        for key, text in ((Keys.HOME, low), (Keys.END, high)):
            before = runs(browser)
            slider.send_keys(key)
            wait_for_runs(browser, before)
            assert slider.get_attribute("aria-valuetext") == text, row
    # Every factor at the top of its range: the run is the native one of
    # the same edited files.
    files = browser.execute_async_script(
        "const done = arguments[0]; window.explorer.inputFiles().then((made) =>"
        " done(made.files.map((f) => [f.name, Array.from(f.bytes)])));")
    edited = tmp_path / "edited"
    for name, data in files:
        (edited / name).parent.mkdir(parents=True, exist_ok=True)
        (edited / name).write_bytes(bytes(data))
    check_against_native(browser, edited / "run")


def test_a_factor_the_inputs_lack_is_named_and_the_others_stay(browser, tmp_path):
    folder = copy_inputs(WORLD, tmp_path / "run")
    (folder / "Uncertainty.csv").write_text(
        "factor,target,how,distribution,a,b,c\n"
        "demand growth,kDD,set,uniform,0.02,0.04,\n"
        "Atlantis,Field.csv:capacity[Country=Atlantis],set,uniform,15,35,\n"
        "odd,kDD,scale,gaussian,0,1,\n")
    open_page(browser)
    pick_files(browser, folder)
    text = browser.find_element(By.ID, "message-text").text
    assert "Uncertainty.csv: line 3, cell target: target 'Field.csv:capacity[Country=Atlantis]'" \
           " matches no row of Field.csv" in text
    assert "Uncertainty.csv: line 4: unknown distribution 'gaussian'" in text
    labels = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#sliders label")]
    assert [label.split(" (")[0] for label in labels] == ["demand growth"]
    check_against_native(browser, folder)


@pytest.mark.skipif(os.environ.get("EXPLORER_BANDS") != "1", reason="site built without percentiles")
def test_ensemble_bands_are_drawn_behind_the_run(browser):
    open_page(browser)
    bands = browser.execute_script(
        "return window.explorer.charts.world.data.datasets.filter((d) => d.band).map((d) => d.label)")
    assert "Production 5-95%" in bands and "Oil 25-75%" in bands
    browser.find_element(By.ID, "show-bands").click()
    bands = browser.execute_script(
        "return window.explorer.charts.world.data.datasets.filter((d) => d.band).length")
    assert bands == 0


def test_page_works_from_a_static_server(browser):
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(SITE))
    handler.log_message = lambda *args: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        open_page(browser, f"http://127.0.0.1:{server.server_address[1]}/index.html")
        assert "World production peaks in 2067" in browser.find_element(By.ID, "world-summary").text
    finally:
        server.shutdown()
        server.server_close()


def test_screenshots_are_written(browser):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    open_page(browser)
    before = runs(browser)
    browser.find_element(By.ID, "slider-2").send_keys(Keys.ARROW_RIGHT * 10)  # oil URR
    wait_for_runs(browser, before)
    time.sleep(0.2)
    path = ARTIFACTS / "explorer.png"
    browser.save_screenshot(str(path))
    assert path.stat().st_size > 20000
