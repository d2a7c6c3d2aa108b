#!/bin/sh
# Screenshots of the real vamlox tagging a whole album, driven with xdotool under a virtual
# display: the editor with every song of the list selected, in edit mode, and the progress
# dialog of the save (the album is big enough for the save to take over half a second),
# the list after a Cancel half-way, and after Ctrl+Z.
#   xvfb-run -a -s "-screen 0 1024x768x24" tests/app/tagging_shots.sh build/bin OUTDIR [SONGS]
# Click places are pixels of the window at 0,0 (no window manager) at 96 DPI, multiplied
# by QT_SCALE_FACTOR when it is set (give the screen room: 1536x1152 for 1.5).
set -e
BIN=$(realpath "$1"); OUT=$(realpath -m "$2"); SONGS=${3:-1500}
WORK=$(mktemp -d /var/tmp/tagging-shots.XXXXXX)
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -rf "$WORK"' EXIT
cp "$BIN"/* "$WORK"/
mkdir -p "$WORK/music/Album" "$OUT"
/usr/bin/python3 - "$WORK" "$SONGS" <<'PY'
import os, sys
work, songs = sys.argv[1], int(sys.argv[2])
def field(s, n):
    b = s.encode('cp1252')[:n]
    return b + b' ' * (n - len(b))
audio = bytes((i * 7) % 251 for i in range(3000))
for i in range(songs):
    title = "Part %d" % (i + 1)
    comment = "" if i % 3 else "live"
    tag = (b'TAG' + field(title, 30) + field("The Long Band", 30) + field("One Long Night", 30)
           + field("1998" if i % 2 else "1999", 4) + field(comment, 30) + bytes([17]))
    open(os.path.join(work, 'music', 'Album', 'part %04d.mp3' % (i + 1)), 'wb').write(audio + tag)
# The first song carries both tags, its ID3v1 title cut at 30 bytes.
title = "Lift Your Skinny Fists Like Antennas to Heaven"
frame = b'TIT2' + (len(title) + 1).to_bytes(4, 'big') + b'\0\0' + b'\0' + title.encode('latin-1')
body = frame + bytes(300)
v2 = b'ID3\x03\x00\x00' + bytes((len(body) >> s) & 0x7f for s in (21, 14, 7, 0)) + body
tag = (b'TAG' + field(title, 30) + field("The Long Band", 30) + field("One Long Night", 30)
       + field("1999", 4) + field("", 28) + b'\0\x01' + bytes([17]))
open(os.path.join(work, 'music', '0 both tags.mp3'), 'wb').write(v2 + audio + tag)
open(os.path.join(work, 'settings.ini'), 'wb').write(
    ('Directories=%s/music\r\nMainWidth=10500\r\nMainHeight=7500\r\n'
     'MainLVWColumnWidthInfo=3600\r\nMainLVWColumnWidthFilename=5000\r\n' % work).encode())
PY
cd "$WORK"
./vamlox > vamlox.log 2>&1 &
PID=$!
for i in $(seq 1 50); do xdotool search --name '^vamlox$' >/dev/null 2>&1 && break; sleep 0.2; done
sleep 2
S=${QT_SCALE_FACTOR:-1}
at() { echo $(awk "BEGIN{print int($1*$S)}") $(awk "BEGIN{print int($2*$S)}"); }
shot() { xdotool mousemove $(at 680 480); sleep 0.7; xdotool mousemove $(at 690 490); sleep 0.7; import -window root "$OUT/$1.png"; }
xdotool mousemove $(at 400 62) click 1; sleep 0.5       # the first song: both tags
shot editor-both-tags
xdotool key ctrl+a; sleep 1                             # every song of the list
shot editor-several
xdotool mousemove $(at 252 475) click 1; sleep 0.5      # "edit": the focus is in the title box
xdotool key Tab ctrl+a; xdotool type --delay 30 "The Longer Band"
shot editor-several-edit
xdotool mousemove $(at 125 475) click 1                 # "save"
sleep 1.5
import -window root "$OUT/save-progress.png"
xdotool mousemove $(at 397 233) click 1; sleep 2        # "Cancel": the songs written stay written
shot after-cancel
xdotool mousemove $(at 400 62) click 1; sleep 0.5
xdotool key ctrl+z; sleep 3                             # undo the save
shot after-undo
