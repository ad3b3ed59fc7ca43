#!/usr/bin/env python3
"""Independent reference of the depletion batch simulation (for differential testing)."""
import math
import os
import re
import struct
import sys

INF = float('inf')
DNAN = INF - INF  # hardware default NaN (sign bit set on x86-64)
_PF = struct.Struct('f')

OUT = []
COV = {}


def cov(k):
    COV[k] = COV.get(k, 0) + 1


def out(s):
    OUT.append(s)


def flush_out():
    sys.stdout.buffer.write(''.join(OUT).encode('latin-1'))
    sys.stdout.buffer.flush()
    OUT.clear()


def f32(x):
    return _PF.unpack(_PF.pack(x))[0]


def dv(a, b):
    try:
        return a / b
    except ZeroDivisionError:
        if a != a:
            return a
        if a == 0:
            return DNAN
        s = math.copysign(1.0, a) * math.copysign(1.0, b)
        return INF if s > 0 else -INF


def cexp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def clog(x):
    if x != x:
        return x
    if x == 0:
        return -INF
    if x < 0:
        return DNAN
    return math.log(x)


def clog10(x):
    if x != x:
        return x
    if x == 0:
        return -INF
    if x < 0:
        return DNAN
    return math.log10(x)


def csqrt(x):
    if x != x:
        return x
    if x < 0:
        return DNAN
    return math.sqrt(x)


def ctanh(x):
    return math.tanh(x)


def cpow(x, y):
    try:
        return math.pow(x, y)
    except OverflowError:
        # magnitude overflow; sign negative only for negative base and odd integer exponent
        if x < 0 and y == int(y) and int(y) % 2 == 1:
            return -INF
        return INF
    except ValueError:
        if x == 0:
            # 0 to a negative power
            if y == int(y) and int(y) % 2 == 1:
                return math.copysign(INF, x)
            return INF
        return DNAN


def cceil(x):
    if x != x or x in (INF, -INF):
        return x
    r = float(math.ceil(x))
    if r == 0 and x < 0:
        return -0.0
    return r


def ctrunc(x):
    """C conversion of a double to int (truncation)."""
    if isinstance(x, int):
        return x
    if x != x or x in (INF, -INF):
        return -2147483648
    return int(x)


def g(x):
    if isinstance(x, int):
        return str(x)
    if x != x:
        return '-nan' if math.copysign(1.0, x) < 0 else 'nan'
    return '%g' % x


# ---------------------------------------------------------------- strtod
_ws = ' \t\n\v\f\r'
_re_hex = re.compile(r'([+-]?)0[xX]((?:[0-9a-fA-F]+(?:\.[0-9a-fA-F]*)?)|(?:\.[0-9a-fA-F]+))([pP][+-]?[0-9]+)?')
_re_inf = re.compile(r'([+-]?)(?:[iI][nN][fF](?:[iI][nN][iI][tT][yY])?)')
_re_nan = re.compile(r'([+-]?)[nN][aA][nN](?:\([0-9A-Za-z_]*\))?')
_re_dec = re.compile(r'[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?')


def strtod(s):
    i = 0
    while i < len(s) and s[i] in _ws:
        i += 1
    s = s[i:]
    m = _re_hex.match(s)
    if m:
        body = m.group(2)
        exp = m.group(3) or 'p0'
        txt = '0x' + body + exp
        try:
            v = float.fromhex(txt)
        except OverflowError:
            v = INF
        return -v if m.group(1) == '-' else v
    m = _re_inf.match(s)
    if m:
        return -INF if m.group(1) == '-' else INF
    m = _re_nan.match(s)
    if m:
        v = float('nan')
        return math.copysign(v, -1.0) if m.group(1) == '-' else math.copysign(v, 1.0)
    m = _re_dec.match(s)
    if m:
        return float(m.group(0))
    return 0.0


def splitstring(s, sep):
    return s.split(sep)


def checkstringvec(cells, n):
    if len(cells) <= n:
        return False
    for i in range(n + 1):
        if cells[i] == '':
            return False
    return True


def read_lines_getline(data):
    """Lines as std::getline in a while(getline) loop yields them."""
    if not data:
        return []
    parts = data.split('\n')
    if parts[-1] == '':
        parts.pop()
    return parts


def strip_cr(line):
    if line.endswith('\r'):
        return line[:-1]
    return line


def encname(s):
    if s == '.':
        return '%2E'
    if s == '..':
        return '%2E%2E'
    return s.replace('%', '%25').replace('/', '%2F').replace('\\', '%5C')


class Fatal(Exception):
    pass


# ---------------------------------------------------------------- interaction
LABELS = ["shutoffpercent ", "timedelay ", "initdemand ", "kDD ", "maxdemand ", "k1 ", "k2 ", "k3 ",
          "k4 ", "whendisc ", "k5 "]
NAMES = ['shutoffpercent', 'timedelay', 'initdemand', 'kDD', 'maxdemand', 'k1', 'k2', 'k3', 'k4',
         'whendisc', 'k5', 'shortfallfloor', 'warmupyears', 'demandupper', 'demandlower', 'demandrate',
         'demandmidyear', 'demandq', 'demandnu', 'recyclelag', 'recyclelow', 'recyclehigh', 'recyclerate',
         'recyclemidyear']


def read_interaction(path):
    try:
        with open(path.encode('latin-1'), 'rb') as fh:
            data = fh.read().decode('latin-1')
    except OSError:
        raise Fatal('cannot open ' + path)
    # A short file is refused before any line is echoed.
    nl = data.count('\n')
    if data and not data.endswith('\n'):
        nl += 1
    if nl < 24:
        raise Fatal(path + ' holds fewer than 24 lines')
    params = [None] * 24
    pos = 0
    n = len(data)
    counter = 0
    while True:
        idx = data.find('\n', pos)
        if idx == -1:
            line = data[pos:]
            pos = n
            eof = True
        else:
            line = data[pos:idx]
            pos = idx + 1
            eof = False
        line = strip_cr(line)
        label = None
        if line != '':
            cells = splitstring(line, ',')
            if len(cells) < 2:
                out("There are issues")
                value = line
            else:
                value = cells[1]
                label = cells[0]
        else:
            value = ''
        if 0 <= counter <= 23:
            v = strtod(value)
            if counter == 1:
                v = ctrunc(v)
            params[counter] = v
        if 0 <= counter <= 10:
            out(LABELS[counter] + g(params[counter]) + "\n")
        # a label other than the parameter's name is noted (the position counts)
        if label is not None and counter <= 23:
            if counter == 0 and label.startswith('\xef\xbb\xbf'):
                label = label[3:]
            if label != NAMES[counter]:
                out("note: line %d of Interaction.csv is labelled '%s', not '%s'; its value is read as %s\n"
                    % (counter + 1, label, NAMES[counter], NAMES[counter]))
        counter += 1
        if eof:
            break
    return params


# ---------------------------------------------------------------- tables
def isna(c):
    return c == '' or c == 'NA'


class Disr:
    __slots__ = ('start', 'end', 'level', 'factor')

    def __init__(self, s, e, l, f):
        self.start = s
        self.end = e
        self.level = l
        self.factor = f


def parse_common(cells):
    rec = {}
    rec['key'] = '+'.join(cells[0:6])
    rec['endyear'] = strtod(cells[17]) if (len(cells) > 17 and not isna(cells[17])) else -1.0
    rec['capacity'] = -1.0 if (len(cells) < 19 or isna(cells[18])) else strtod(cells[18])
    disr = []
    k = 22
    while k + 2 < len(cells):
        if not (isna(cells[k]) or isna(cells[k + 1]) or isna(cells[k + 2])):
            disr.append(Disr(strtod(cells[k]), strtod(cells[k + 1]), 1.0, strtod(cells[k + 2])))
        k += 3
    rec['disruptions'] = disr
    return rec


def parse_change(cells, ownvalue):
    if len(cells) >= 22 and not isna(cells[19]):
        cy = strtod(cells[19])
        cv = ownvalue if isna(cells[20]) else strtod(cells[20])
        cl = -1.0 if isna(cells[21]) else strtod(cells[21])
        return [(cy, cv, cl)]
    return []


def read_table(path, isfield):
    try:
        with open(path.encode('latin-1'), 'rb') as fh:
            data = fh.read().decode('latin-1')
    except OSError:
        return []
    lines = read_lines_getline(data)
    res = []
    for ln, line in enumerate(lines):
        line = strip_cr(line)
        if ln == 0:
            continue
        if line == '':
            continue
        cells = splitstring(line, ',')
        ok = checkstringvec(cells, 16)
        if isfield:
            out("%d %d\n" % (len(cells), 1 if ok else 0))
        if not ok:
            if isfield:
                out("issues exist\n")
            continue
        rec = parse_common(cells)
        num = [strtod(c) for c in cells[6:17]]
        rec['startyear'] = num[0]
        if isfield:
            rec['wellsscale'] = num[1]
            rec['rampup'] = num[2]
            rec['peakfraction'] = num[3]
            rec['declinefraction'] = num[4]
            rec['URRexponent'] = num[5]
            rec['maxwellURR'] = num[6]
            rec['totalwells'] = num[7]
            rec['numberfields'] = num[8]
            rec['sizeshape'] = num[9]
            rec['resourceURR'] = num[10]
            rec['changes'] = parse_change(cells, rec['wellsscale'])
        else:
            rec['earlypeak'] = num[1]
            rec['latepeak'] = num[2]
            rec['earlylife'] = num[3]
            rec['latelife'] = num[4]
            rec['peakmidyear'] = num[5]
            rec['peaksteepness'] = num[6]
            rec['discrate'] = num[7]
            rec['rampup'] = num[8]
            rec['upgradeyears'] = num[9]
            rec['resourceURR'] = num[10]
            rec['changes'] = parse_change(cells, rec['discrate'])
        res.append(rec)
    return res


# ---------------------------------------------------------------- projections helpers
def pget(lst, i):
    i = ctrunc(i)
    if i < 0 or i >= len(lst):
        return 0.0
    return lst[i]


def padd(lst, i, v):
    i = ctrunc(i)
    if i < 0:
        return
    n = len(lst)
    if i >= n:
        lst.extend([0.0] * (i - n + 1))
    lst[i] = lst[i] + v


def psub(lst, i, v):
    i = ctrunc(i)
    if i < 0:
        return
    n = len(lst)
    if i >= n:
        lst.extend([0.0] * (i - n + 1))
    lst[i] = lst[i] - v


def pset(lst, i, v):
    i = ctrunc(i)
    if i < 0:
        return
    n = len(lst)
    if i >= n:
        lst.extend([0.0] * (i - n + 1))
    lst[i] = v


def nankey(v):
    return (0, 0.0) if v != v else (1, v)


def irange_to(a, b):
    """Whole numbers y = a, a+1, ... while y <= b (a an int)."""
    if b != b:
        return range(0)
    if b == INF:
        raise RuntimeError('endless range')
    if b < a:
        return range(0)
    return range(a, math.floor(b) + 1)


def frange_to(a, b):
    """y = a, a+1, ... while y <= b, a possibly a double."""
    # whole-number ranges: both ends taken as whole numbers (truncated)
    if b != b or a != a:
        return []
    if b == INF:
        raise RuntimeError('endless range')
    return [float(y) for y in range(ctrunc(a), ctrunc(b) + 1)]


# ---------------------------------------------------------------- well profile
class WellFuncs:
    def __init__(self, declinefraction, peakfraction, shutoffpercent, rampup):
        self.df = declinefraction
        self.pf = peakfraction
        self.f = shutoffpercent
        self.r = rampup
        self.lnf = clog(shutoffpercent)

    def cumm(self, t, U, dU, p, s):
        r = self.r
        f = self.f
        if t <= s:
            return 0.0
        if t <= s + r:
            return dv((((t * t) - ((2 * s) * t)) + (s * s)) * p, 2 * r)
        P = dv(U - dU, p) - 0.5 * r
        if t <= (P + s) + r:
            return ((p * r) / 2) + (((t - s) - r) * p)
        E = ((P + s) + r) - dv(self.lnf * dU, (1 - f) * p)
        if t > E:
            return U
        K = dv(dU, 1 - f)
        x = cexp(dv((1 - f) * (-p), dU) * (((t - P) - s) - r))
        return ((U - dU) - (x * K)) + K

    def prod(self, U, s, y):
        dU = U * self.df
        p = U * self.pf
        return self.cumm(y + 0.5, U, dU, p, s) - self.cumm(y - 0.5, U, dU, p, s)

    def life(self, U, s):
        dU = U * self.df
        p = U * self.pf
        r = self.r
        f = self.f
        P = dv(U - dU, p) - 0.5 * r
        E = ((P + s) + r) - dv(self.lnf * dU, (1 - f) * p)
        return cceil(E + 1)


def shuttingwells(wells, howmany):
    n = len(wells)
    if howmany <= n:
        srt = sorted(wells, key=lambda w: nankey(dv(w[2], w[3])))
        shut = []
        i = 0
        while i < n and i < howmany:
            shut.append(srt[i])
            i += 1
        kept = srt[ctrunc(howmany):] if ctrunc(howmany) >= 0 else srt[:]
        return shut, kept, howmany - len(shut)
    out("you want to shut too many wells %d %s\n" % (n, g(howmany)))
    return list(wells), [], howmany - n


class Field:
    __slots__ = ('fieldURR', 'discyear', 'maxwells', 'newscale', 'oldscale', 'wellsonline', 'wellsshut',
                 'fieldprod', 'lastprojyear', 'wellstarget', 'wellsnow', 'wellsgrowth', 'peakcommitted',
                 'peaktrial', 'drilled', 'drilledbefore', 'URRdrilled', 'shuttotal', 'shutbefore',
                 'shutcount', 'cumprod', 'cumprodbefore', 'disrupted', 'disruptedbefore', 'undisrupted',
                 'disrindex', 'wellsatdisr', 'drillall', 'active')


def disr_at(disruptions, idx):
    i = ctrunc(idx - 1)
    if 0 <= i < len(disruptions):
        return disruptions[i]
    return None


def wellmodelproc(fd, R, fieldyear, timedelay, wf, wellgrowth):
    capacity = R.capacity
    discyear = fd.discyear
    t = timedelay + discyear + fieldyear - 1
    yd = fieldyear + discyear - 1
    F0 = discyear + timedelay  # F(y) = y - F0
    resstart = R.resstart
    fieldprod = fd.fieldprod
    rproj = R.resourceproj
    prod = wf.prod
    rejected = 0

    def extend_field(L):
        if fd.lastprojyear < L:
            a = ctrunc(fd.lastprojyear) + 1
            cnt = len(irange_to(a, L))
            fieldprod.extend([0.0] * cnt)
            fd.lastprojyear = L

    def extend_res(L):
        RL = L - resstart
        size = len(rproj)
        if size <= RL + 1:
            cnt = ctrunc(RL - size + 2)
            rproj.extend([0.0] * cnt)

    # Phase 1
    if fd.wellsonline:
        before = fd.wellsonline
        newl = []
        for w in before:
            if fieldyear < w[1] + 1 and w[2] > 0:
                newl.append([w[0], w[1], w[2] - prod(w[3], w[0], t), w[3]])
        fd.wellsonline = newl

    # Phase 2
    if fd.wellsnow < fd.wellstarget:
        target = fd.wellstarget
        cur = fd.wellsnow
        if fd.wellsshut:
            cov('reopen-wells')
            shutl = fd.wellsshut
            S = len(shutl)
            n = (target - cur) if (target - cur) < S else S
            stay = shutl[0:max(0, ctrunc(S - n))]
            noted = []
            j = 1
            ntr = ctrunc(n)
            while j <= ntr:
                w = shutl[S - j]
                rem = w[2]
                if rem < 0:
                    out("warning remaining reserves are negative, panic if the following is smaller than -1" + g(rem) + "\n")
                    rem = 0.0
                L = wf.life(rem, t)
                extend_field(L)
                extend_res(L)
                yrs = irange_to(t, L)
                if capacity != -1:
                    pt = fd.peaktrial
                    vals = []
                    for y in yrs:
                        p = prod(rem, t, y)
                        vals.append(p)
                        v = pget(rproj, y - resstart) + p
                        if v > pt:
                            pt = v
                    fd.peaktrial = pt
                    if fd.peaktrial <= capacity:
                        fd.peakcommitted = fd.peaktrial
                        for y, p in zip(yrs, vals):
                            padd(fieldprod, y - F0, p)
                            padd(rproj, y - resstart, p)
                        fd.wellsonline.append([float(t), L, rem - prod(rem, t, t), rem])
                    else:
                        cov('reopen-reject')
                        fd.peaktrial = fd.peakcommitted
                        rejected += 1
                        noted.append(S - j)
                else:
                    for y in yrs:
                        p = prod(rem, t, y)
                        padd(rproj, y - resstart, p)
                        padd(fieldprod, y - F0, p)
                    fd.wellsonline.append([float(t), L, rem - prod(rem, t, t), rem])
                j += 1
            for pos in sorted(noted):
                stay.append(shutl[pos])
            if S + cur > target:
                cur = target
            else:
                cur = cur + S
            fd.wellsshut = stay
        if target > cur:
            fd.drilledbefore = fd.drilled
            fd.drilled = ctrunc((fd.drilled + target) - cur)
            k = fd.drilled - fd.drilledbefore
            U = dv((cpow(dv(fd.drilled, fd.maxwells), R.URRexponent) - dv(fd.URRdrilled, fd.fieldURR)) * fd.fieldURR, k)
            if not (U < R.maxwellURR):
                U = R.maxwellURR
            fd.URRdrilled = fd.URRdrilled + (k * U)
            L = wf.life(U, t)
            extend_field(L)
            yrs = irange_to(t, L)
            if capacity != -1:
                profile = [prod(U, t, y) for y in yrs]
                first = prod(U, t, t)
                a = ctrunc(cur + 1)
                b = ctrunc(target)
                for _ in range(a, b + 1):
                    extend_res(L)
                    pt = fd.peaktrial
                    for y, p in zip(yrs, profile):
                        v = (pget(rproj, y - resstart) + pget(fieldprod, y - F0)) + p
                        if v > pt:
                            pt = v
                    fd.peaktrial = pt
                    if fd.peaktrial <= capacity:
                        fd.peakcommitted = fd.peaktrial
                        for y, p in zip(yrs, profile):
                            padd(fieldprod, y - F0, p)
                            padd(rproj, y - resstart, p)
                        fd.wellsonline.append([float(t), L, U - first, U])
                    else:
                        cov('drill-reject')
                        fd.peaktrial = fd.peakcommitted
                        fd.wellsshut.append([float(t), L, U, U])
                        rejected += 1
            else:
                extend_res(L)
                mult = target - cur
                for y in yrs:
                    p = mult * prod(U, t, y)
                    padd(rproj, y - resstart, p)
                    padd(fieldprod, y - F0, p)
                first = prod(U, t, t)
                for _ in range(ctrunc(target - cur)):
                    fd.wellsonline.append([float(t), L, U - first, U])
    elif fd.wellstarget < fd.wellsnow:
        # Phase 3
        cov('well-shutin')
        fd.shutbefore = fd.shuttotal
        fd.shuttotal = fd.shuttotal + (fd.wellsnow - fd.wellstarget)
        shut, kept, unshut = shuttingwells(fd.wellsonline, fd.wellsnow - fd.wellstarget)
        fd.wellstarget = fd.wellstarget + unshut
        fd.shuttotal = fd.shuttotal - unshut
        fd.wellsonline = kept
        shutc = []
        for w in shut:
            shutc.append([w[0], w[1], w[2] + prod(w[3], w[0], t), w[3]])
        if len(shutc) != fd.shuttotal - fd.shutbefore:
            out("number disagreement\n")
        fd.wellsshut.extend(shutc)
        fd.shutcount = fd.shutcount + len(shutc)
        for w in shutc:
            for y in irange_to(t, float(ctrunc(w[1])) if w[1] == w[1] else w[1]):
                p = prod(w[3], w[0], y)
                psub(fieldprod, y - F0, p)
                psub(rproj, y - resstart, p)

    # Phase 4
    if fieldyear <= 1 or len(fieldprod) <= fieldyear - 2:
        fieldprod.append(0.0)
    fd.wellsnow = fd.wellstarget
    fd.disruptedbefore = fd.disrupted
    disruptions = R.disruptions
    if fd.disrupted != 0:
        d = disr_at(disruptions, fd.disrindex)
        if d is not None and d.end == yd - 1:
            fd.disrupted = 0
    for i in range(1, len(disruptions) + 1):
        if disruptions[i - 1].start == yd:
            fd.disrupted = 1
            fd.undisrupted = 0
            fd.wellsatdisr = fd.wellstarget
            fd.disrindex = float(i)
    reset = False
    if fd.disrupted != 0:
        d = disr_at(disruptions, fd.disrindex)
        if d is not None and d.end == yd - 1:
            reset = True
    if fieldyear == 1:
        fd.cumprod = 0.0
    else:
        fd.cumprod = fd.cumprod + pget(fieldprod, fieldyear - 2)
    if rejected > 0:
        fd.wellstarget = fd.wellstarget - rejected
        fd.wellsnow = fd.wellsnow - rejected
        reset = True
    if reset:
        fd.wellsgrowth = fd.wellstarget
    if R.rescale:
        cov('well-rescale')
        fd.cumprod = dv(fd.cumprod * fd.oldscale, fd.newscale)
        p = 0.0 if fieldyear == 1 else pget(fieldprod, fieldyear - 2)
        fd.cumprodbefore = fd.cumprod - p
    diff = fd.cumprod - fd.cumprodbefore
    fd.cumprodbefore = fd.cumprod
    if fd.drillall == 0 and fd.disrupted == 0:
        gg = ((dv(diff, fd.fieldURR) * fd.newscale) + fd.wellsgrowth) + (wellgrowth * fd.wellsgrowth)
        x = cceil(gg)
        if x < fd.maxwells:
            fd.wellstarget = 1.0 if x < 1 else x
        else:
            fd.wellstarget = fd.maxwells
        if fd.wellsnow == fd.maxwells and fd.wellstarget == fd.maxwells:
            pass
        else:
            fd.wellsgrowth = gg
    if fd.disrupted != 0:
        d = disr_at(disruptions, fd.disrindex)
        if d is not None:
            level = dv((d.factor - d.level) * (yd - d.start), d.end - d.start) + d.level
            x = cceil(level * fd.wellsatdisr)
            if x < fd.maxwells:
                fd.wellstarget = x if x >= 0 else 0.0
            else:
                fd.wellstarget = fd.maxwells
            fd.wellsgrowth = fd.wellstarget
    if pget(fieldprod, fieldyear) == 0:
        dif = fd.drilled - len(fd.wellsshut)
        if dif >= 0 and float(dif) == fd.maxwells:
            fd.active = 0
            cov('field-finished')
        else:
            fd.wellstarget = fd.maxwells
            cov('drillall')
            fd.drillall = 1
    return pget(fieldprod, fieldyear - 1)


class FieldRes:
    pass


def fieldsmodel(R, step, timedelay, wf, wellgrowth, discgrowth):
    if R.rescale:
        i = 0
        while i < R.fieldsbefore and i < len(R.fields):
            fd = R.fields[i]
            fd.oldscale = fd.newscale
            fd.newscale = dv(fd.maxwells - 1, R.wellsscale)
            i += 1
    N = R.numberfields
    k = R.sizeshape
    URR = R.resourceURR

    def Fx(x):
        return dv(URR * (1 - cexp((-k) * cpow(x, 2))), 1 - cexp(-k))

    j = ctrunc(R.fieldsbefore) + 1
    while j <= R.fieldsfound:
        fd = Field()
        fd.fieldURR = Fx(dv(j, N)) - Fx(dv(j - 1, N))
        fd.discyear = step - 1
        fd.wellsonline = []
        fd.wellsshut = []
        fd.wellstarget = 1.0
        fd.wellsnow = 0.0
        fd.wellsgrowth = 1.0
        fd.drilledbefore = 0
        fd.drilled = 0
        fd.cumprod = 0.0
        fd.cumprodbefore = 0.0
        fd.shutcount = 0.0
        fd.shutbefore = 0.0
        fd.shuttotal = 0.0
        fd.disruptedbefore = 0
        fd.peakcommitted = 0.0
        fd.peaktrial = 0.0
        fd.active = 1
        fd.lastprojyear = float(fd.discyear)
        fd.fieldprod = [0.0]
        fd.URRdrilled = 0.0
        fd.drillall = 0
        w = cceil(dv(fd.fieldURR, URR) * R.totalwells)
        a = dv(fd.fieldURR, R.maxwellURR)
        if a < w:
            fd.maxwells = w
        else:
            out("I have had to change the number of wells by, " + g(w) + " " + g(cceil(a)) +
                " Maximwells too low or numberwells too low\n")
            fd.maxwells = cceil(a)
        fd.newscale = dv(fd.maxwells - 1, R.wellsscale)
        fd.oldscale = fd.newscale
        found = 0
        for i, d in enumerate(R.disruptions, 1):
            if d.start <= step - 1 < d.end:
                found = i
        if found:
            fd.disrupted = 1
            fd.undisrupted = 0
            fd.wellsatdisr = fd.wellstarget
            fd.disrindex = float(found)
        else:
            fd.disrupted = 0
            fd.undisrupted = 1
            fd.wellsatdisr = 1.0
            fd.disrindex = 0.0
        R.fields.append(fd)
        j += 1

    yearprod = 0.0
    noactive = True
    j = 1
    while j <= R.fieldsfound and j <= len(R.fields):
        fd = R.fields[j - 1]
        if fd.active != 0:
            fieldyear = step - fd.discyear - timedelay
            if fieldyear < 1:
                noactive = False
            else:
                yearprod += wellmodelproc(fd, R, fieldyear, timedelay, wf, wellgrowth)
                noactive = False
        j += 1

    R.resourceprod.append(yearprod)
    R.cumulative += yearprod

    f = dv(yearprod, URR)
    if R.discovery == 0:
        R.discovery = 1.0 if 1 < f else f
    R.fieldsbefore = R.fieldsfound
    if R.discovery != 0:
        s = csqrt(1 + dv(f, cpow(dv(R.discovery, N), 2)))
        last = R.fields[-1]
        if last.disrupted == 0 and not R.alldiscovered:
            gg = s + discgrowth
            y = cceil(gg * R.discovery)
            m = N if N < y else y
            if R.fieldsfound <= m:
                R.fieldsfound = m
                R.discovery = gg * R.discovery
        elif not R.alldiscovered:
            y = cceil(s * R.discovery)
            R.fieldsfound = N if N < y else y
            R.discovery = s * R.discovery

    R.producing = True
    if noactive and R.fieldsfound == N and yearprod == 0:
        R.producing = False
    if noactive and R.fieldsfound != N:
        R.fieldsfound = N
        R.alldiscovered = True
    if R.endyear != -1 and step >= R.endyear:
        R.producing = False
        cov('field-endyear')
        out("%d %s %d\n" % (step, g(R.endyear), len(R.resourceprod)))
        idx = step - R.resstart - timedelay
        for i in range(max(0, idx), len(R.resourceprod)):
            R.resourceprod[i] = 0.0
    return yearprod


# ---------------------------------------------------------------- mine profile
def cumm_mine(U, R, r, s, t):
    T = dv(U, R) + s
    if s + r <= T:
        if t < s:
            return 0.0
        if t < s + r:
            return dv(((t - s) * (t - s)) * R, 2 * r)
        if t < T:
            return (((t - s) - r) * R) + ((r * R) / 2)
        if t < T + r:
            z = t - T
            return (((1 - dv(z, 2 * r)) * z) * R) + (U - ((r * R) / 2))
        return U
    if s + r > T:
        h = csqrt(dv(U * r, R))
        if t < s:
            return 0.0
        if t < s + h:
            return dv(R, 2 * r) * ((t - s) * (t - s))
        if t < s + (2 * h):
            z = (t - s) - (2 * h)
            return U - (dv(R, 2 * r) * (z * z))
        return U
    return DNAN


def minelife(U, R, r, s):
    T = dv(U, R) + s
    if s + r <= T:
        return cceil((T + r) + 1)
    if s + r > T:
        h = csqrt(dv(U * r, R))
        return cceil(((2 * h) + s) + 1)
    return DNAN


def prodmine(U, R, r, s, t):
    return cumm_mine(U, R, r, s, t + 0.5) - cumm_mine(U, R, r, s, t - 0.5)


def upgradprod(U, V, R, r, s, t, A):
    if A != 0:
        a = (R * 0.5) * r
        b = (V - (a * 5)) * 0.5
        if b < 0:
            out("error remaining reserves too low " + g(b) + "\n")
        return prodmine((U - (2 * a)) - b, R, r, s, t) + prodmine((2 * a) + b, R, r, s + A, t)
    return prodmine(U, R + R, r, s, t)


# cmines fields
ST, PK, MU, LE, UU, UA, IU, ET, RM, UG = range(10)


def mineprod(m, rampup, y):
    if m[UG] == -1:
        return prodmine(m[MU], m[PK], rampup, m[ST], y)
    return upgradprod(m[MU], m[UU], m[PK], rampup, m[ST], y, m[UA])


def shuttingmines(mines, rampup, year, howmany):
    W = sorted(mines, key=lambda m: nankey(m[ST]))
    c = 0
    shut = []
    K = []
    for m in reversed(W):
        if m[ST] + rampup > year and m[ET] > year and howmany > c:
            c += 1
            shut.append(m)
        else:
            K.append(m)
    W = K
    if howmany > c and W:
        K = []
        W = sorted(W, key=lambda m: nankey(m[RM]))
        for m in W:
            if m[ET] > year and m[RM] > 0 and howmany > c:
                c += 1
                shut.append(m)
            else:
                K.append(m)
        W = K
    if howmany > len(mines):
        out("too many mines shutting down\n")
    if howmany > c:
        out("warning too few mines removed %d %s %d\n" % (c, g(howmany), len(mines)))
    if shut:
        m = shut.pop()
        W.append(m)
        keptreserves = m[RM] + mineprod(m, rampup, year)
    else:
        keptreserves = 0.0
    return howmany - c, shut, keptreserves, W


def howmanyminestoremove(mines, rampup, year, excess):
    W = sorted(mines, key=lambda m: nankey(m[ST]))
    n = 0
    S = 0.0
    complete = False
    K = []
    for m in reversed(W):
        if m[ST] + rampup > year and m[ET] > year:
            n += 1
            S = S + m[MU]
            if S > excess:
                complete = True
                break
        else:
            K.append(m)
    if not complete:
        W = K
        if W:
            W = sorted(W, key=lambda m: nankey(m[RM]))
            for m in W:
                if m[ET] > year and m[RM] > 0:
                    n += 1
                    S = S + m[MU]
                    if S > excess:
                        break
    if n == len(mines):
        n -= 1
    return float(n)


class MineRes:
    pass


def size_new_mine(M, D):
    M.minepeak = ((ctanh((D - M.peakmidyear) * M.peaksteepness) * (M.latepeak - M.earlypeak)) / 2) + \
        ((M.earlypeak + M.latepeak) / 2)
    if M.earlypeak != M.latepeak:
        lam = (dv(clog10(dv(M.minepeak, M.latepeak)), clog10(dv(M.earlypeak, M.latepeak))) *
               (M.earlylife - M.latelife)) + M.latelife
    else:
        lam = (M.earlylife + M.latelife) / 2
    if lam > 2 * M.rampup:
        M.minesize = (lam - M.rampup) * M.minepeak
    else:
        M.minesize = dv(M.minepeak * lam, 2 * M.rampup)


def posfinite(x):
    return x == x and x > 0 and x != INF


def first_n(minesize, minesURR, URR, limit=None):
    """First n = 1, 2, ... with minesize*n + minesURR > URR (minesize > 0)."""
    def cond(n):
        return minesize * n + minesURR > URR
    est = dv(URR - minesURR, minesize)
    if est == est and est < 1e15:
        n = max(1, int(est) - 2)
    else:
        n = 1
    while n > 1 and cond(n - 1):
        n -= 1
    while not cond(n):
        n += 1
        if limit is not None and n > limit:
            return None
    if limit is not None and n > limit:
        return None
    return n


def painfulmodelproc(M, timedelay, baseyear, mineyear, upgraderate, upgradesignal, reservegrowth):
    rampup = M.rampup
    capacity = M.capacity
    W = M.resourceproj
    D = (baseyear + mineyear) - 1
    F = ((timedelay + baseyear) + mineyear) - 1
    c_def = 0
    a_def = 0.0
    q = cceil((M.minesopened - len(M.minesidle)) * (upgraderate * upgradesignal))

    def extendW(L):
        if L > M.lastprojyear:
            cnt = len(irange_to(M.lastprojyear + 1, L))
            W.extend([0.0] * cnt)
            M.lastprojyear = ctrunc(L)

    def trial(idx, vals):
        pt = M.peaktrial
        for v in vals:
            if v > pt:
                pt = v
        M.peaktrial = pt
        return capacity >= M.peaktrial

    # 1 upgrades
    if q > 0 and M.minesonline:
        C = []
        K = []
        for m in reversed(M.minesonline):
            if m[ET] > mineyear and m[UG] == -1 and \
                    m[RM] > (((rampup * 5) * m[PK]) / 2) + ((m[PK] + m[PK]) * M.upgradeyears):
                C.append(m)
            else:
                K.append(m)
        if C:
            cov('upgrade-cands')
            Cs = sorted(C, key=lambda m: nankey(m[RM]))
            u = 0
            for m in reversed(Cs):
                if u < q:
                    u += 1
                    age = (mineyear - m[ST]) + 1
                    ys = frange_to(mineyear, m[ET])

                    def vfun(y, m=m, age=age):
                        return upgradprod(m[MU], m[RM], m[PK], rampup, m[ST], y, age) + \
                            (pget(W, y - 1) - prodmine(m[MU], m[PK], rampup, m[ST], y))
                    if capacity != -1:
                        vals = [vfun(y) for y in ys]
                        ok = trial(None, vals)
                        if ok:
                            M.peakcommitted = M.peaktrial
                            for y in ys:
                                pset(W, y - 1, vfun(y))
                    else:
                        ok = True
                        for y in ys:
                            pset(W, y - 1, vfun(y))
                    if ok:
                        cov('upgrade-done')
                        nm = list(m)
                        nm[UU] = m[RM]
                        nm[UA] = age
                        nm[UG] = ctrunc(age)
                        K.append(nm)
                    else:
                        K.append(m)
                else:
                    K.append(m)
        M.minesonline = K

    # 2 booking
    if M.minesonline:
        newl = []
        for m in M.minesonline:
            if m[ET] + 1 > mineyear and m[RM] > 0:
                nm = list(m)
                nm[RM] = m[RM] - mineprod(m, rampup, mineyear)
                newl.append(nm)
        M.minesonline = newl

    # 3 opening
    if M.minestarget > M.minesnow:
        T = M.minestarget
        N = M.minesnow
        if M.minesidle:
            cov('reopen-mines')
            idle = M.minesidle
            n_idle = len(idle)
            k = (T - N) if n_idle > T - N else n_idle
            S = idle[0:max(0, ctrunc(n_idle - k))]
            Rpos = []
            j = 1
            ktr = ctrunc(k)
            while j <= ktr:
                r = list(idle[n_idle - j])
                if r[RM] < 0:
                    out("warning remaining reserves are negative, panic if the following is smaller than -1 " +
                        g(r[RM]) + "\n")
                    r[RM] = 0.0
                pk = r[PK] + r[PK] if r[UG] != -1 else r[PK]
                L = minelife(r[RM], pk, rampup, F)
                extendW(L)
                ys = frange_to(F, float(ctrunc(L)) if L == L else L)
                idxs = [y - timedelay - baseyear for y in ys]

                def pfun(i, r=r):
                    if r[UG] == -1:
                        return prodmine(r[MU], r[PK], rampup, r[ST], ((i - mineyear) + 1) + r[ST])
                    return upgradprod(r[MU], r[MU], r[PK], rampup, mineyear, i + 1, 0)
                if capacity != -1:
                    vals = [pget(W, i) + pfun(i) for i in idxs]
                    ok = trial(None, vals)
                    if ok:
                        M.peakcommitted = M.peaktrial
                        for i in idxs:
                            pset(W, i, pget(W, i) + pfun(i))
                else:
                    ok = True
                    for i in idxs:
                        pset(W, i, pget(W, i) + pfun(i))
                if ok:
                    if r[UG] == -1:
                        first = prodmine(r[MU], r[PK], rampup, r[ST], r[ST])
                    else:
                        first = upgradprod(r[MU], r[MU], r[PK], rampup, mineyear, mineyear, 0)
                    nm = [mineyear, r[PK], r[MU], L, (r[MU] if r[UG] != -1 else 0.0), 0.0, r[IU],
                          ((L - baseyear) - timedelay) + 1, r[RM] - first, r[UG]]
                    M.minesonline.append(nm)
                else:
                    M.peaktrial = M.peakcommitted
                    cov('reopen-mine-reject')
                    c_def += 1
                    a_def = a_def + r[MU]
                    Rpos.append(n_idle - j)
                j += 1
            for pos in reversed(Rpos):
                S.append(idle[pos])
            if n_idle + N > T:
                N = T
            else:
                N = N + n_idle
            M.minesidle = S
        if T > N:
            ms = M.minesize
            mp = M.minepeak
            L = minelife(ms, mp, rampup, F)
            extendW(L)
            ys = frange_to(F, float(ctrunc(L)) if L == L else L)
            idxs = [y - timedelay - baseyear for y in ys]
            prof = [prodmine(ms, mp, rampup, mineyear, i + 1) for i in idxs]
            first = prodmine(ms, mp, rampup, mineyear, mineyear)
            rec = [mineyear, mp, ms, L, 0.0, 0.0, ms, ((L - baseyear) - timedelay) + 1, ms - first, -1]
            if capacity != -1:
                for _ in range(ctrunc(N + 1), ctrunc(T) + 1):
                    vals = [pget(W, i) + p for i, p in zip(idxs, prof)]
                    ok = trial(None, vals)
                    if ok:
                        M.peakcommitted = M.peaktrial
                        for i, p in zip(idxs, prof):
                            pset(W, i, pget(W, i) + p)
                        M.minesonline.append(list(rec))
                    else:
                        M.peaktrial = M.peakcommitted
                        cov('newmine-reject')
                        nr = list(rec)
                        nr[RM] = ms
                        M.minesidle.append(nr)
                        c_def += 1
                        a_def = a_def + ms
                    M.minesopened += 1
            else:
                mult = T - N
                for i, p in zip(idxs, prof):
                    pset(W, i, pget(W, i) + (p * mult))
                cnt = ctrunc(T - N)
                for _ in range(cnt):
                    M.minesonline.append(list(rec))
                M.minesopened += cnt
    elif M.minesnow > M.minestarget:
        # 4 shutting
        cov('mine-shut')
        M.shutbefore = M.shuttotal
        M.shuttotal = M.shuttotal + (M.minesnow - M.minestarget)
        unshut, shut, keptreserves, kept = shuttingmines(M.minesonline, rampup, mineyear,
                                                         M.minesnow - M.minestarget)
        M.minestarget = M.minestarget + unshut
        M.shuttotal = M.shuttotal - unshut
        M.minesonline = kept
        M.reservesbefore = M.minesURR - keptreserves
        M.reserves = M.minesURR - keptreserves
        for m in shut:
            h = mineprod(m, rampup, mineyear) + m[RM]
            M.minesURR = M.minesURR - h
            M.reserves = M.reserves - h
            M.reservesbefore = M.reservesbefore - h
            nm = list(m)
            nm[MU] = h
            nm[RM] = h
            M.minesidle.append(nm)
        M.shutcount = M.shutcount + len(shut)
        for m in shut:
            for y in frange_to(mineyear, m[ET]):
                pset(W, y - 1, pget(W, y - 1) - mineprod(m, rampup, y))

    # 5 bookkeeping
    M.minesnow = M.minestarget
    M.disruptedbefore = (M.disrupted != 0)
    dl = M.disruptions
    if M.disrupted != 0:
        d = disr_at(dl, M.disrindex)
        if d is not None and d.end == D - 1:
            M.disrupted = 0
    for i, d in enumerate(dl, 1):
        if d.start == D:
            M.disrupted = 1
            M.undisrupted = False
            M.reservesatdisr = M.reserves
            M.minesatdisr = M.minestarget
            M.disrindex = float(i)
            M.onlineatdisr = float(len(M.minesonline))
    z = False
    if M.disrupted != 0:
        d = disr_at(dl, M.disrindex)
        if d is not None and d.end == D - 1:
            z = True
    if mineyear == 1:
        M.cumprod = 0.0
    else:
        M.cumprod = M.cumprod + pget(W, mineyear - 2)
    if c_def > 0:
        M.minestarget = M.minestarget - c_def
        M.minesnow = M.minesnow - c_def
        z = True
    if z:
        M.reserves = M.reserves - a_def
        M.reservesbefore = M.reserves
        M.minesURR = M.minesURR - a_def
    if M.discratechanged:
        cov('discratechanged')
        M.cumprod = dv(M.cumprod * M.discrateold, M.discrate)
        M.cumprodbefore = M.cumprod - pget(W, mineyear - 2)
    gprod = M.cumprod - M.cumprodbefore
    M.cumprodbefore = M.cumprod

    # 6 reserves (Part of the reserve bookkeeping)
    r = 0
    URR = M.resourceURR
    mode = None
    target = None
    f = None
    if M.disrupted != 0:
        d = disr_at(dl, M.disrindex)
        if d is not None:
            f = dv((D - d.start) * (d.factor - d.level), d.end - d.start) + d.level
            target = f * M.reservesatdisr
            mode = 'disr'
            cov('mine-disrupted')
    elif not M.alldiscovered:
        e = cexp((-M.discrate) * dv(gprod, URR))
        target = ((dv(M.discasymptote - (e * M.discasymptote), M.reserves) + e) + reservegrowth) * M.reserves
        mode = 'normal'
    if mode is not None:
        if M.reservesbefore > target or target > M.minesURR:
            if M.reservesbefore > target:
                if mode == 'normal':
                    Ml = []
                    for m in M.minesonline:
                        if m[ET] + 1 > mineyear + 1 and m[RM] > 0:
                            nm = list(m)
                            nm[RM] = m[RM] - mineprod(m, rampup, mineyear + 1)
                            Ml.append(nm)
                    if Ml:
                        cov('shrink-normal')
                        M.minestarget = M.minestarget - howmanyminestoremove(
                            Ml, rampup, mineyear + 1, M.reservesbefore - target)
                else:
                    cov('shrink-disr')
                    M.minestarget = cceil(f * M.onlineatdisr) + (M.minesatdisr - M.onlineatdisr)
            if target > M.minesURR and M.minesURR != URR:
                if target > URR:
                    target = URR
                for m in reversed(M.minesidle):
                    M.minesURR = M.minesURR + m[MU]
                    M.minestarget = M.minestarget + 1
                    r += 1
                    if M.minesURR >= target:
                        break
                if M.minesURR >= target:
                    cov('grow-idle')
                    M.reserves = target
                    M.reservesbefore = M.reserves
                if target > M.minesURR and M.minesURR != URR:
                    size_new_mine(M, D)
                    if M.minesize > URR - M.minesURR:
                        M.minesize = URR - M.minesURR
                    if posfinite(M.minesize):
                        tp = cceil(dv(target - M.minesURR, M.minesize)) + M.minestarget
                        if ((tp - M.minestarget) * M.minesize) + M.minesURR > URR:
                            cov('overshoot')
                            lim = tp - ctrunc(M.minestarget)
                            n = first_n(M.minesize, M.minesURR, URR, limit=lim)
                            if n is not None:
                                M.minestarget = M.minestarget + n
                                M.minesize = dv(URR - M.minesURR, n)
                        else:
                            M.minestarget = tp
                        M.reserves = target
                        M.reservesbefore = M.reserves
                        M.minesURR = M.minesURR + (((M.minestarget - M.minesnow) - r) * M.minesize)
            if M.minesURR == URR:
                M.reservesbefore = M.reserves
        else:
            M.reserves = target
            M.reservesbefore = M.reserves

    # exhaustion
    if pget(W, mineyear) < 1e-7 and M.minesnow >= M.minestarget:
        if URR - M.minesURR < 1e-7:
            cov('mine-exhausted')
            M.active = False
        else:
            M.reserves = URR
            M.reservesbefore = URR
            M.alldiscovered = True
            cov('mine-alldisc')
            M.minestarget = M.minesnow
            for m in reversed(M.minesidle):
                M.minesURR = M.minesURR + m[MU]
                M.minestarget = M.minestarget + 1
                r += 1
            size_new_mine(M, D)
            if not posfinite(M.minesize):
                M.active = False
            else:
                n = first_n(M.minesize, M.minesURR, URR)
                M.minestarget = M.minestarget + n
                M.minesize = dv(URR - M.minesURR, n)
                M.minesURR = URR

    # end year
    if M.endyear != -1:
        Fy = ((timedelay + baseyear) + mineyear) - 1
        if Fy >= M.endyear:
            cov('mine-endyear')
            M.active = False
            st = ctrunc(mineyear)
            for i in range(max(0, st), len(W)):
                W[i] = 0.0
            if timedelay + baseyear >= M.endyear:
                for i in range(len(W)):
                    W[i] = 0.0
    return pget(W, ctrunc(mineyear) - 1)


# ---------------------------------------------------------------- simulation driver
def check_disruptions(num, dl):
    for d in dl:
        if d.start >= d.end:
            out("your disruptions make no sense\n")
    for j in range(len(dl) - 1):
        if dl[j].end > dl[j + 1].start:
            out("the disruptions overlap incorrectly %d %s %s\n" % (num, g(dl[j].end), g(dl[j + 1].start)))


def demandcurve(T, P):
    return P['demandlower'] + dv(P['demandupper'] - P['demandlower'],
                                 cpow(1 + P['demandq'] * cexp(((-P['demandrate']) * P['demandnu']) *
                                                              (T - P['demandmidyear'])),
                                      dv(1, P['demandnu'])))


def completemodel(fields, mines, P):
    timedelay = P['timedelay']
    shutoffpercent = P['shutoffpercent']
    results = []
    firstyear = None
    for rec in fields:
        if firstyear is None or rec['startyear'] < firstyear:
            firstyear = rec['startyear']
    for rec in mines:
        if firstyear is None or rec['startyear'] < firstyear:
            firstyear = rec['startyear']
    FR = []
    for num, rec in enumerate(fields, 1):
        R = FieldRes()
        R.rec = rec
        R.resstart = ctrunc(rec['startyear']) + timedelay
        for nm in ('declinefraction', 'peakfraction', 'rampup', 'capacity', 'totalwells', 'resourceURR',
                   'URRexponent', 'numberfields', 'sizeshape', 'wellsscale', 'maxwellURR', 'endyear'):
            setattr(R, nm, rec[nm])
        R.producing = True
        R.rescale = False
        R.alldiscovered = False
        R.fieldsbefore = 0.0
        R.cumulative = 0.0
        R.discovery = 0.0
        R.fieldsfound = 1.0
        R.resourceprod = []
        R.resourceproj = []
        R.fields = []
        R.disruptions = rec['disruptions']
        R.haschange = bool(rec['changes'])
        R.yearprod = 0.0
        R.wf = WellFuncs(R.declinefraction, R.peakfraction, shutoffpercent, R.rampup)
        check_disruptions(num, R.disruptions)
        FR.append(R)
    MR = []
    for num, rec in enumerate(mines, 1):
        M = MineRes()
        M.rec = rec
        M.minestart = rec['startyear'] + timedelay
        M.discrate = rec['discrate']
        M.discrateold = rec['discrate']
        for nm in ('rampup', 'resourceURR', 'capacity', 'upgradeyears', 'earlypeak', 'latepeak',
                   'peakmidyear', 'peaksteepness', 'earlylife', 'latelife', 'endyear'):
            setattr(M, nm, rec[nm])
        M.resourceproj = [0.0]
        M.lastprojyear = ctrunc(cceil(M.minestart + timedelay))
        M.minestarget = 1.0
        for nm in ('peakcommitted', 'peaktrial', 'minesnow', 'cumprod', 'disrindex', 'reservesatdisr',
                   'minesatdisr', 'shuttotal', 'shutbefore', 'shutcount', 'cumprodbefore', 'onlineatdisr'):
            setattr(M, nm, 0.0)
        M.disrupted = 0
        M.minesopened = 0
        M.undisrupted = True
        M.active = True
        M.disruptedbefore = False
        M.discratechanged = False
        M.alldiscovered = False
        M.minesonline = []
        M.minesidle = []
        M.disruptions = rec['disruptions']
        M.haschange = bool(rec['changes'])
        M.yearprod = 0.0
        check_disruptions(num, M.disruptions)
        M.minepeak = ((M.earlypeak + M.latepeak) / 2) + \
            (((M.latepeak - M.earlypeak) / 2) * ctanh((M.minestart - M.peakmidyear) * M.peaksteepness))
        if M.earlypeak != M.latepeak:
            L = (dv(clog10(dv(M.minepeak, M.latepeak)), clog10(dv(M.earlypeak, M.latepeak))) *
                 (M.earlylife - M.latelife)) + M.latelife
        else:
            L = (M.earlylife + M.latelife) / 2
        if L > 2 * M.rampup:
            M.minesize = (L - M.rampup) * M.minepeak
        else:
            M.minesize = dv(M.minepeak * L, 2 * M.rampup)
        if M.minesize > M.resourceURR:
            M.minesize = M.resourceURR
        M.reserves = M.minesize
        M.minesURR = M.minesize
        M.reservesbefore = M.minesize
        e = cexp(-M.discrate)
        M.discasymptote = dv((e * M.minesize) - M.resourceURR, e - 1)
        MR.append(M)

    initdemand = P['initdemand']
    kDD = P['kDD']
    maxdemand = P['maxdemand']
    k1 = P['k1']
    k2 = P['k2']
    k3 = P['k3']
    k4 = P['k4']
    k5 = P['k5']
    whendisc = P['whendisc']
    shortfallfloor = P['shortfallfloor']
    warmupyears = P['warmupyears']
    recyclelag = P['recyclelag']
    if recyclelag < 0:
        recyclelag = 0.0
    recyclelow = P['recyclelow']
    recyclehigh = P['recyclehigh']
    recyclerate = P['recyclerate']
    recyclemidyear = P['recyclemidyear']

    demandlevel = oillevel = gaslevel = coallevel = initdemand
    shortfall = 0.0
    demandseries = []
    recycleseries = []
    demandbase = demandcurve(firstyear, P)
    demandseries.append((f32(firstyear), f32(demandlevel * demandbase)))
    supplyhistory = []
    ekdd = None

    def updlevel(L, s):
        C = (cexp(kDD) - (k1 * s)) * L
        if C > maxdemand:
            if L > maxdemand:
                return L - ((L * k1) * s)
            return maxdemand - ((L * k1) * s)
        return C if C > 0 else 0.0

    yearcount = 1
    keepgoing = True
    while keepgoing:
        simyear = (firstyear + yearcount) - 1
        keepgoing = False
        T = firstyear + yearcount
        demandbase = demandcurve(T, P)
        demandlevel = updlevel(demandlevel, shortfall)
        oillevel = updlevel(oillevel, 0.0)
        gaslevel = updlevel(gaslevel, 0.0)
        coallevel = updlevel(coallevel, 0.0)
        demandseries.append((f32(T), f32(demandlevel * demandbase)))
        totalsupply = 0.0
        s = shortfall
        if s > 0:
            deadband = (s - whendisc) if (s - whendisc) > 0 else 0.0
        else:
            deadband = (s + whendisc) if (s + whendisc) < 0 else 0.0
        excess = (s - shortfallfloor) if (s - shortfallfloor) > 0 else 0.0
        step = ctrunc(firstyear + yearcount)
        for R in FR:
            R.rescale = False
            if R.haschange and R.rec['changes'][0][0] == simyear:
                ch = R.rec['changes'][0]
                R.wellsscale = ch[1]
                R.capacity = ch[2]
                R.rescale = True
            S = R.resstart + timedelay
            if S > simyear:
                keepgoing = True
            if simyear >= S and R.producing:
                keepgoing = True
                wellgrowth = (k2 * shortfall) * 1.0
                discgrowth = (k4 * deadband) * 1.0
                R.yearprod = fieldsmodel(R, step, timedelay, R.wf, wellgrowth, discgrowth)
            elif simyear < S:
                R.yearprod = 0.0
            else:
                k = (simyear + 1) - S
                if len(R.resourceprod) >= k:
                    R.yearprod = R.resourceprod[ctrunc(k - 1)]
                else:
                    R.yearprod = 0.0
            totalsupply += R.yearprod
        for M in MR:
            M.discratechanged = False
            if M.haschange and M.rec['changes'][0][0] == simyear:
                ch = M.rec['changes'][0]
                M.discrateold = M.discrate
                M.discrate = ch[1]
                M.capacity = ch[2]
                M.discratechanged = True
            S = M.minestart + timedelay
            if S > simyear:
                keepgoing = True
            if simyear >= S and M.active:
                keepgoing = True
                baseyear = ctrunc(M.minestart)
                mineyear = (((firstyear + yearcount) - M.minestart) - timedelay)
                upgradesignal = 1.0 * excess
                reservegrowth = (k3 * shortfall) * 1.0
                M.yearprod = painfulmodelproc(M, timedelay, baseyear, mineyear, k5, upgradesignal,
                                              reservegrowth)
            elif simyear < S:
                M.yearprod = 0.0
            else:
                k = (simyear + 1) - S
                if len(M.resourceproj) >= k:
                    M.yearprod = M.resourceproj[ctrunc(k - 1)]
                else:
                    M.yearprod = 0.0
            totalsupply += M.yearprod
        n = len(supplyhistory)
        if n >= recyclelag and recyclelag != 0:
            # only finished steps are read: a lag between 0 and 1 reads the last one
            base = supplyhistory[min(ctrunc(n - recyclelag), n - 1)]
            share = ((recyclehigh + recyclelow) / 2) + \
                (((recyclehigh - recyclelow) / 2) * ctanh((simyear - recyclemidyear) * recyclerate))
            recycled = f32(share * base)
            totalsupply += recycled
            recycleseries.append((f32(simyear), recycled))
        elif n < recyclelag:
            recycleseries.append((f32(simyear), 0.0))
        supplyhistory.append(totalsupply)
        if totalsupply > 0:
            shortfall = dv((demandlevel * demandbase) - totalsupply, totalsupply)
            if warmupyears >= yearcount:
                shortfall = 0.0
        out(g(simyear) + "\n")
        yearcount += 1

    for R in FR:
        pts = []
        base = R.resstart + timedelay
        for k, v in enumerate(R.resourceprod):
            pts.append((f32(float(base + k)), f32(v)))
        results.append((R.rec['key'], pts))
    for M in MR:
        pts = []
        start = ctrunc(M.minestart + timedelay)
        for Y in range(start, M.lastprojyear + 1):
            pts.append((f32(float(Y)), f32(pget(M.resourceproj, ctrunc((Y - M.minestart) - timedelay)))))
        results.append((M.rec['key'], pts))
    results.append(('+'.join(['demandall'] * 6), demandseries))
    if recyclelag != 0:
        results.append(('+'.join(['recycle'] * 6), recycleseries))
    return results


# ---------------------------------------------------------------- writers
class Ctx:
    pass


def open_out(ctx, folder, path):
    if folder is not None and folder not in ctx.made:
        try:
            os.makedirs(folder.encode('latin-1'), exist_ok=True)
        except OSError:
            pass
        ctx.made.add(folder)
    try:
        return open(path.encode('latin-1'), 'wb')
    except OSError:
        return None


def wr(fh, s):
    if fh is not None:
        fh.write(s.encode('latin-1'))


def header(Y0, Y1):
    return "Continent,Country,Region,Mineral,Type,Number,URR,Peak Year,Peak Rate" + \
        ''.join(',%d' % y for y in range(Y0, Y1 + 1)) + "\n"


def peakrule(vec, minfirstyear):
    pr = -1.0
    py = -1.0
    for j, v in enumerate(vec):
        if pr == -1 or v > pr:
            pr = v
            py = f32(j + minfirstyear)
    return py, pr


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("depletion: usage: depletion RUNFOLDER\n")
        return 2
    R = os.fsencode(argv[1]).decode('latin-1')
    out(R + "\n")
    try:
        params = read_interaction(R + "/Inputs/Interaction.csv")
    except Fatal as e:
        flush_out()
        sys.stderr.write("depletion: %s\n" % e)
        return 2
    names = ['shutoffpercent', 'timedelay', 'initdemand', 'kDD', 'maxdemand', 'k1', 'k2', 'k3', 'k4',
             'whendisc', 'k5', 'shortfallfloor', 'warmupyears', 'demandupper', 'demandlower', 'demandrate',
             'demandmidyear', 'demandq', 'demandnu', 'recyclelag', 'recyclelow', 'recyclehigh', 'recyclerate',
             'recyclemidyear']
    P = dict(zip(names, params))
    mines = read_table(R + "/Inputs/Mine.csv", False)
    fields = read_table(R + "/Inputs/Field.csv", True)
    if not mines and not fields:
        flush_out()
        sys.stderr.write("depletion: no resources\n")
        return 2
    # a table that cannot be opened is noted (the run goes on without it)
    for name, kind in (("Mine.csv", "mine"), ("Field.csv", "field")):
        try:
            open((R + "/Inputs/" + name).encode('latin-1'), 'rb').close()
        except OSError:
            out("note: %s/Inputs/%s is missing; the run has no %s resources\n" % (R, name, kind))
    results = completemodel(fields, mines, P)

    ctx = Ctx()
    ctx.made = set()
    status = 0
    outdir = R + "/Outputs/"
    rawdir = outdir + "Raw_Outputs/"
    # raw files
    sfy = []
    sly = []
    surr = []
    spy = []
    spr = []
    minfirst = -1.0
    maxlast = -1.0
    for key, pts in results:
        path = rawdir + encname(key) + ".csv"
        fh = open_out(ctx, rawdir, path)
        if fh is None:
            out("doh\n" + path + "\n")
            status = 1
        if pts:
            fy = pts[0][0]
            ly = pts[-1][0]
            sfy.append(fy)
            sly.append(ly)
            if minfirst == -1 or minfirst > fy:
                minfirst = fy
            if maxlast == -1 or maxlast < ly:
                maxlast = ly
        else:
            sfy.append(None)
            sly.append(None)
        u = 0.0
        pr = 0.0
        py = 0.0
        buf = []
        for (yy, rr) in pts:
            buf.append(g(yy) + "," + g(rr) + "\n")
            u = f32(u + rr)
            if rr > pr:
                pr = rr
                py = yy
        surr.append(u)
        spy.append(py)
        spr.append(pr)
        if fh is not None:
            wr(fh, ''.join(buf))
            fh.close()
    Y0 = ctrunc(minfirst)
    Y1 = ctrunc(maxlast)
    Y = Y1 - Y0 + 1
    if Y < 0:
        Y = 0
    HDR = header(Y0, Y1)

    def series_row(i):
        key, pts = results[i]
        parts = key.split('+')
        if len(parts) == 6:
            s = ''.join(p + ',' for p in parts)
        else:
            s = "odd,the,title,is,wrong," + key + ","
        s += g(surr[i]) + "," + g(spy[i]) + "," + g(spr[i]) + ","
        e = 0
        if pts:
            k = 0
            while f32(sfy[i] - minfirst) > k:
                s += ","
                k += 1
            e = k
            s += ''.join(g(rr) + "," for (yy, rr) in pts)
        return s + "\n", e

    # summary
    continentnames = set()
    countrynames = set()
    mineralnames = set()
    mineraltypenames = set()
    path = outdir + "Raw_Summary.csv"
    fh = open_out(ctx, outdir, path)
    if fh is None:
        out("doh\n" + path + "\n")
        status = 1
    else:
        buf = [HDR]
        for i, (key, pts) in enumerate(results):
            parts = key.split('+')
            if len(parts) == 6:
                countrynames.add(parts[1])
                continentnames.add(parts[0])
                mineralnames.add(parts[3])
                mineraltypenames.add(parts[3] + "+" + parts[4])
            else:
                out("odd the title is wrong: " + key + "\n")
            buf.append(series_row(i)[0])
        wr(fh, ''.join(buf))
        fh.close()

    SPECIAL = ("demandall", "recycle")
    # countries and continents
    contdir = outdir + "Continents/"
    countdir = outdir + "Countries/"
    continentlist = sorted(continentnames)
    cfiles = []
    cbuf = []
    csums = []
    curr = []
    for c in continentlist:
        p = contdir + encname(c) + ".csv"
        fhc = open_out(ctx, contdir, p)
        if fhc is None:
            out("doh\n" + p + "\n")
            status = 1
        cfiles.append(fhc)
        cbuf.append([HDR])
        csums.append([0.0] * Y)
        curr.append(0.0)
    pC = outdir + "Countries.csv"
    pK = outdir + "Continents.csv"
    fC = open_out(ctx, outdir, pC)
    fK = open_out(ctx, outdir, pK)
    demandlabel = ''
    recyclelabel = ''
    demandvalues = []
    recyclevalues = []
    dpy = dpr = rpy = rpr = -1.0
    worldURR = 0.0
    worldsums = [0.0] * Y
    if fC is None:
        out("doh\n" + pC + "\n")
        status = 1
    if fK is None:
        out("doh\n" + pK + "\n")
        status = 1
    if fC is not None:
        bC = [HDR]
        bK = [HDR]
        for country in sorted(countrynames):
            p = countdir + encname(country) + ".csv"
            fct = open_out(ctx, countdir, p)
            if fct is None:
                out("doh\n" + p + "\n")
                status = 1
                continue
            bc = [HDR]
            cURR = 0.0
            csum = [0.0] * Y
            ccont = "minusone"
            for i, (key, pts) in enumerate(results):
                parts = key.split('+')
                if len(parts) != 6:
                    out("odd the title is wrong: " + key + "\n")
                    bc.append("odd,the,title,is,wrong," + key + ",")
                elif parts[1] == country:
                    if ccont == "minusone":
                        ccont = parts[0]
                    elif ccont != parts[0]:
                        bc.append("ISSUES EXISTS THIS IS THE WRONG CONTINENT: ")
                        ccont = "ISSUES"
                    row, e = series_row(i)
                    bc.append(row)
                    cURR = cURR + surr[i]
                    for j, (yy, rr) in enumerate(pts):
                        if 0 <= j + e < Y:
                            csum[j + e] = f32(csum[j + e] + rr)
            try:
                ci = continentlist.index(ccont)
            except ValueError:
                ci = None
            ordinary = country not in SPECIAL
            for n in range(6):
                bc.append(country + ",")
                if ci is not None:
                    cbuf[ci].append((continentlist[ci] if n == 0 else country) + ",")
                if ordinary:
                    bC.append(country + ",")
                elif country == "demandall":
                    demandlabel += "Demand,"
                else:
                    recyclelabel += "Recycle,"
            bc.append(g(cURR) + ",")
            if ci is not None:
                cbuf[ci].append(g(cURR) + ",")
                curr[ci] = f32(curr[ci] + cURR)
            if ordinary:
                bC.append(g(cURR) + ",")
                worldURR = worldURR + cURR
            elif country == "demandall":
                demandlabel += "Demand,"
            else:
                recyclelabel += "Recycle,"
            py, pr = peakrule(csum, minfirst)
            cell = g(py) + "," + g(pr) + ","
            bc.append(cell)
            if ci is not None:
                cbuf[ci].append(cell)
            if ordinary:
                bC.append(cell)
            elif country == "demandall":
                dpy = f32(py)
                dpr = f32(pr)
            else:
                rpy = f32(py)
                rpr = f32(pr)
            for j in range(Y):
                sv = csum[j]
                cs = g(sv) + ","
                bc.append(cs)
                if ci is not None:
                    cbuf[ci].append(cs)
                    csums[ci][j] = f32(csums[ci][j] + sv)
                if ordinary:
                    bC.append(cs)
                    worldsums[j] = f32(worldsums[j] + sv)
                elif country == "demandall":
                    demandvalues.append(sv)
                else:
                    recyclevalues.append(sv)
            bc.append("\n")
            if ci is not None:
                cbuf[ci].append("\n")
            if ordinary:
                bC.append("\n")
            wr(fct, ''.join(bc))
            fct.close()
        for ci, c in enumerate(continentlist):
            py, pr = peakrule(csums[ci], minfirst)
            row = ''.join(c + "," for _ in range(6)) + g(curr[ci]) + "," + g(py) + "," + g(pr) + "," + \
                ''.join(g(v) + "," for v in csums[ci]) + "\n"
            cbuf[ci].append(row)
            if c not in SPECIAL:
                bK.append(row)
        wpy, wpr = peakrule(worldsums, minfirst)
        closing = "Production," * 6 + g(worldURR) + "," + g(wpy) + "," + g(wpr) + "," + \
            ''.join(g(v) + "," for v in worldsums) + "\n"
        if recyclelabel:
            closing += recyclelabel + g(rpy) + "," + g(rpr) + "," + ''.join(g(v) + "," for v in recyclevalues) + "\n"
        if demandlabel:
            closing += demandlabel + g(dpy) + "," + g(dpr) + "," + ''.join(g(v) + "," for v in demandvalues) + "\n"
        bC.append(closing)
        bK.append(closing)
        wr(fC, ''.join(bC))
        wr(fK, ''.join(bK))
    if fC is not None:
        fC.close()
    if fK is not None:
        fK.close()
    for ci, fhc in enumerate(cfiles):
        if fhc is not None:
            wr(fhc, ''.join(cbuf[ci]))
            fhc.close()

    # minerals
    mindir = outdir + "Minerals/"
    minerallist = sorted(mineralnames)
    mfiles = []
    mbuf = []
    msums = []
    murr = []
    for mn in minerallist:
        p = mindir + encname(mn) + ".csv"
        fhm = open_out(ctx, mindir, p)
        if fhm is None:
            out("doh\n" + p + "\n")
            status = 1
        mfiles.append(fhm)
        mbuf.append([HDR])
        msums.append([0.0] * Y)
        murr.append(0.0)
    pM = outdir + "Minerals.csv"
    fM = open_out(ctx, outdir, pM)
    if fM is None:
        out("doh\n" + pM + "\n")
        status = 1
    bM = [HDR]
    demandlabel = ''
    recyclelabel = ''
    demandvalues = []
    recyclevalues = []
    dpy = dpr = rpy = rpr = -1.0
    worldURR = 0.0
    worldsums = [0.0] * Y
    for entry in sorted(mineraltypenames):
        ep = entry.split('+')
        mname = ep[0]
        tname = ep[1] if len(ep) > 1 else ''
        tURR = 0.0
        tsum = [0.0] * Y
        for i, (key, pts) in enumerate(results):
            parts = key.split('+')
            if len(parts) == 6 and parts[3] == mname and parts[4] == tname:
                if not pts:
                    continue
                e = ctrunc(sfy[i]) - ctrunc(minfirst)
                for j, (yy, rr) in enumerate(pts):
                    if 0 <= j + e < Y:
                        tsum[j + e] = f32(tsum[j + e] + rr)
                    tURR = tURR + rr
        try:
            mi = minerallist.index(mname)
        except ValueError:
            mi = None
        ordinary = mname not in SPECIAL
        for n in range(6):
            if mi is not None:
                mbuf[mi].append(tname + ",")
            if mname == "demandall":
                demandlabel += "Demand,"
            elif mname == "recycle":
                recyclelabel += "Recycle,"
        if mi is not None:
            mbuf[mi].append(g(tURR) + ",")
            murr[mi] = f32(murr[mi] + tURR)
        if ordinary:
            worldURR = worldURR + tURR
        elif mname == "demandall":
            demandlabel += "Demand,"
        else:
            recyclelabel += "Recycle,"
        py, pr = peakrule(tsum, minfirst)
        if mi is not None:
            mbuf[mi].append(g(py) + "," + g(pr) + ",")
        if mname == "demandall":
            dpy = f32(py)
            dpr = f32(pr)
        elif mname == "recycle":
            rpy = f32(py)
            rpr = f32(pr)
        for j in range(Y):
            sv = tsum[j]
            if mi is not None:
                mbuf[mi].append(g(sv) + ",")
                msums[mi][j] = f32(msums[mi][j] + sv)
            if ordinary:
                worldsums[j] = f32(worldsums[j] + sv)
            elif mname == "demandall":
                demandvalues.append(sv)
            else:
                recyclevalues.append(sv)
        if mi is not None:
            mbuf[mi].append("\n")
    for mi, mn in enumerate(minerallist):
        py, pr = peakrule(msums[mi], minfirst)
        row = ''.join(mn + "," for _ in range(6)) + g(murr[mi]) + "," + g(py) + "," + g(pr) + "," + \
            ''.join(g(v) + "," for v in msums[mi]) + "\n"
        mbuf[mi].append(row)
        if mn not in SPECIAL:
            bM.append(row)
    wpy, wpr = peakrule(worldsums, minfirst)
    bM.append("Production," * 6 + g(worldURR) + "," + g(wpy) + "," + g(wpr) + "," +
              ''.join(g(v) + "," for v in worldsums) + "\n")
    if recyclelabel:
        bM.append(recyclelabel + g(rpy) + "," + g(rpr) + "," + ''.join(g(v) + "," for v in recyclevalues) + "\n")
    if demandlabel:
        bM.append(demandlabel + g(dpy) + "," + g(dpr) + "," + ''.join(g(v) + "," for v in demandvalues) + "\n")
    if fM is not None:
        wr(fM, ''.join(bM))
        fM.close()
    for mi, fhm in enumerate(mfiles):
        if fhm is not None:
            wr(fhm, ''.join(mbuf[mi]))
            fhm.close()
    flush_out()
    if os.environ.get('XREF_COV'):
        with open(os.environ['XREF_COV'], 'a') as fh:
            fh.write(repr(COV) + '\n')
    return status


if __name__ == '__main__':
    try:
        rc = main(sys.argv)
    except BaseException:
        flush_out()
        raise
    sys.exit(rc)
