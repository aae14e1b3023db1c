#!/bin/sh
# Draws the editor's tool bar icons, window icon and about-box picture with
# ImageMagick into zrhaeditor/res/. Run it again after changing a drawing.
set -e
res="$(dirname "$0")/../res"
mkdir -p "$res"

# Blank page with a folded corner, 32 x 32.
convert -size 32x32 xc:none -strokewidth 1.5 \
    -fill white -stroke '#404040' -draw "polygon 7,3 20,3 26,9 26,29 7,29" \
    -fill '#d8d8d8' -draw "polygon 20,3 20,9 26,9" \
    -stroke '#9a9a9a' -strokewidth 1 \
    -draw "line 10,14 23,14" -draw "line 10,18 23,18" -draw "line 10,22 20,22" \
    -strip "PNG32:$res/new.png"

# Open folder, 32 x 32.
convert -size 32x32 xc:none -strokewidth 1.5 -stroke '#7a5200' \
    -fill '#e0a830' -draw "polygon 3,8 11,8 14,11 27,11 27,27 3,27" \
    -fill '#f7cf5a' -draw "polygon 3,27 8,15 31,15 27,27" \
    -strip "PNG32:$res/open.png"

# Diskette, 128 x 128.
convert -size 128x128 xc:none -strokewidth 4 -stroke '#10243c' \
    -fill '#2e5c8a' -draw "polygon 10,10 104,10 118,24 118,118 10,118" \
    -fill '#c8ccd0' -draw "rectangle 32,10 92,46" \
    -fill '#2e5c8a' -stroke none -draw "rectangle 74,16 86,40" \
    -fill white -stroke '#10243c' -strokewidth 3 -draw "roundrectangle 24,64 104,118 4,4" \
    -stroke '#8090a0' -strokewidth 2 \
    -draw "line 34,80 94,80" -draw "line 34,92 94,92" -draw "line 34,104 94,104" \
    -strip "PNG32:$res/save.png"

# Open chest full of jewels, 300 x 304: a line drawing on white.
convert -size 300x304 xc:white -stroke black -strokewidth 4 \
    -fill '#c98a3a' -draw "polygon 40,60 260,60 280,140 20,140" \
    -fill '#8a5420' -draw "polygon 52,72 248,72 262,128 38,128" \
    -fill '#f3c21b' -draw "ellipse 150,150 125,38 180,360" \
    -fill '#c98a3a' -draw "rectangle 25,150 275,285" \
    -fill '#e2b040' -draw "rectangle 25,150 275,172" \
    -draw "rectangle 25,262 275,285" \
    -fill '#b0b0b0' -draw "rectangle 130,185 170,232" \
    -fill black -draw "circle 150,202 150,208" -draw "rectangle 147,205 153,222" \
    -fill '#e02020' -draw "polygon 70,118 88,100 106,118 88,136" \
    -fill '#2040e0' -draw "polygon 190,112 208,94 226,112 208,130" \
    -fill '#20b040' -draw "circle 140,108 140,124" \
    -fill '#ffffff' -draw "polygon 240,128 252,116 264,128 252,140" \
    -fill '#f3c21b' -draw "circle 60,146 60,156" -draw "circle 112,140 112,150" \
    -draw "circle 176,142 176,152" -draw "circle 232,148 232,158" \
    -stroke '#7a4a14' -strokewidth 3 \
    -draw "line 80,172 80,262" -draw "line 220,172 220,262" \
    -strip "PNG24:$res/hoard_chest.png"
convert "$res/hoard_chest.png" -type TrueColor -strip "BMP3:$res/hoard_chest.bmp"
