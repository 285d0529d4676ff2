#!/bin/sh
# Remakes the pictures of docs/effects.md with tavimo-fx: every effect over
# docs/images/input.png, as the app shows a back-camera frame. The camera delivers the
# picture turned a quarter (480 x 360); the effect rewrites that frame; the picture is shown
# turned back upright (orientation 3).
#
#   docs/make-effect-pictures.sh [--new-input] [TAVIMO_FX]
#
# TAVIMO_FX defaults to build/release/bin/tavimo-fx, which is built first if missing.
# --new-input redraws input.png too. Needs ImageMagick's convert.
set -eu
cd "$(dirname "$0")/.."

new_input=no
if [ "${1:-}" = "--new-input" ]; then
  new_input=yes
  shift
fi
fx=${1:-build/release/bin/tavimo-fx}
images=docs/images

if ! command -v convert >/dev/null 2>&1; then
  echo "make-effect-pictures: ImageMagick's convert is needed (apt-get install imagemagick)" >&2
  exit 2
fi
if [ ! -x "$fx" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIMO_BUILD_BENCH=OFF >/dev/null
  cmake --build build/release --target tavimo-fx
  fx=build/release/bin/tavimo-fx
fi

if [ "$new_input" = yes ]; then
  # Gradients, flat shapes with hard edges, a checkerboard, fine hatching and lines, and text.
  convert -size 360x480 gradient:'#16324f-#f4a259' \
    \( -size 360x160 gradient:'#ff0000-#0000ff' -rotate 90 -resize 360x160\! \) -geometry +0+320 -composite \
    \( -size 120x120 pattern:checkerboard -scale 200% -crop 120x120+0+0 +repage \) -geometry +220+30 -composite \
    \( -size 70x70 pattern:hs_diagcross -fill '#2b2d42' -opaque black \) -geometry +270+205 -composite \
    -fill '#e63946' -stroke '#1d1d1d' -strokewidth 3 -draw 'circle 95,105 95,40' \
    -fill '#2a9d8f' -draw 'roundrectangle 30,190 170,290 12,12' \
    -fill '#ffd166' -draw 'polygon 200,300 270,180 340,300' \
    -stroke none -fill white -draw 'rectangle 0,300 360,304' \
    -stroke '#111111' -strokewidth 1 -draw 'line 20,350 340,350' -draw 'line 20,356 340,356' \
    -draw 'line 20,362 340,362' -draw 'line 20,368 340,368' -draw 'line 20,374 340,374' \
    -fill none -stroke '#ffffff' -strokewidth 2 -draw 'circle 180,420 180,390' \
    -draw 'circle 180,420 180,400' -draw 'circle 180,420 180,410' \
    -stroke none -font DejaVu-Sans-Bold -pointsize 46 -fill '#ffffff' -stroke '#000000' -strokewidth 2 \
    -annotate +36+252 'Tavimo' \
    -stroke none -font DejaVu-Sans -pointsize 13 -fill '#101010' \
    -annotate +40+468 'Fine print: quick brown fox 0123456789' \
    -depth 8 -strip PNG24:"$images/input.png"
fi

frame=$(mktemp --suffix=.png)
trap 'rm -f "$frame"' EXIT
# The camera's layout: a quarter turn counter-clockwise, which orientation 3 undoes.
convert "$images/input.png" -rotate -90 -strip PNG24:"$frame"

for effect in xray pixels bw fingerprint sepia jitters bulge outline colors; do
  "$fx" apply "$effect" "$frame" "$images/$effect.png" --orient 3
  echo "$images/$effect.png"
done
