#!/bin/sh
# Makes the conformance fixtures of the CCITT decoder tests: bi-level
# pages drawn from text, lines and noise, coded by libtiff's tiffcp one- and
# two-dimensionally, and libtiff's own decode of each page as PBM (every coding
# of a page must decode alike). The same tools give the same files.
# Needs libtiff-tools, netpbm and ImageMagick (Debian packages).
# Run from anywhere; writes next to this script.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text_source() {
  # Plain words, repeated so that every page is full.
  for i in 1 2 3 4 5 6 7 8; do cat /usr/share/common-licenses/GPL-3; done | tr -s '\n\t' '  '
}

# text WIDTH HEIGHT OUT: lines of a fixed font filling the page.
text() {
  chars=$(( $1 / 7 + 8 ))
  text_source | fold -w "$chars" | head -n $(( $2 / 10 + 2 )) | pbmtext -builtin fixed > "$work/t.pbm"
  pamcut -left 0 -top 0 -width "$1" -height "$2" "$work/t.pbm" > "$3"
}

# lines WIDTH HEIGHT OUT: strokes, boxes and bars, some of them long.
lines() {
  convert -size "$1x$2" xc:white -fill none -stroke black -strokewidth 3 \
    -draw "line 0,0 $(( $1 - 1 )),$(( $2 - 1 ))" \
    -draw "line 0,$(( $2 - 1 )) $(( $1 - 1 )),0" \
    -draw "rectangle 10,10 $(( $1 / 2 )),$(( $2 / 2 ))" \
    -draw "circle $(( $1 / 2 )),$(( $2 / 2 )) $(( $1 / 2 + $2 / 3 )),$(( $2 / 2 ))" \
    -fill black -stroke none \
    -draw "rectangle 0,$(( $2 - 12 )) $(( $1 - 1 )),$(( $2 - 8 ))" \
    -draw "rectangle 5,$(( $2 / 3 )) $(( $1 * 3 / 5 )),$(( $2 / 3 + 2 ))" \
    -monochrome "pbm:$3"
}

# noise WIDTH HEIGHT OUT: random pixels, the shortest runs.
noise() {
  pgmnoise -randomseed=7 "$1" "$2" | pamthreshold -simple -threshold=0.5 > "$3"
}

# One strip for the whole page (tiffcp otherwise cuts strips of about 8 kB).
one="-r 1000000"

# raw NAME PBM [YRES]: the page uncompressed, 196 dots per inch down unless told.
raw() {
  pnmtotiff -miniswhite -none -xresolution 204 -yresolution "${3:-196}" < "$2" \
    > "$work/$1-raw.tif" 2>/dev/null
}

# check NAME: every coding of the page decodes, by libtiff, to the page's PBM.
check() {
  for f in "$1"-*.tif; do
    tifftopnm "$f" 2>/dev/null | cmp -s - "$1.pbm" || { echo "libtiff decodes $f differently" >&2; exit 1; }
  done
}

# code NAME PBM: the page as a TIFF of every one-dimensional coding and Group 4.
code() {
  name=$1
  raw "$name" "$2"
  tiffcp $one -c g4 "$work/$name-raw.tif" "$name-g4.tif"
  tiffcp $one -c g3:1d "$work/$name-raw.tif" "$name-g3.tif"
  tiffcp $one -c g3:1d:fill "$work/$name-raw.tif" "$name-g3fill.tif"
  tiffcp $one -c g4 -f lsb2msb "$work/$name-raw.tif" "$name-g4-lsb.tif"
  tiffcp -c g4 -r 16 "$work/$name-raw.tif" "$name-g4-strips.tif"
  tiffcp -c g3:1d -r 7 "$work/$name-raw.tif" "$name-g3-strips.tif"
  tifftopnm "$name-g4.tif" > "$name.pbm" 2>/dev/null
}

# code_2d NAME [PBM YRES]: two-dimensional Group 3 versions of a page (libtiff
# codes one row in 2 one-dimensionally below 150 dots per inch, one in 4 above),
# with fill bits, last bit first, in strips of 7 rows; a new page is made from
# PBM first.
code_2d() {
  name=$1
  if [ $# -gt 1 ]; then
    raw "$name" "$2" "$3"
    tiffcp $one -c g4 "$work/$name-raw.tif" "$work/$name-g4.tif"
    tifftopnm "$work/$name-g4.tif" > "$name.pbm" 2>/dev/null
  fi
  tiffcp $one -c g3:2d "$work/$name-raw.tif" "$name-g3-2d.tif"
  tiffcp $one -c g3:2d:fill "$work/$name-raw.tif" "$name-g3-2dfill.tif"
  tiffcp $one -c g3:2d -f lsb2msb "$work/$name-raw.tif" "$name-g3-2d-lsb.tif"
  tiffcp -c g3:2d -r 7 "$work/$name-raw.tif" "$name-g3-2d-strips.tif"
}

text 1728 300 "$work/text.pbm";   code text1728 "$work/text.pbm"
lines 2048 200 "$work/l.pbm";     code lines2048 "$work/l.pbm"
noise 2480 40 "$work/n.pbm";      code noise2480 "$work/n.pbm"
text 1001 120 "$work/t1001.pbm";  code text1001 "$work/t1001.pbm"
noise 37 50 "$work/n37.pbm";      code noise37 "$work/n37.pbm"
lines 5001 40 "$work/l5001.pbm";  code lines5001 "$work/l5001.pbm"

code_2d text1728
code_2d lines2048
code_2d noise37
text 2481 100 "$work/t2481.pbm";  code_2d text2481 "$work/t2481.pbm" 196
text 1728 150 "$work/low.pbm";    code_2d lowres1728 "$work/low.pbm" 98

for page in text1728 lines2048 noise2480 text1001 noise37 lines5001 text2481 lowres1728; do
  check "$page"
done
