#!/bin/sh
# The real harvix against a hostile site on a local HTTP server, driven with xdotool under
# a virtual display: a page whose links hold control characters and a direction override,
# and (with BIG=1) ten pages of 700,000 FTP links and one link of 20 MB, searched with ten
# workers. Prints the program's peak and final resident memory; screenshots of the window
# during and after the search and of a copied result pasted into the keyword box.
#   [BIG=1] [THREADS=1] xvfb-run -a -s "-screen 0 1024x768x24" \
#       tests/search/harvix_hostile_shots.sh build/bin/harvix OUTDIR [SCALE]
# Places are pixels of the window at 96 DPI, times SCALE (for QT_SCALE_FACTOR).
set -e
HARVIX=$(realpath "$1"); OUT=$(realpath "$2"); S=${3:-1}
HERE=$(dirname "$(realpath "$0")")
WORK=$(mktemp -d)
trap 'kill $PID $SRV 2>/dev/null; rm -rf "$WORK"' EXIT
cp "$HARVIX" "$WORK"/
mkdir -p "$WORK/www" "$OUT"
/usr/bin/python3 - "$WORK/www/hostile.html" <<'PY'
import sys
open(sys.argv[1], "wb").write(
    b'<a href="ftp://h.example/song.mp3%0Aecho INJECTED%0A">a</a>'
    b'<a href="ftp://h.example/%1B[31mred%00">b</a>'
    b'<a href="ftp://h.example/\xe2\x80\xae3pm.exe">c</a>'
    b'<a href="ftp://h.example/My%20Song.mp3">d</a>')
PY
/usr/bin/python3 "$HERE/core/httpserver.py" "$WORK/www" > "$WORK/port" &
SRV=$!
while [ ! -s "$WORK/port" ]; do sleep 0.1; done
PORT=$(head -1 "$WORK/port")
{
  echo "[all]"
  echo "http://127.0.0.1:$PORT/hostile.html?q=*"
  if [ -n "$BIG" ]; then
    for i in 0 1 2 3 4 5 6 7 8 9; do echo "http://127.0.0.1:$PORT/links?n=700000&page=$i&q=*"; done
    echo "http://127.0.0.1:$PORT/longlink?size=20000000&q=*"
  fi
  echo "[leech]"
} > "$WORK/harvix.dat"
"$WORK/harvix" &
PID=$!
for i in $(seq 1 50); do xdotool search --name '^harvix$' >/dev/null 2>&1 && break; sleep 0.2; done
sleep 1
eval "$(xdotool getwindowgeometry --shell "$(xdotool search --name '^harvix$' | head -1)")"
at() { python3 -c "print(int($X + $1 * $S), int($Y + $2 * $S))"; }
# The "Threads:" slider to 10 (or to 1 with THREADS=1), then the keyword and Enter.
[ "${THREADS:-10}" = 1 ] && KEY=Home || KEY=End
xdotool mousemove $(at 90 88) click 1 key $KEY
xdotool mousemove $(at 130 34) click 1
xdotool type --delay 30 'song'
xdotool key Return
sleep 3
import -window root "$OUT/harvix-during.png"
# The search has ended once the program stops using the processor for a second.
LAST=
for i in $(seq 1 180); do
  sleep 1
  NOW=$(awk '{print $14 + $15}' /proc/$PID/stat)
  [ "$NOW" = "$LAST" ] && break
  LAST=$NOW
done
grep -E 'VmHWM|VmRSS' /proc/$PID/status
import -window root "$OUT/harvix-results.png"
# Double-click the second result, then paste the clipboard into the keyword box.
xdotool mousemove $(at 60 140) click --repeat 2 --delay 80 1
xdotool mousemove $(at 130 34) click 1 key ctrl+a ctrl+v
sleep 0.5
import -window root "$OUT/harvix-pasted.png"
