#!/bin/sh
# Makes the conformance fixtures of the codecs' tests: two bi-level pages
# (text, and a dithered ramp like a halftone), coded by libtiff's tiffcp in
# LZW, Deflate, PackBits, JBIG and none, in strips and in tiles, both byte
# orders, both fill orders and min-is-black; and libtiff's own decode of each
# page as PBM (every fixture of a page must decode alike, or the script fails).
# Needs libtiff-tools, netpbm and python3. Run from anywhere; writes next to this script.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# text WIDTH HEIGHT OUT: lines of a fixed font filling the page.
text() {
  for i in 1 2 3 4; do cat /usr/share/common-licenses/GPL-3; done | tr -s '\n\t' '  ' |
    fold -w $(( $1 / 7 + 8 )) | head -n $(( $2 / 10 + 2 )) | pbmtext -builtin fixed > "$work/t.pbm"
  pamcut -left 0 -top 0 -width "$1" -height "$2" "$work/t.pbm" > "$3"
}

# halftone WIDTH HEIGHT OUT: a grey ramp, ordered-dithered.
halftone() {
  pgmramp -diagonal "$1" "$2" | pamditherbw -dither8 | pamtopnm > "$3"
}

# One strip for the whole page (tiffcp otherwise cuts strips of about 8 kB).
# tiffcp hands libtiff whole strips (which JBIG needs, and which libtiff's
# Deflate gives libdeflate rather than zlib) only when the source has the
# output's strips already; hence the copies in one strip and in strips of 64.
one="-r -1"

# code NAME PBM KIND: the page in every coding; KIND "full" adds byte order,
# fill order and min-is-black variants of each.
code() {
  name=$1
  pnmtotiff -miniswhite -none < "$2" > "$work/white.tif" 2>/dev/null
  pnmtotiff -minisblack -none < "$2" > "$work/black.tif" 2>/dev/null
  tiffcp $one "$work/white.tif" "$work/white1.tif"
  tiffcp $one "$work/black.tif" "$work/black1.tif"
  tiffcp -r 64 "$work/white.tif" "$work/white64.tif"
  tiffcp -r 64 "$work/black.tif" "$work/black64.tif"
  for c in lzw zip packbits; do
    tiffcp $one -c $c "$work/white1.tif" "$name-$c.tif"
    tiffcp -c $c "$work/white64.tif" "$name-$c-strips.tif"
    tiffcp -c $c -t -w 256 -l 256 "$work/white1.tif" "$name-$c-tiled.tif"
  done
  tiffcp $one -c jbig "$work/white1.tif" "$name-jbig.tif"
  if [ "$3" = full ]; then
    tiffcp -c none -t -w 256 -l 256 "$work/white1.tif" "$name-none-tiled.tif"
    for c in lzw zip packbits; do
      tiffcp -B -c $c "$work/white64.tif" "$name-$c-mm.tif"
      tiffcp -f lsb2msb -c $c "$work/white64.tif" "$name-$c-lsb.tif"
      tiffcp -c $c "$work/black64.tif" "$name-$c-black.tif"
    done
    # Deflate by zlib (the others are libdeflate's).
    tiffcp -c zip:s0 "$work/white64.tif" "$name-zip-zlib.tif"
    tiffcp -B -f lsb2msb -c lzw -t -w 256 -l 256 "$work/white1.tif" "$name-lzw-tiled-mm-lsb.tif"
    tiffcp $one -f lsb2msb -c jbig "$work/white1.tif" "$name-jbig-lsb.tif"
    tiffcp $one -B -c jbig "$work/black1.tif" "$name-jbig-black-mm.tif"
    tiffcp -c none "$work/white64.tif" "$name-none-strips.tif"
    # Compression 32946, the old number of Deflate, which libtiff reads alike.
    tiffcp -c zip "$work/white64.tif" "$name-zip-32946.tif"
    tiffset -s 259 32946 "$name-zip-32946.tif"
  fi
  cp "$2" "$name.pbm"
  for f in "$name"-*.tif; do
    tifftopnm "$f" 2>/dev/null | cmp -s - "$name.pbm" || { echo "libtiff decodes $f differently" >&2; exit 1; }
  done
}

text 300 180 "$work/text.pbm";           code text300 "$work/text.pbm" full
halftone 300 120 "$work/halftone.pbm";   code halftone300 "$work/halftone.pbm" short

# Old-style LZW, which tiffcp no longer writes and libtiff still reads.
./make_old_lzw.py text300.pbm text300-lzw-oldstyle.tif
tifftopnm text300-lzw-oldstyle.tif 2>/dev/null | cmp -s - text300.pbm ||
  { echo "libtiff decodes text300-lzw-oldstyle.tif differently" >&2; exit 1; }
