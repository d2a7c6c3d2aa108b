#!/usr/bin/env bash
# Installs the Debian packages that building, testing or running vamlox and harvix needs,
# but only those that dpkg reports missing. Usage: install-deps.sh [build|test|run|all]...
#   build  compiler, CMake, Qt 6 (with its SVG module), libcurl, ICU, TagLib, SQLite, GoogleTest,
#          Google Benchmark
#   test   build + what the tests start: Python with pyftpdlib, D-Bus, a virtual display
#          with xdotool for the installed programs, the desktop entry and AppStream
#          validators, dpkg-dev for the package's computed dependencies, setfacl (acl) for
#          the access lists a rewritten song file keeps
#   run    build + the default player and volume control
#   fuzz   test + clang with its sanitizer and fuzzer runtimes, llvm-symbolizer for traces
#   all    everything above, plus the tools for screenshots under Xvfb (with a window
#          manager for maximized windows and a tray for the notification-area icon) and
#          for drawing the pictures (resources/make-images.sh)
set -euo pipefail

build=(g++ cmake make pkg-config qt6-base-dev qt6-svg-dev libcurl4-openssl-dev libicu-dev libtag1-dev
       libsqlite3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev)
test=(python3 python3-pyftpdlib dbus dbus-bin xvfb xauth xdotool desktop-file-utils appstream
      dpkg-dev acl)
run=(audacious pavucontrol)
fuzz=(clang libclang-rt-14-dev llvm-14)
shots=(xvfb xauth xdotool imagemagick librsvg2-bin trayer openbox)

want=()
[ $# -gt 0 ] || set -- build
for what in "$@"; do
  case "$what" in
    build) want+=("${build[@]}") ;;
    test)  want+=("${build[@]}" "${test[@]}") ;;
    run)   want+=("${build[@]}" "${run[@]}") ;;
    fuzz)  want+=("${build[@]}" "${test[@]}" "${fuzz[@]}") ;;
    all)   want+=("${build[@]}" "${test[@]}" "${run[@]}" "${fuzz[@]}" "${shots[@]}") ;;
    *) echo "install-deps.sh: unknown set '$what'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    case " ${missing[*]-} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps.sh: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
