#!/usr/bin/env bash
# One entry point for building, running and testing.
#   scripts/dev.sh run     install what is missing, build, start vamlox
#   scripts/dev.sh test    install what is missing, build, run the whole test suite (CTest)
#   scripts/dev.sh harvix  install what is missing, build, start harvix
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
build_dir=${BUILD_DIR:-build}

configure_and_build() {
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
  cmake --build "$build_dir" -j "$jobs"
}

what=${1:-}
[ $# -gt 0 ] && shift
case "$what" in
  run)
    scripts/install-deps.sh run
    configure_and_build
    exec "$build_dir/bin/vamlox" "$@"
    ;;
  harvix)
    scripts/install-deps.sh build
    configure_and_build
    exec "$build_dir/bin/harvix" "$@"
    ;;
  test)
    scripts/install-deps.sh test
    configure_and_build
    cd "$build_dir"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "$@"
    ;;
  *)
    echo "usage: scripts/dev.sh run|test|harvix" >&2
    exit 2
    ;;
esac
