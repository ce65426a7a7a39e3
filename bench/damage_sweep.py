#!/usr/bin/env python3
"""Random damage across a page, fax2pbm -d beside libtiff: medians per kind.

Takes one-strip bi-level TIFF files (e.g. the benchmark's pages,
build-bench/bench/control/damage-pages/*.tif) and damages each many times at
random places between 10 % and 90 % of its strip (seeded, so runs repeat):
bytes deleted (1 to 6), one byte changed, one bit flipped, or a burst of 16
random bytes, at one place or, with --places N, at 1 to N places. For each kind
it prints the median of the rows fax2pbm -d reports damaged, of the rows that
differ from the clean page in its output and in libtiff's (tiffcp -c none,
then tifftopnm), and the number of cases with a differing row that no reported
range holds (damage that decodes as a valid coding of another picture shows
nothing at all, in any reader).

Usage: bench/damage_sweep.py [--cases N] [--places N] FAX2PBM FILE.tif...
Needs: tiffcp and tifftopnm (libtiff-tools, netpbm).
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from damage_vs_libtiff import pbm_rows, read_tiff, write_tiff  # noqa: E402

KINDS = ('bytes deleted', 'byte changed', 'bit flipped', '16-byte burst')


def damage(strip, kind, places, rnd):
    s = bytearray(strip)
    for _ in range(places):
        at = rnd.randrange(len(s) // 10, len(s) * 9 // 10)
        if kind == 0:
            del s[at:at + rnd.randint(1, 6)]
        elif kind == 1:
            s[at] ^= rnd.randint(1, 255)
        elif kind == 2:
            s[at] ^= 1 << rnd.randint(0, 7)
        else:
            for i in range(at, min(len(s), at + 16)):
                s[i] = rnd.randrange(256)
    return bytes(s)


def differing(truth, rows):
    return [i + 1 for i, r in enumerate(truth) if i >= len(rows) or rows[i] != r]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--cases', type=int, default=40, help='cases per kind and file')
    parser.add_argument('--places', type=int, default=1, help='damage at 1 to this many places')
    parser.add_argument('fax2pbm')
    parser.add_argument('files', nargs='+')
    args = parser.parse_args()
    work = tempfile.mkdtemp()
    path = lambda name: os.path.join(work, name)  # noqa: E731
    print('%-24s %-14s %8s %8s %8s %6s' % ('file', 'damage', 'reported', 'ours', 'libtiff', 'unrep.'))
    for name in args.files:
        order, entries, strip = read_tiff(name)
        write_tiff(path('clean.tif'), order, entries, strip)
        with open(path('clean.pbm'), 'wb') as out:
            subprocess.run([args.fax2pbm, path('clean.tif')], stdout=out)
        truth = pbm_rows(path('clean.pbm'))
        rnd = random.Random(9)
        for kind, label in enumerate(KINDS):
            reported, ours, lib, unreported = [], [], [], 0
            for _ in range(args.cases):
                places = rnd.randint(1, args.places)
                write_tiff(path('damaged.tif'), order, entries, damage(strip, kind, places, rnd))
                run = subprocess.run([args.fax2pbm, '-d', path('damaged.tif')], capture_output=True)
                with open(path('ours.pbm'), 'wb') as out:
                    out.write(run.stdout)
                ranges = [(int(a), int(b)) for a, b in re.findall(rb'rows (\d+)-(\d+) damaged', run.stderr)]
                wrong = differing(truth, pbm_rows(path('ours.pbm')) or [])
                reported.append(sum(b - a + 1 for a, b in ranges))
                ours.append(len(wrong))
                if any(not any(a <= r <= b for a, b in ranges) for r in wrong):
                    unreported += 1
                for f in ('lib.tif', 'lib.pbm'):
                    if os.path.exists(path(f)):
                        os.remove(path(f))
                subprocess.run(['tiffcp', '-c', 'none', path('damaged.tif'), path('lib.tif')], capture_output=True)
                with open(path('lib.pbm'), 'wb') as out:
                    subprocess.run(['tifftopnm', path('lib.tif')], stdout=out, stderr=subprocess.DEVNULL)
                lib.append(len(differing(truth, pbm_rows(path('lib.pbm')) or [])))
            print('%-24s %-14s %8.0f %8.0f %8.0f %6d' % (os.path.basename(name)[:24], label,
                  statistics.median(reported), statistics.median(ours), statistics.median(lib), unreported))


if __name__ == '__main__':
    main()
