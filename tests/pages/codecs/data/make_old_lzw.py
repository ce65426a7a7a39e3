#!/usr/bin/env python3
"""Writes a PBM page as a TIFF in old-style LZW (the TIFF 4.0 era: codes least
significant bit first, the code width growing when the table reaches 512,
1024 and 2048 entries rather than one code early), which tiffcp can no longer
write but libtiff still reads. Usage: make_old_lzw.py IN.pbm OUT.tif"""
import struct
import sys


def read_pbm(path):
    data = open(path, 'rb').read()
    fields, at = [], 2
    assert data[:2] == b'P4'
    while len(fields) < 2:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while data[at:at + 1].isdigit():
            at += 1
        fields.append(int(data[start:at]))
    return fields[0], fields[1], data[at + 1:]


def lzw_codes(data):
    codes, table, next_free, prefix = [256], {}, 258, None
    for byte in data:
        if prefix is None:
            prefix = byte
            continue
        if (prefix, byte) in table:
            prefix = table[(prefix, byte)]
            continue
        codes.append(prefix)
        table[(prefix, byte)] = next_free
        next_free += 1
        prefix = byte
        if next_free == 4094:
            codes.append(256)
            table, next_free = {}, 258
    if prefix is not None:
        codes.append(prefix)
    return codes + [257]


def pack_old_style(codes):
    out, word, count, width, next_free, after_clear = bytearray(), 0, 0, 9, 258, True
    for code in codes:
        word |= code << count
        count += width
        while count >= 8:
            out.append(word & 0xFF)
            word >>= 8
            count -= 8
        # Follow the reader's table for the width of the next code.
        if code == 256:
            width, next_free, after_clear = 9, 258, True
        elif code != 257:
            if not after_clear and next_free < 4096:
                next_free += 1
                if next_free == 1 << width and width < 12:
                    width += 1
            after_clear = False
    if count:
        out.append(word & 0xFF)
    return bytes(out)


def write_tiff(path, width, height, strip):
    entries = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 5), (262, 3, 0),
               (273, 4, 8), (277, 3, 1), (278, 4, height), (279, 4, len(strip))]
    ifd_at = 8 + len(strip) + (len(strip) & 1)
    out = bytearray(b'II*\0' + struct.pack('<I', ifd_at) + strip)
    out += b'\0' * (ifd_at - len(out))
    out += struct.pack('<H', len(entries))
    for tag, kind, value in entries:
        out += struct.pack('<HHI', tag, kind, 1)
        out += struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
    out += struct.pack('<I', 0)
    open(path, 'wb').write(out)


width, height, rows = read_pbm(sys.argv[1])
write_tiff(sys.argv[2], width, height, pack_old_style(lzw_codes(rows)))
