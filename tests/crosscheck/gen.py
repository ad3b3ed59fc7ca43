#!/usr/bin/env python3
"""Random run-folder generator: gen.py SEED OUTDIR [level]"""
import os
import random
import sys

CONT = {'Asia': ['China', 'India', 'Japan'], 'Europe': ['Norway', 'UK', 'Poland'],
        'Africa': ['Nigeria', 'Libya'], 'America': ['USA', 'Canada', 'Brazil']}
MINERALS = ['Oil', 'Gas', 'Coal', 'Uranium']
TYPES = ['Conv', 'Deep', 'Open', 'Shale']


def fmt(x):
    if isinstance(x, int):
        return str(x)
    return repr(round(x, 6))


ODD = ['a/b', '50%', '.', '..', 'back\\slash', 'demandall', 'recycle', 'x+y', ' Asia', 'Ütf']


def names(rng, i, odd=0.0):
    c = rng.choice(list(CONT))
    k = rng.choice(CONT[c])
    if rng.random() < odd:
        cells = [c, k, 'R1', rng.choice(MINERALS), rng.choice(TYPES), str(i)]
        cells[rng.randint(0, 4)] = rng.choice(ODD)
        return cells
    if rng.random() < 0.05:
        # country listed under another continent too
        c = rng.choice(list(CONT))
    return [c, k, 'R%d' % rng.randint(1, 3), rng.choice(MINERALS), rng.choice(TYPES), str(i)]


def startyear(rng, frac):
    y = rng.randint(1900, 1960)
    if rng.random() < frac:
        return y + rng.choice([0.5, 0.25, 0.7])
    return y


def disruptions(rng, sy, span):
    cells = []
    n = rng.choice([0, 0, 0, 1, 1, 2, 3])
    y = int(sy) + rng.randint(2, span)
    for _ in range(n):
        ln = rng.randint(1, 15)
        if rng.random() < 0.08:
            ln = -rng.randint(0, 3)  # nonsense
        cells += [str(y), str(y + ln), fmt(rng.uniform(0.0, 1.6))]
        y = y + max(ln, 0) + rng.randint(-2, 12)
    return cells


def tail(rng, sy, end_p, cap, change, capvals, chval):
    cells = []
    endyear = 'NA'
    if rng.random() < end_p:
        endyear = str(int(sy) + rng.randint(5, 120))
    capacity = 'NA'
    if rng.random() < cap:
        capacity = fmt(rng.uniform(*capvals))
    dis = disruptions(rng, sy, 60)
    if any(int(dis[k + 1]) <= int(dis[k]) for k in range(0, len(dis), 3)) and endyear == 'NA':
        endyear = str(int(sy) + rng.randint(5, 120))
    ch = []
    if rng.random() < change:
        ch = [str(int(sy) + rng.randint(1, 60)),
              fmt(chval()) if rng.random() < 0.8 else 'NA',
              fmt(rng.uniform(*capvals)) if rng.random() < 0.5 else 'NA']
    if dis:
        if not ch:
            ch = ['NA', 'NA', 'NA']
        cells = [endyear, capacity] + ch + dis
    elif ch:
        cells = [endyear, capacity] + ch
    else:
        r = rng.random()
        if r < 0.4:
            cells = []
        elif r < 0.7:
            cells = [endyear]
        else:
            cells = [endyear, capacity]
    return cells


def field_row(rng, i, level, frac):
    sy = startyear(rng, frac)
    urr = rng.uniform(1000, 100000)
    totalwells = rng.randint(10, 60 if level < 2 else 500)
    nf = 1 if level == 0 else rng.randint(1, 5)
    pf = rng.uniform(0.05, 0.25)
    df = rng.uniform(0.3, 0.7)
    mw = urr / totalwells * rng.uniform(0.6, 6)
    wellsscale = rng.uniform(1, 40)
    cells = names(rng, i, ODDP) + [fmt(sy), fmt(wellsscale), fmt(rng.choice([rng.uniform(0.5, 5), 1.0, 2.0])),
                             fmt(pf), fmt(df), fmt(rng.uniform(0.3, 1.0)), fmt(mw), str(totalwells),
                             str(nf), fmt(rng.uniform(0.5, 5)), fmt(urr)]
    if level == 0:
        return cells
    cells += tail(rng, sy, 0.3, 0.3, 0.25, (urr * 0.002, urr * 0.05), lambda: rng.uniform(1, 40))
    return cells


def mine_row(rng, i, level, frac):
    sy = startyear(rng, frac)
    urr = rng.uniform(5000, 200000)
    ep = rng.uniform(5, 60)
    lp = ep if rng.random() < 0.1 else rng.uniform(5, 100)
    dr = rng.uniform(0.3, 4)
    cells = names(rng, i, ODDP) + [fmt(sy), fmt(ep), fmt(lp), fmt(rng.uniform(10, 40)), fmt(rng.uniform(10, 40)),
                             fmt(rng.uniform(1940, 2000)), fmt(rng.uniform(0.01, 0.1)), fmt(dr),
                             fmt(rng.choice([rng.uniform(1, 5), 2.0])), fmt(rng.uniform(0, 8)), fmt(urr)]
    if level == 0:
        return cells
    cells += tail(rng, sy, 0.35, 0.3, 0.25, (ep * 1.5, ep * 25), lambda: rng.uniform(0.3, 4))
    return cells


ODDP = 0.0


def perturb_interaction(rng, lines):
    lines = list(lines)
    r = rng.random()
    if r < 0.15:
        k = rng.randint(11, 23)
        lines[k] = lines[k].split(',')[1]  # no comma: "There are issues"
    elif r < 0.25:
        k = rng.randint(0, 23)
        lines[k] = lines[k] + ',7,junk'
    elif r < 0.35:
        k = rng.choice([12, 19, 20])
        lines[k] = lines[k].split(',')[0] + ', ' + lines[k].split(',')[1] + 'abc'
    elif r < 0.42:
        lines[12] = 'warmupyears,0x1p2'
    elif r < 0.5:
        lines[1] = 'timedelay,%s' % rng.choice(['1.9', '2.2', '0.7', '-0.5'])
    elif r < 0.55:
        lines[19] = 'recyclelag,%s' % rng.choice(['-2', '2.5', '0.5'])
    elif r < 0.6:
        lines = lines + ['extra,%d' % i for i in range(6)]
    elif r < 0.64:
        lines[11] = ''
    elif r < 0.68:
        lines = lines[:rng.randint(0, 23)]  # too short: fatal
    elif r < 0.7:
        lines[5] = 'k1,1e5'
    return lines


EDGE_FIELD = {7: ['0', '1', '1e6'], 8: ['0', '0.5', '1'], 9: ['0.5', '1', '0.01'], 10: ['0', '1', '0.99'],
              11: ['0', '1', '2'], 12: ['1e9', '1', '0.5'], 13: ['1', '2', '3'], 14: ['1', '10'],
              15: ['0.01', '20', '-1'], 16: ['1', '1e7']}
EDGE_MINE = {7: ['1', '0.5', '200'], 8: ['1', '200'], 9: ['1', '2', '80'], 10: ['1', '3', '80'],
             12: ['0', '1', '-0.05'], 13: ['0', '0.01', '10', '-1'], 14: ['0', '0.5', '10'],
             15: ['0', '-2', '30'], 16: ['10', '1e7']}
NUMFMT = ['+%s', ' %s', '%sx', '%s ']


def edge_row(rng, cells, table):
    cells = list(cells)
    for _ in range(rng.randint(1, 2)):
        k = rng.choice(list(table))
        cells[k] = rng.choice(table[k])
    if rng.random() < 0.3:
        k = rng.randint(7, 16)
        cells[k] = rng.choice(NUMFMT) % cells[k]
    return cells


def main():
    seed = int(sys.argv[1])
    outdir = sys.argv[2]
    level = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    rng = random.Random(seed)
    global ODDP
    ODDP = 0.15 if level >= 4 else 0.0
    os.makedirs(os.path.join(outdir, 'Inputs'), exist_ok=True)
    td = 0 if level == 0 else rng.choice([0, 0, 1, 2])
    frac = 0.0 if level < 2 else 0.15
    rl = 0 if rng.random() < 0.4 else rng.randint(1, 10)
    params = [('shutoffpercent', rng.uniform(0.03, 0.3)), ('timedelay', td),
              ('initdemand', rng.uniform(0.5, 1.5)), ('kDD', rng.uniform(0, 0.03)),
              ('maxdemand', rng.uniform(2, 10)), ('k1', rng.uniform(0, 0.5)), ('k2', rng.uniform(0, 0.3)),
              ('k3', rng.uniform(0, 0.2)), ('k4', rng.uniform(0, 0.5)), ('whendisc', rng.uniform(0, 0.3)),
              ('k5', rng.uniform(0, 0.2)), ('shortfallfloor', rng.uniform(0, 0.5)),
              ('warmupyears', rng.randint(0, 10)), ('demandupper', rng.uniform(200, 3000)),
              ('demandlower', rng.uniform(5, 100)), ('demandrate', rng.uniform(0.02, 0.08)),
              ('demandmidyear', rng.uniform(1950, 2000)), ('demandq', rng.uniform(0.5, 2)),
              ('demandnu', rng.uniform(0.5, 2)), ('recyclelag', rl), ('recyclelow', rng.uniform(0, 0.1)),
              ('recyclehigh', rng.uniform(0.1, 0.5)), ('recyclerate', rng.uniform(0.01, 0.1)),
              ('recyclemidyear', rng.uniform(1950, 2050))]
    if level == 0:
        nfr = 1 if rng.random() < 0.5 else 0
        nmr = 1 - nfr
    elif level == 1:
        nfr = rng.randint(0, 2)
        nmr = rng.randint(0 if nfr else 1, 2)
    else:
        nfr = rng.randint(0, 4)
        nmr = rng.randint(0 if nfr else 1, 3)
    # fractional start years: fields only, and only when no mine is present
    # (a mine stepped with a fractional step number is outside the model's normal operation)
    ffrac = frac if (nmr == 0 or level == 3) else 0.0
    mfrac = frac if level == 3 else 0.0
    eol = '\r\n' if rng.random() < 0.1 else '\n'
    ilines = ['%s,%s' % (k, fmt(v)) for k, v in params]
    if level >= 4:
        ilines = perturb_interaction(rng, ilines)
    with open(os.path.join(outdir, 'Inputs', 'Interaction.csv'), 'w', newline='') as fh:
        fh.write(eol.join(ilines) + (eol if (rng.random() < 0.9 or level < 4) else ''))
    hdr = 'Continent,Country,Region,Mineral,Type,Number,start,a,b,c,d,e,f,g,h,i,URR,end,cap,cy,cv,cl,ds,de,df'
    with open(os.path.join(outdir, 'Inputs', 'Field.csv'), 'w', newline='') as fh:
        fh.write(hdr + eol)
        for i in range(nfr):
            row = field_row(rng, i + 1, level, ffrac)
            if level == 5 and rng.random() < 0.6:
                row = edge_row(rng, row, EDGE_FIELD)
            fh.write(','.join(row) + eol)
        if level >= 2 and rng.random() < 0.1:
            fh.write('Asia,China,R1,Oil,Conv,99,1950,,3' + eol)
        if level >= 4 and rng.random() < 0.2:
            fh.write(eol)
        if level >= 4 and rng.random() < 0.1:
            fh.write('Asia,China,R1,Oil,Conv,98,1950,2,2,0.1,0.5,0.5,100,20,1,1,' + eol)
    with open(os.path.join(outdir, 'Inputs', 'Mine.csv'), 'w', newline='') as fh:
        fh.write(hdr + eol)
        for i in range(nmr):
            row = mine_row(rng, i + 1, level, mfrac)
            if level == 5 and rng.random() < 0.6:
                row = edge_row(rng, row, EDGE_MINE)
            fh.write(','.join(row) + eol)
        if level >= 4 and rng.random() < 0.1:
            fh.write('Asia,China,R1,Oil,Conv,97,1950,,3' + eol)
    if level >= 4 and rng.random() < 0.05:
        os.remove(os.path.join(outdir, 'Inputs', rng.choice(['Mine.csv', 'Field.csv'])))


if __name__ == '__main__':
    main()
