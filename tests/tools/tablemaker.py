"""Writes the output tables of a run from a list of result series, laid out as the
depletion program writes them, so that the tools can be tested on runs of any shape
(one year, one series, zeros, negative values) without running a simulation.

A series is (key, first year, rates): key is the resource key (six names joined by
"+"; the total demand and recycling series repeat "demandall" or "recycle" six
times), rates hold one value per year from the first year on.
"""

import json
import os

HEADER = "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate"
SPECIAL = ("demandall", "recycle")


def fmt(value):
    return "%g" % value


def escape(name):
    if name in (".", ".."):
        return "%2E" * len(name)
    out = name.replace("%", "%25").replace("/", "%2F").replace("\\", "%5C")
    for byte in list(range(0x20)) + [0x7F]:
        out = out.replace(chr(byte), "%%%02X" % byte)
    return out


def aggregate_peak(values, firstyear):
    """The earliest year of the greatest value; the first column counts even when all
    values are 0 or negative."""
    peakyear, peakrate = -1, -1.0
    for i, value in enumerate(values):
        if peakrate == -1.0 or value > peakrate:
            peakyear, peakrate = firstyear + i, value
    return peakyear, peakrate


def series_peak(rates, firstyear):
    peakyear, peakrate = 0, 0.0
    for i, value in enumerate(rates):
        if value > peakrate:
            peakyear, peakrate = firstyear + i, value
    return peakyear, peakrate


class Writer:
    def __init__(self, path, years):
        self.handle = open(path, "w", encoding="utf-8", newline="")
        self.handle.write(HEADER + "".join("," + str(y) for y in years) + "\n")

    def row(self, cells):
        self.handle.write("".join(str(c) + "," for c in cells) + "\n")

    def close(self):
        self.handle.close()


def total_row(names, values, firstyear):
    peakyear, peakrate = aggregate_peak(values, firstyear)
    return list(names) + [fmt(sum(values)), fmt(peakyear), fmt(peakrate)] + [fmt(v) for v in values]


def closing_rows(writer, world, special, firstyear):
    writer.row(total_row(["Production"] * 6, world, firstyear))
    for name, label in (("recycle", "Recycle"), ("demandall", "Demand")):
        if name in special:
            values = special[name]
            peakyear, peakrate = aggregate_peak(values, firstyear)
            writer.row([label] * 7 + [fmt(peakyear), fmt(peakrate)] + [fmt(v) for v in values])


def write_marker(outputs, exit_status=0):
    """The completion marker a finished run writes last (its inputs are not hashed here:
    the tools only need it to be there and to be the program's)."""
    with open(os.path.join(outputs, "manifest.json"), "w", encoding="utf-8") as handle:
        json.dump({"program": "depletion", "version": "test", "exit_status": exit_status,
                   "inputs": {}}, handle)


def write_outputs(outputs, series, marker=True):
    """Writes Raw_Summary.csv, Countries.csv, Continents.csv, Minerals.csv and
    Minerals/<mineral>.csv under the folder outputs, and the completion marker
    manifest.json unless marker is False."""
    os.makedirs(os.path.join(outputs, "Minerals"), exist_ok=True)
    firstyear = min(first for _, first, _ in series)
    lastyear = max(first + len(rates) - 1 for _, first, rates in series)
    years = list(range(firstyear, lastyear + 1))

    def vector(first, rates):
        values = [0.0] * len(years)
        for i, rate in enumerate(rates):
            values[first - firstyear + i] += rate
        return values

    summary = Writer(os.path.join(outputs, "Raw_Summary.csv"), years)
    countries, continents, types = {}, {}, {}
    continent_of = {}
    for key, first, rates in series:
        names = key.split("+")
        peakyear, peakrate = series_peak(rates, first)
        stats = [fmt(sum(rates)), fmt(peakyear), fmt(peakrate)] + [""] * (first - firstyear)
        if len(names) != 6:
            summary.row(["odd", "the", "title", "is", "wrong", key] + stats + [fmt(r) for r in rates])
            continue
        summary.row(names + stats + [fmt(r) for r in rates])
        values = vector(first, rates)
        for table, name in ((countries, names[1]), (types, names[3] + "+" + names[4])):
            total = table.setdefault(name, [0.0] * len(years))
            for i, value in enumerate(values):
                total[i] += value
        continent_of[names[1]] = names[0]
    summary.close()

    special = {name: countries.pop(name) for name in SPECIAL if name in countries}
    world = [0.0] * len(years)
    table = Writer(os.path.join(outputs, "Countries.csv"), years)
    for country, values in sorted(countries.items()):
        table.row(total_row([country] * 6, values, firstyear))
        total = continents.setdefault(continent_of[country], [0.0] * len(years))
        for i, value in enumerate(values):
            total[i] += value
            world[i] += value
    closing_rows(table, world, special, firstyear)
    table.close()

    table = Writer(os.path.join(outputs, "Continents.csv"), years)
    for continent, values in sorted(continents.items()):
        table.row(total_row([continent] * 6, values, firstyear))
    closing_rows(table, world, special, firstyear)
    table.close()

    minerals = {}
    for entry, values in sorted(types.items()):
        mineral, kind = entry.split("+")
        minerals.setdefault(mineral, []).append((kind, values))
    table = Writer(os.path.join(outputs, "Minerals.csv"), years)
    for mineral, kinds in sorted(minerals.items()):
        own = Writer(os.path.join(outputs, "Minerals", escape(mineral) + ".csv"), years)
        total = [0.0] * len(years)
        for kind, values in kinds:
            own.row(total_row([kind] * 6, values, firstyear))
            total = [a + b for a, b in zip(total, values)]
        own.row(total_row([mineral] * 6, total, firstyear))
        own.close()
        if mineral not in SPECIAL:
            table.row(total_row([mineral] * 6, total, firstyear))
    closing_rows(table, world, special, firstyear)
    table.close()
    if marker:
        write_marker(outputs)
    return years
