#!/usr/bin/env python3
"""Writes a benchmark run folder: a world of oil and gas field resources and
coal mine resources, deterministic from a seed.

    bench/gen.py --wells 10000000 --seed 1 OUTFOLDER

writes OUTFOLDER/Inputs/{Interaction,Field,Mine}.csv. The reference world
(10^7 wells) has 10 field resources of about 33 fields each with 10^6 wells
each, and 5 mine resources of about 1,300 mines each. Smaller worlds keep
the same shape: the same resources, start years, sizes (resourceURR), well
and field shapes, disruptions, changes and end years; only the number of
wells per resource scales with --wells (and with it the size of one well),
and the number of mines per resource scales with the square root of the
number of wells (1,300 at 10^7, about 41 at 10^4), so that the small worlds
stay small.

Numbers are written with at most 7 significant digits; the same seed and
size always give the same bytes.
"""

import argparse
import os
import random

REFERENCE_WELLS = 10_000_000
FIELD_RESOURCES = 10
MINE_RESOURCES = 5
REFERENCE_MINES = 1300

FIELD_HEADER = (
    "Continent,Country,Region,Mineral,Type,Number,startyear,wellsscale,rampup,"
    "peakfraction,declinefraction,URRexponent,maxwellURR,totalwells,numberfields,"
    "sizeshape,resourceURR,endyear,capacity,changeyear,newwellsscale,newcapacity,"
    "disrstart,disrend,disrfactor"
)
MINE_HEADER = (
    "Continent,Country,Region,Mineral,Type,Number,startyear,earlypeak,latepeak,"
    "earlylife,latelife,peakmidyear,peaksteepness,discrate,rampup,upgradeyears,"
    "resourceURR,endyear,capacity,changeyear,newdiscrate,newcapacity,disrstart,"
    "disrend,disrfactor"
)

# (label, value) of the 24 lines of Interaction.csv
INTERACTION = [
    ("shutoffpercent", "0.1"),
    ("timedelay", "0"),
    ("initdemand", "1"),
    ("kDD", "0.02"),
    ("maxdemand", "3"),
    ("k1", "0.1"),
    ("k2", "0.03"),
    ("k3", "0.05"),
    ("k4", "0.1"),
    ("whendisc", "0.05"),
    ("k5", "0.05"),
    ("shortfallfloor", "0.1"),
    ("warmupyears", "5"),
    ("demandupper", "150"),
    ("demandlower", "0.05"),
    ("demandrate", "0.07"),
    ("demandmidyear", "1970"),
    ("demandq", "1"),
    ("demandnu", "1"),
    ("recyclelag", "10"),
    ("recyclelow", "0"),
    ("recyclehigh", "0.05"),
    ("recyclerate", "0.05"),
    ("recyclemidyear", "2000"),
]

# (continent, country, region, mineral, type)
FIELD_PLACES = [
    ("NorthAmerica", "USA", "Texas", "Oil", "Conventional"),
    ("NorthAmerica", "Canada", "Alberta", "Oil", "Conventional"),
    ("MiddleEast", "SaudiArabia", "East", "Oil", "Conventional"),
    ("MiddleEast", "Iran", "Khuzestan", "Oil", "Conventional"),
    ("Europe", "Norway", "NorthSea", "Gas", "Offshore"),
    ("Europe", "Russia", "WestSiberia", "Gas", "Conventional"),
    ("Africa", "Nigeria", "Delta", "Oil", "Onshore"),
    ("SouthAmerica", "Venezuela", "Maracaibo", "Oil", "Conventional"),
    ("Asia", "Indonesia", "Sumatra", "Oil", "Conventional"),
    ("Asia", "Qatar", "North", "Gas", "Offshore"),
]
MINE_PLACES = [
    ("Asia", "China", "Shanxi", "Coal", "Underground"),
    ("Europe", "UK", "Yorkshire", "Coal", "Underground"),
    ("NorthAmerica", "USA", "Appalachia", "Coal", "Underground"),
    ("Oceania", "Australia", "Queensland", "Coal", "Open"),
    ("Asia", "India", "Jharkhand", "Coal", "Open"),
]


def num(x):
    """A number cell: at most 7 significant digits, no exponent for years."""
    text = "%.7g" % x
    if "e" in text:
        return text
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def fieldrows(rng, wells):
    perresource = wells // FIELD_RESOURCES
    rows = []
    for i, place in enumerate(FIELD_PLACES):
        startyear = rng.choice(range(1860, 1940, 2))
        numberfields = rng.randint(30, 36)
        resourceURR = rng.uniform(1500, 4000)
        # a ceiling on the size of one well far above the first wells of a
        # field (a fraction of an average field), so that it does not bind
        # and the fields grow alike at every size
        maxwellURR = resourceURR / numberfields * rng.uniform(0.3, 0.5)
        # newscale = (maxwells - 1) / wellsscale wells are added to a field's
        # target per unit of its depletion rate: a share of its wells that
        # does not depend on the size, so the fields grow alike at every size
        wellsscale = rng.uniform(1.0, 2.0)
        cells = list(place) + [str(i + 1)]
        cells += [
            num(startyear),
            num(wellsscale),
            num(rng.choice([1, 1, 2, 3])),
            num(rng.uniform(0.07, 0.12)),
            num(rng.uniform(0.45, 0.65)),
            num(rng.uniform(0.25, 0.4)),
            num(maxwellURR),
            num(perresource),
            num(numberfields),
            num(rng.uniform(1.0, 2.5)),
            num(resourceURR),
        ]
        endyear = "NA"
        capacity = "NA"
        change = []
        disruptions = []
        if i in (3, 8):
            endyear = num(rng.choice([2085, 2095, 2105]))
        if i in (2, 6):
            capacity = num(resourceURR * rng.uniform(0.02, 0.03))
        if i in (0, 2, 5):
            # a new well scale (and for a capped resource, a new capacity)
            changeyear = rng.choice(range(1975, 2005))
            newscale = wellsscale * rng.uniform(0.6, 0.9)
            newcapacity = num(resourceURR * 0.035) if i == 2 else "NA"
            change = [num(changeyear), num(newscale), newcapacity]
        if i in (0, 2, 3, 7):
            start = rng.choice([1973, 1979, 1990])
            disruptions = [num(start), num(start + rng.randint(2, 6)), num(rng.uniform(0.5, 0.9))]
        if disruptions:
            if not change:
                change = ["NA", "NA", "NA"]
            cells += [endyear, capacity] + change + disruptions
        elif change:
            cells += [endyear, capacity] + change
        else:
            cells += [endyear, capacity]
        rows.append(",".join(cells))
    return rows


def minerows(rng, wells):
    mines = max(10, round(REFERENCE_MINES * (wells / REFERENCE_WELLS) ** 0.5))
    rows = []
    for i, place in enumerate(MINE_PLACES):
        startyear = rng.choice(range(1860, 1920, 2))
        resourceURR = rng.uniform(2000, 5000)
        earlylife = rng.uniform(40, 50)
        latelife = rng.uniform(25, 35)
        rampup = rng.choice([2, 3])
        # an average mine of size resourceURR / mines over a life of about
        # (earlylife + latelife) / 2 years
        averagemine = resourceURR / mines
        life = (earlylife + latelife) / 2
        averagepeak = averagemine / (life - rampup)
        earlypeak = averagepeak * rng.uniform(0.3, 0.5)
        latepeak = averagepeak * rng.uniform(1.5, 2.5)
        cells = list(place) + [str(i + 1)]
        cells += [
            num(startyear),
            num(earlypeak),
            num(latepeak),
            num(earlylife),
            num(latelife),
            num(rng.choice(range(1950, 1990))),
            num(rng.uniform(0.03, 0.06)),
            num(rng.uniform(4, 8)),
            num(rampup),
            num(rng.choice([5, 8, 10])),
            num(resourceURR),
        ]
        endyear = num(2110) if i == 1 else "NA"
        capacity = num(resourceURR * 0.02) if i == 3 else "NA"
        if i == 1:
            cells += [endyear, capacity, "NA", "NA", "NA", "1984", "1986", num(0.5)]
        elif i == 2:
            cells += [endyear, capacity, num(1990), num(rng.uniform(3, 5)), "NA"]
        else:
            cells += [endyear, capacity]
        rows.append(",".join(cells))
    return rows


def generate(folder, wells, seed):
    rng = random.Random(seed)
    inputs = os.path.join(folder, "Inputs")
    os.makedirs(inputs, exist_ok=True)
    with open(os.path.join(inputs, "Interaction.csv"), "w", newline="\n") as out:
        for label, value in INTERACTION:
            out.write("%s,%s\n" % (label, value))
    fields = fieldrows(rng, wells)
    mines = minerows(rng, wells)
    with open(os.path.join(inputs, "Field.csv"), "w", newline="\n") as out:
        out.write(FIELD_HEADER + "\n")
        for row in fields:
            out.write(row + "\n")
    with open(os.path.join(inputs, "Mine.csv"), "w", newline="\n") as out:
        out.write(MINE_HEADER + "\n")
        for row in mines:
            out.write(row + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wells", type=int, default=REFERENCE_WELLS,
                        help="wells of all field resources together (default 10^7)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("folder", help="run folder to write (its Inputs/ is created)")
    args = parser.parse_args()
    if args.wells < FIELD_RESOURCES:
        parser.error("--wells must be at least %d" % FIELD_RESOURCES)
    generate(args.folder, args.wells, args.seed)


if __name__ == "__main__":
    main()
