#!/bin/sh
# Makes the page loader's fixtures of tiled CCITT pages: a page of text coded
# by libtiff's tiffcp as Group 4 and Group 3 (one- and two-dimensional) in
# tiles of 128 x 64 (so the page's width of 300 is no multiple of the
# tile's), in both byte orders, both fill orders and min-is-black; and
# libtiff's own decode as PBM (every fixture must decode to it with
# tifftopnm, or the script fails).
# Needs libtiff-tools and netpbm. Run from anywhere; writes next to this script.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Lines of a fixed font filling a page of 300 x 180.
for i in 1 2 3 4; do cat /usr/share/common-licenses/GPL-3; done | tr -s '\n\t' '  ' |
  fold -w 50 | head -n 20 | pbmtext -builtin fixed > "$work/t.pbm"
pamcut -left 0 -top 0 -width 300 -height 180 "$work/t.pbm" > text300.pbm

pnmtotiff -miniswhite -none < text300.pbm > "$work/white.tif" 2>/dev/null
pnmtotiff -minisblack -none < text300.pbm > "$work/black.tif" 2>/dev/null
tiles="-t -w 128 -l 64"
tiffcp -c g4 $tiles "$work/white.tif" text300-g4-tiled.tif
tiffcp -c g3:1d $tiles "$work/white.tif" text300-g3-tiled.tif
tiffcp -c g3:1d:fill $tiles "$work/white.tif" text300-g3-fill-tiled.tif
tiffcp -c g3:2d $tiles "$work/white.tif" text300-g3-2d-tiled.tif
tiffcp -B -f lsb2msb -c g4 $tiles "$work/white.tif" text300-g4-tiled-mm-lsb.tif
tiffcp -c g4 $tiles "$work/black.tif" text300-g4-tiled-black.tif
for f in text300-*.tif; do
  tifftopnm "$f" 2>/dev/null | cmp -s - text300.pbm || { echo "libtiff decodes $f differently" >&2; exit 1; }
done
