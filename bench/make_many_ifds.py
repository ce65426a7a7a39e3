#!/usr/bin/env python3
"""Writes a little-endian TIFF of many small IFDs, for timing ifdprint on a long chain."""
import struct
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_many_ifds.py OUTPUT COUNT")
    path, count = sys.argv[1], int(sys.argv[2])
    entries_per_ifd = 8
    ifd_size = 2 + 12 * entries_per_ifd + 4
    extra_size = 8 + 12 + 24  # a rational, three longs, a string
    block = ifd_size + extra_size
    out = bytearray(b"II*\x00" + struct.pack("<I", 8))
    for i in range(count):
        at = 8 + i * block
        extra = at + ifd_size
        nxt = at + block if i + 1 < count else 0
        entries = [
            (254, 4, 1, 2),
            (256, 3, 1, 1728),
            (259, 3, 1, 4),
            (262, 3, 1, 0),
            (273, 4, 3, extra + 8),
            (282, 5, 1, extra),
            (297, 3, 2, i | (count << 16) if count < 65536 else i & 0xFFFF),
            (305, 2, 24, extra + 20),
        ]
        ifd = bytearray(struct.pack("<H", entries_per_ifd))
        for tag, typ, n, value in entries:
            ifd += struct.pack("<HHII", tag, typ, n, value & 0xFFFFFFFF)
        ifd += struct.pack("<I", nxt)
        ifd += struct.pack("<II", 204, 1)
        ifd += struct.pack("<III", 1000 + i, 2000 + i, 3000 + i)
        ifd += b"many-ifds benchmark page".ljust(24, b"\x00")[:23] + b"\x00"
        out += ifd
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
