#!/usr/bin/env python3
"""The damage table beside libtiff: rows lost by fax2pbm -d and by libtiff.

Takes one-strip bi-level TIFF files (e.g. the benchmark's letter in each
coding, build-bench/bench/control/damage-pages/letter-fine-*.tif), damages
each in the ways of the damage table, and counts the rows that differ from
the clean page in fax2pbm -d's output and in libtiff's (tiffcp -c none, then
tifftopnm), and the rows fax2pbm reports damaged. Rows the damaged data no
longer hold (cut or deleted) count for both. Each file is laid out with its
IFD first, so that a cut leaves the directory whole.

Usage: bench/damage_vs_libtiff.py FAX2PBM FILE.tif...
Needs: tiffcp and tifftopnm (libtiff-tools, netpbm).
"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile


def read_tiff(path):
    data = open(path, 'rb').read()
    order = '<' if data[:2] == b'II' else '>'
    ifd = struct.unpack(order + 'I', data[4:8])[0]
    n = struct.unpack(order + 'H', data[ifd:ifd + 2])[0]
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
    entries = []
    for i in range(n):
        e = ifd + 2 + 12 * i
        tag, kind, count = struct.unpack(order + 'HHI', data[e:e + 8])
        length = sizes.get(kind, 1) * count
        if length <= 4:
            block = data[e + 8:e + 8 + length]
        else:
            at = struct.unpack(order + 'I', data[e + 8:e + 12])[0]
            block = data[at:at + length]
        entries.append((tag, kind, count, block))
    values = {tag: (kind, count, block) for tag, kind, count, block in entries}

    def number(tag):
        kind, _, block = values[tag]
        return struct.unpack(order + ('H' if kind == 3 else 'I'), block[:2 if kind == 3 else 4])[0]

    offset, count = number(273), number(279)
    return order, entries, data[offset:offset + count]


def write_tiff(path, order, entries, strip, declared=None):
    """The IFD first, then the out-of-line values, then the strip."""
    entries = sorted(entries)
    header = 8
    ifd_size = 2 + 12 * len(entries) + 4
    blocks = b''
    fields = []
    at = header + ifd_size
    for tag, kind, count, block in entries:
        if tag in (273, 279):
            fields.append((tag, 4, 1, None))
            continue
        if len(block) <= 4:
            fields.append((tag, kind, count, block.ljust(4, b'\0')))
        else:
            if (at + len(blocks)) % 2:
                blocks += b'\0'
            fields.append((tag, kind, count, struct.pack(order + 'I', at + len(blocks))))
            blocks += block
    strip_at = at + len(blocks)
    out = (b'II' if order == '<' else b'MM') + struct.pack(order + 'HI', 42, header)
    out += struct.pack(order + 'H', len(fields))
    for tag, kind, count, field in fields:
        if tag == 273:
            field = struct.pack(order + 'I', strip_at)
        elif tag == 279:
            field = struct.pack(order + 'I', len(strip) if declared is None else declared)
        out += struct.pack(order + 'HHI', tag, kind, count) + field
    out += struct.pack(order + 'I', 0) + blocks + strip
    open(path, 'wb').write(out)


def pbm_rows(path):
    try:
        data = open(path, 'rb').read()
    except OSError:
        return None
    m = re.match(rb'P4\s+(\d+)\s+(\d+)\s', data)
    if not m:
        return None
    width, height = int(m.group(1)), int(m.group(2))
    bpr = (width + 7) // 8
    return [data[m.end() + i * bpr:m.end() + (i + 1) * bpr] for i in range(height)]


def damages(strip):
    def flipped(where_masks):
        s = bytearray(strip)
        for where, mask in where_masks:
            s[int(where * len(s))] ^= mask
        return bytes(s), None

    def burst():
        s = bytearray(strip)
        r = random.Random(7)
        at = int(0.4 * len(s))
        for i in range(at, min(at + 16, len(s))):
            s[i] = r.randrange(256)
        return bytes(s), None

    def deleted():
        at = len(strip) // 2
        return strip[:at] + strip[at + 5:], None

    cut = strip[:int(0.6 * len(strip))]
    return [
        ('one bit at 30%', flipped([(0.30, 0x10)])),
        ('bytes at 10%, 45%, 80%', flipped([(0.10, 0xFF), (0.45, 0x5A), (0.80, 0x81)])),
        ('16 random bytes at 40%', burst()),
        ('cut at 60%, count fixed', (cut, None)),
        ('cut at 60%, count not', (cut, len(strip))),
        ('5 bytes deleted at 50%', deleted()),
    ]


def main():
    fax2pbm = sys.argv[1]
    work = tempfile.mkdtemp()
    print('%-28s %-26s %8s %8s %8s' % ('file', 'damage', 'reported', 'ours', 'libtiff'))
    for path in sys.argv[2:]:
        order, entries, strip = read_tiff(path)
        clean_path = os.path.join(work, 'clean.tif')
        write_tiff(clean_path, order, entries, strip)
        clean = subprocess.run([fax2pbm, clean_path], capture_output=True).stdout
        open(os.path.join(work, 'clean.pbm'), 'wb').write(clean)
        truth = pbm_rows(os.path.join(work, 'clean.pbm'))
        totals = [0, 0, 0]
        for name, (data, declared) in damages(strip):
            damaged = os.path.join(work, 'damaged.tif')
            write_tiff(damaged, order, entries, data, declared)
            run = subprocess.run([fax2pbm, '-d', damaged], capture_output=True)
            open(os.path.join(work, 'ours.pbm'), 'wb').write(run.stdout)
            ours = pbm_rows(os.path.join(work, 'ours.pbm')) or []
            reported = 0
            for a, b in re.findall(rb'rows (\d+)-(\d+) damaged', run.stderr):
                reported += int(b) - int(a) + 1
            for f in ('lib.tif', 'lib.pbm'):
                if os.path.exists(os.path.join(work, f)):
                    os.remove(os.path.join(work, f))
            subprocess.run(['tiffcp', '-c', 'none', damaged, os.path.join(work, 'lib.tif')], capture_output=True)
            with open(os.path.join(work, 'lib.pbm'), 'wb') as out:
                subprocess.run(['tifftopnm', os.path.join(work, 'lib.tif')], stdout=out, stderr=subprocess.DEVNULL)
            lib = pbm_rows(os.path.join(work, 'lib.pbm')) or []
            lost_ours = sum(1 for i, r in enumerate(truth) if i >= len(ours) or ours[i] != r)
            lost_lib = sum(1 for i, r in enumerate(truth) if i >= len(lib) or lib[i] != r)
            totals[0] += reported
            totals[1] += lost_ours
            totals[2] += lost_lib
            print('%-28s %-26s %8d %8d %8d' % (os.path.basename(path)[:28], name, reported, lost_ours, lost_lib))
        print('%-28s %-26s %8d %8d %8d' % (os.path.basename(path)[:28], 'total', *totals))


if __name__ == '__main__':
    main()
