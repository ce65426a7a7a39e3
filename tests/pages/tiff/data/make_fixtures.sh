#!/bin/sh
# Makes the small uncompressed multi-strip fixtures and libtiff's reading of
# them (PBM, 1 = black). Needs netpbm and libtiff-tools. Run from this folder.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 21 x 10 pattern: odd width, so rows carry padding bits.
{
  printf 'P1\n21 10\n'
  r=0
  while [ $r -lt 10 ]; do
    c=0
    while [ $c -lt 21 ]; do
      printf '%d ' $(( (r * 7 + c * 5 + r * c) % 3 == 0 ? 1 : 0 ))
      c=$((c + 1))
    done
    echo
    r=$((r + 1))
  done
} > "$tmp/pattern.pbm"

# PhotometricInterpretation 0, FillOrder 1, four strips of 3, 3, 3 and 1 rows.
pnmtotiff -none -miniswhite -rowsperstrip 3 "$tmp/pattern.pbm" > "$tmp/w.tif"
tiffcp -c none -r 3 "$tmp/w.tif" miniswhite-r3.tif
tifftopnm miniswhite-r3.tif > miniswhite-r3.pbm

# PhotometricInterpretation 1, FillOrder 2, three strips of 4, 4 and 2 rows.
pnmtotiff -none -minisblack -lsb2msb "$tmp/pattern.pbm" > "$tmp/b.tif"
tiffcp -c none -r 4 "$tmp/b.tif" minisblack-lsb-r4.tif
tifftopnm -respectfillorder minisblack-lsb-r4.tif > minisblack-lsb-r4.pbm
