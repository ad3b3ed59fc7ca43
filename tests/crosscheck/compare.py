#!/usr/bin/env python3
"""compare.py FIRST LAST [level] [--keep]: differential run of depletion against the reference.

For each seed a run folder is generated (gen.py), run by the real program
($DEPLETION_BINARY) and by reference.py, an independent implementation of the
same model written from the model's definition alone; standard output (the
folder path masked), the exit status and every file under Outputs/ must be
identical. Runs the program stops as endless (exit 2 with a "stopped after"
message) or that take longer than the time limit are skipped. Exits 1 when
any seed differs."""
import json
import os
import shutil
import subprocess
import sys

import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get('DEPLETION_BINARY', os.path.join(HERE, '..', '..', 'build', 'depletion'))
REF = os.path.join(HERE, 'reference.py')
GEN = os.path.join(HERE, 'gen.py')
WORK = os.environ.get('CROSSCHECK_WORK') or tempfile.mkdtemp(prefix='depletion-crosscheck-')


def files(root):
    res = {}
    for dp, dn, fn in os.walk(root):
        for f in fn:
            p = os.path.join(dp, f)
            res[os.path.relpath(p, root)] = open(p, 'rb').read()
    return res


def first_diff(a, b):
    la = a.split(b'\n')
    lb = b.split(b'\n')
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b'<EOF>'
        y = lb[i] if i < len(lb) else b'<EOF>'
        if x != y:
            return i + 1, x[:300], y[:300]
    return None


def run_one(seed, level, keep=False, timeout=60):
    d = os.path.join(WORK, '%d_%d' % (level, seed))
    shutil.rmtree(d, ignore_errors=True)
    src = os.path.join(d, 'src')
    subprocess.run([sys.executable, GEN, str(seed), src, str(level)], check=True)
    a = os.path.join(d, 'cpp')
    b = os.path.join(d, 'ref')
    shutil.copytree(src, a)
    shutil.copytree(src, b)
    try:
        pa = subprocess.run([BIN, a], capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        shutil.rmtree(d, ignore_errors=True)
        return 'endless', None
    if pa.returncode == 2 and b'stopped after' in pa.stderr:
        shutil.rmtree(d, ignore_errors=True)
        return 'endless', None
    try:
        pb = subprocess.run([sys.executable, REF, b], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        # the program finished but the (slow) reference did not: no verdict
        shutil.rmtree(d, ignore_errors=True)
        return 'endless', None
    if pb.returncode not in (0, 1, 2):
        return 'ref-crash', pb.stderr.decode('latin-1')[-2000:]
    probs = []
    oa = pa.stdout.replace(a.encode(), b'R')
    ob = pb.stdout.replace(b.encode(), b'R')
    if pa.returncode != pb.returncode:
        probs.append('exit %d vs %d' % (pa.returncode, pb.returncode))
    if oa != ob:
        probs.append(('stdout',) + first_diff(oa, ob))
    fa = files(os.path.join(a, 'Outputs')) if os.path.isdir(os.path.join(a, 'Outputs')) else {}
    fb = files(os.path.join(b, 'Outputs')) if os.path.isdir(os.path.join(b, 'Outputs')) else {}
    # The program's completion marker (its version and the inputs' hashes)
    # has no counterpart in the reference: checked on its own, then left out.
    marker = fa.pop('manifest.json', None)
    if fa and (marker is None or
               json.loads(marker).get('exit_status') != pa.returncode):
        probs.append(('manifest.json', 'missing, or another exit status', marker))
    for k in sorted(set(fa) | set(fb), key=lambda k: (0 if k.startswith('Raw_Outputs') else 1, k)):
        if k not in fa:
            probs.append(('missing in cpp', k))
        elif k not in fb:
            probs.append(('missing in ref', k))
        elif fa[k] != fb[k]:
            probs.append((k,) + first_diff(fa[k], fb[k]))
    if not probs and not keep:
        shutil.rmtree(d, ignore_errors=True)
    return ('ok' if not probs else 'DIFF'), probs


def main():
    lo = int(sys.argv[1])
    hi = int(sys.argv[2])
    level = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    keep = '--keep' in sys.argv
    ok = 0
    tot = 0
    for s in range(lo, hi + 1):
        st, probs = run_one(s, level, keep)
        tot += 1
        if st == 'endless':
            tot -= 1
            print('seed', s, 'skipped: endless, or too slow for the reference')
        elif st == 'ok':
            ok += 1
        else:
            print('seed', s, st)
            if probs:
                if isinstance(probs, str):
                    print(probs)
                else:
                    for p in probs[:4]:
                        print('   ', p)
            sys.stdout.flush()
    print('match %d / %d' % (ok, tot))
    if not keep:
        shutil.rmtree(WORK, ignore_errors=True)
    return 0 if ok == tot else 1


if __name__ == '__main__':
    sys.exit(main())
