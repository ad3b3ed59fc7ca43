#!/usr/bin/env python3
"""Takes the screenshots of docs/explorer.md from a built site:

    web/screenshots.py SITE OUTDIR

in headless Chromium (selenium, Debian's chromium and chromium-driver):
explorer-world.png (the levers and the world chart, with the records and the
bands of the ensemble the site was built with, oil URR x1.505 and demand growth
0.0352) and explorer-peaks.png (the peaks by country, the USA's production with its
records). With Pillow present
the PNGs are cut down to 128 colours, which keeps them small.
"""

import shutil
import sys
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait


def main():
    if len(sys.argv) != 3 or not Path(sys.argv[1], "index.html").is_file():
        print("screenshots: usage: web/screenshots.py SITE OUTDIR (SITE from tools/build-explorer)",
              file=sys.stderr)
        sys.exit(2)
    site, out = Path(sys.argv[1]), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1100,1600",
                     "--hide-scrollbars"):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    driver = webdriver.Chrome(options=options,
                              service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"))

    def settle():
        WebDriverWait(driver, 60).until(lambda d: d.execute_script(
            "return !!window.explorer && window.explorer.stats.runs > 0 && window.explorer.idle()"))

    try:
        driver.get(site.resolve().joinpath("index.html").as_uri())
        settle()
        driver.find_element(By.ID, "slider-0").send_keys(Keys.ARROW_RIGHT * 13)  # demand growth 0.035
        driver.find_element(By.ID, "slider-2").send_keys(Keys.ARROW_RIGHT * 34)  # oil URR x1.505
        settle()
        Select(driver.find_element(By.ID, "region-kind")).select_by_value("countryMinerals")
        Select(driver.find_element(By.ID, "region")).select_by_value("USA")
        driver.execute_script("document.activeElement.blur();")
        shots = {"explorer-world.png": ("controls", "world"), "explorer-peaks.png": ("regions",)}
        for name, sections in shots.items():
            first = driver.find_element(By.ID, sections[0])
            last = driver.find_element(By.ID, sections[-1])
            top = first.location["y"]
            bottom = last.location["y"] + last.size["height"]
            driver.set_window_size(1100, bottom - top + 200)
            driver.execute_script("window.scrollTo(0, arguments[0]);", top)
            png = driver.get_screenshot_as_png()
            path = out / name
            path.write_bytes(png)
            shrink(path, bottom - top)
            print(path)
    finally:
        driver.quit()


def shrink(path, height):
    try:
        from PIL import Image
    except ImportError:
        return
    image = Image.open(path).convert("RGB")
    image = image.crop((0, 0, image.width, min(image.height, height + 8)))
    image.quantize(colors=128).save(path, optimize=True)


if __name__ == "__main__":
    main()
