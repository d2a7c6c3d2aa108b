#!/bin/sh
# Screenshots of the real vamlox on a small tagged library, driven with xdotool under a
# virtual display: the splash, "All" at start, an artist with a song in the tag editor,
# edit mode, the tree's popup after a right press (list sorted by Filename descending),
# and the filter in use.
#   xvfb-run -a -s "-screen 0 1024x768x24" tests/app/mainwindow_shots.sh build/bin OUTDIR
# Click places are pixels of the window at 0,0 (no window manager) at 96 DPI, multiplied
# by QT_SCALE_FACTOR when it is set (give the screen room: 1536x1152 for 1.5).
set -e
BIN=$(realpath "$1"); OUT=$(realpath -m "$2")
WORK=$(mktemp -d)
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -rf "$WORK"' EXIT
cp "$BIN"/* "$WORK"/
mkdir -p "$WORK/music/Various" "$OUT"
/usr/bin/python3 - "$WORK" <<'PY'
import os, sys
work = sys.argv[1]
def field(s, n):
    b = s.encode('cp1252')[:n]
    return b + b' ' * (n - len(b))
songs = [
    ("Abbey Road Band - Come Together.mp3", "Come Together", "Abbey Road Band", "Abbey Road", "1969", 17),
    ("Abbey Road Band - Something.mp3", "Something", "Abbey Road Band", "Abbey Road", "1969", 17),
    ("Abbey Road Band - Let It Be.mp3", "Let It Be", "Abbey Road Band", "Let It Be", "1970", 17),
    ("Nina Blue - Feeling Good.mp3", "Feeling Good", "Nina Blue", "I Put a Spell", "1965", 8),
    ("Nina Blue - Sinnerman.mp3", "Sinnerman", "Nina Blue", "Pastel Blues", "1965", 8),
    ("Miles Ahead - So What.mp3", "So What", "Miles Ahead", "Kind of Blue", "1959", 8),
    ("Miles Ahead - Blue in Green.mp3", "Blue in Green", "Miles Ahead", "Kind of Blue", "1959", 8),
    ("Various/Zo\u00eb Keating - Escape.mp3", "Escape Artist", "Zo\u00eb Keating", "Into the Trees", "2010", 32),
]
for name, title, artist, album, year, genre in songs:
    audio = bytes((i * 7) % 251 for i in range(3000))
    tag = b'TAG' + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field('', 30) + bytes([genre])
    open(os.path.join(work, 'music', name), 'wb').write(audio + tag)
open(os.path.join(work, 'music', 'untagged.mp3'), 'wb').write(bytes(2000))
open(os.path.join(work, 'settings.ini'), 'wb').write(
    ('Directories=%s/music\r\nMainWidth=10500\r\nMainHeight=7500\r\n'
     'MainLVWColumnWidthInfo=3600\r\nMainLVWColumnWidthFilename=5000\r\n' % work).encode())
PY
cd "$WORK"
./vamlox > vamlox.log 2>&1 &
PID=$!
for i in $(seq 1 50); do xdotool search --name '^vamlox$' >/dev/null 2>&1 && break; sleep 0.2; done
# The splash stays on top for a second after the main window appears.
import -window root "$OUT/splash.png"
sleep 2
S=${QT_SCALE_FACTOR:-1}
at() { echo $(awk "BEGIN{print int($1*$S)}") $(awk "BEGIN{print int($2*$S)}"); }
# Moving the mouse first makes sure the last change has been painted.
shot() { xdotool mousemove $(at 680 480); sleep 0.7; xdotool mousemove $(at 690 490); sleep 0.7; import -window root "$OUT/$1.png"; }
shot start-all
xdotool mousemove $(at 42 29) click 1; sleep 0.5      # expand "Artists"
xdotool mousemove $(at 90 71) click 1; sleep 0.5      # the artist "Nina Blue"
xdotool mousemove $(at 400 97) click 1; sleep 0.5     # its second song
shot artist-selected-song-in-editor
xdotool mousemove $(at 252 475) click 1; sleep 0.5    # "edit"
shot editor-edit-mode
xdotool mousemove $(at 188 475) click 1; sleep 0.5    # "cancel"
xdotool mousemove $(at 584 66) click 1; sleep 0.5     # "Filename" header: descending
xdotool mousemove $(at 90 57) mousedown 3; sleep 1    # right press on "Miles Ahead"
import -window root "$OUT/tree-popup.png"
xdotool mouseup 3 key Escape
sleep 0.5
# The filter: Ctrl+F, then words in the list's rows and paths, an accent left out.
xdotool mousemove $(at 50 13) click 1; sleep 0.5       # "All"
xdotool mousemove $(at 400 84) click 1; sleep 0.3       # a row: the focus in the list
xdotool key ctrl+f; sleep 0.3
xdotool type --delay 80 "blue"; sleep 0.5
shot filter
xdotool key ctrl+a; xdotool type --delay 80 "zoe various"; sleep 0.5
shot filter-accent
