#!/usr/bin/env bash
# Draws the programs' own pictures with ImageMagick and librsvg (both installed by
# scripts/install-deps.sh all). The PNGs are committed; run this only
# to change them.
set -euo pipefail
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold

# Splash picture: 3870 x 1740 twips (258 x 116 pixels at 96 DPI). The version label sits
# at (152, 48), so that spot stays dark.
convert -size 258x116 gradient:'#101018'-'#000000' \
  -fill '#303040' -draw 'rectangle 0,100 258,116' \
  -fill '#c00000' -draw 'rectangle 14,70 18,92' -draw 'rectangle 22,60 26,92' \
  -draw 'rectangle 30,76 34,92' -draw 'rectangle 38,54 42,92' -draw 'rectangle 46,66 50,92' \
  -draw 'rectangle 54,80 58,92' -draw 'rectangle 62,58 66,92' -draw 'rectangle 70,72 74,92' \
  -font "$font" -pointsize 34 -fill '#d0d0d0' -annotate +12+40 'vamlox' \
  -font DejaVu-Sans -pointsize 11 -fill '#808080' -annotate +90+88 'song organizer' \
  splash.png

# About box logo: 3870 x 960 twips (258 x 64 pixels).
convert -size 258x64 xc:black \
  -fill '#c00000' -draw 'rectangle 8,30 11,52' -draw 'rectangle 15,20 18,52' \
  -draw 'rectangle 22,36 25,52' -draw 'rectangle 29,14 32,52' -draw 'rectangle 36,26 39,52' \
  -font "$font" -pointsize 30 -fill '#e0e0e0' -annotate +50+44 'vamlox' \
  logo.png

# Program icons: drawn as SVG in icons/hicolor/scalable/apps/, rendered (librsvg's
# rsvg-convert) to the icon theme's PNG sizes and to the 64 x 64 window icons.
for app in vamlox harvix; do
  svg=icons/hicolor/scalable/apps/org.example.$app.svg
  for size in 16 24 32 48 64 128 256; do
    mkdir -p icons/hicolor/${size}x${size}/apps
    rsvg-convert -w $size -h $size "$svg" -o icons/hicolor/${size}x${size}/apps/org.example.$app.png
  done
  rsvg-convert -w 64 -h 64 "$svg" -o $app.png
done

# Sort icons for the song list's header, 16 x 16.
convert -size 16x16 xc:none -fill '#404040' -draw 'polygon 8,4 14,11 2,11' up.png
convert -size 16x16 xc:none -fill '#404040' -draw 'polygon 2,5 14,5 8,12' down.png

# Pointing hand for the about box's links: 32 x 32, fingertip at (12, 1).
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw 'roundrectangle 10,1 14,16 2,2' -draw 'roundrectangle 15,9 19,17 2,2' \
  -draw 'roundrectangle 20,10 24,18 2,2' -draw 'roundrectangle 25,12 28,19 2,2' \
  -draw 'roundrectangle 6,14 28,28 4,4' -stroke none -draw 'rectangle 11,14 27,17' \
  hand.png
