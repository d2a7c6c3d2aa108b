#!/bin/bash
# The installed programs keep their files in the XDG directories, a portable copy beside
# itself. Runs the programs of a staged install (DESTDIR) and a copy of the build's
# programs on a virtual display, with HOME and the XDG variables in a scratch directory,
# and drives them as a user would: a click on a toolbar button, the window's close.
#   xvfb-run -a -s "-screen 0 1024x768x24" installed_programs.sh STAGE/usr BUILD_BIN
# Click places are pixels of vamlox's window at 0,0 (no window manager), 96 DPI, Fusion.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath "$1")
build_bin=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A failure shows what the programs printed (a platform plugin that could not start, say).
fail() { echo "FAIL: $*" >&2; cat "$work/programs.log" >&2 2>/dev/null || true; exit 1; }
# Waits (at most a minute: a deadline, not a measurement) until the command succeeds.
wait_for() {
  local what=$1; shift
  for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "$what"
}
window_of() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
# Starts a program in the background; its pid in $started.
start() { "$@" >>"$work/programs.log" 2>&1 & started=$!; pids+=("$started"); }
# Closes the program's window and waits for the program to end with status 0.
close_and_end() {
  local name=$1 pid=$2 window
  wait_for "$name shows its window" window_of "$name"
  window=$(window_of "$name")
  /usr/bin/python3 "$here/closewindow.py" "$window"
  wait_for "$name ends after its window was closed" bash -c "! kill -0 $pid"
  wait "$pid" || fail "$name ended with status $?"
}
click() { xdotool mousemove "$1" "$2" click 1; }
files_in() { (cd "$1" && find . -type f | sort | tr '\n' ' '); }

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache
export QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion QT_SCALE_FACTOR=1 QT_FONT_DPI=96
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
bin=$prefix/bin
before=$(files_in "$bin")

# Every menu entry's icon is in the theme, scalable and as PNGs.
for entry in "$prefix"/share/applications/*.desktop; do
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry: no scalable icon $icon"
  for size in 16 32 48 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "$entry: no $size px icon $icon"
  done
done

# Installed vamlox, first start: settings.ini lands in its config folder, nothing beside it.
start "$bin/vamlox"
close_and_end vamlox "$started"
settings=$XDG_CONFIG_HOME/vamlox/settings.ini
[ -f "$settings" ] || fail "vamlox wrote no $settings"
grep -q '^MainWindowVisible=True' "$settings" || fail "settings.ini lacks the window's state"
[ "$(files_in "$bin")" = "$before" ] || fail "files appeared beside the installed programs: $(files_in "$bin")"
[ -f "$XDG_CACHE_HOME/vamlox/library.sqlite" ] || fail "the library cache is not in the cache folder"

# Second start with a fake player and one song: "play" hands the song over in a playlist
# under the runtime directory; "search" starts the installed harvix beside vamlox.
mkdir -p "$work/music"
{ head -c 300 /dev/zero; printf 'TAG%-30s%-30s%-30s%-4s%-30s\x0c' Title Artist Album 2000 ''; } >"$work/music/song.mp3"
cat >"$work/player.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/args.part"
for a in "\$@"; do if [ -f "\$a" ]; then cp "\$a" "$work/playlist.copy"; fi; done
mv "$work/args.part" "$work/args.txt"
EOF
chmod +x "$work/player.sh"
printf 'PlayerEXE=%s\r\nDirectories=%s\r\n' "$work/player.sh" "$work/music" >>"$settings"
start "$bin/vamlox"
vamlox=$started
wait_for "vamlox shows its window" window_of vamlox
click 12 47 # "play"
wait_for "the player was started" test -f "$work/args.txt"
# One file in the runtime directory's vamlox/ folder, named to the player, holding the song.
handed=$(find "$XDG_RUNTIME_DIR/vamlox" -mindepth 1)
[ "$(printf '%s\n' "$handed" | wc -l)" = 1 ] && [ -f "$handed" ] ||
  fail "the runtime directory holds '$handed', not one playlist"
case ${handed##*/} in temp-??????.m3u) ;; *) fail "the handed-over playlist is named '${handed##*/}'" ;; esac
[ "$(cat "$work/args.txt")" = "$handed" ] || fail "the player got '$(cat "$work/args.txt")', not $handed"
[ "$(cat "$handed")" = "$(printf '%s\r' "$work/music/song.mp3")" ] ||
  fail "the handed-over playlist holds '$(cat "$handed")'"
cmp -s "$handed" "$work/playlist.copy" || fail "the player read another playlist than the one it was named"

click 12 174 # "search"
wait_for "harvix was started from vamlox" window_of harvix
cmp -s "$prefix/share/harvix/harvix.dat" "$XDG_CONFIG_HOME/harvix/harvix.dat" ||
  fail "harvix's site list was not copied into its config folder"
[ ! -e "$XDG_CONFIG_HOME/harvix/harvix.ini" ] || fail "harvix.ini exists before harvix closed"
/usr/bin/python3 "$here/closewindow.py" "$(window_of harvix)"
# harvix was started detached, so its end shows by the history it writes when it closes.
wait_for "harvix wrote its history into its config folder" test -f "$XDG_CONFIG_HOME/harvix/harvix.ini"
close_and_end vamlox "$vamlox"
grep -q "^PlayerEXE=$work/player.sh" "$settings" || fail "settings.ini lost the player"
[ "$(files_in "$bin")" = "$before" ] || fail "files appeared beside the installed programs: $(files_in "$bin")"
[ -f "$XDG_CACHE_HOME/vamlox/library.sqlite" ] || fail "the library cache is not in the cache folder"

# A copy of the build's programs is portable: its files stay beside it, none in HOME.
portable=$work/portable
mkdir -p "$portable"
cp "$build_bin/vamlox" "$build_bin/harvix" "$build_bin/harvix.dat" "$portable/"
rm -rf "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"/*
start "$portable/vamlox"
close_and_end vamlox "$started"
start "$portable/harvix"
close_and_end harvix "$started"
[ "$(files_in "$portable")" = "./harvix ./harvix.dat ./harvix.ini ./library.sqlite ./settings.ini ./vamlox " ] ||
  fail "the portable folder holds: $(files_in "$portable")"
[ ! -e "$XDG_CONFIG_HOME" ] || fail "the portable programs wrote into $XDG_CONFIG_HOME"
echo "installed and portable programs keep their files where they should"
