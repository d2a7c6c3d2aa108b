#!/usr/bin/env bash
# One entry point for building, running and testing.
#   scripts/dev.sh run              install what is missing, build the two programs, start vamlox
#   scripts/dev.sh harvix           install what is missing, build the two programs, start harvix
#   scripts/dev.sh test [--quick]   install what is missing, build, run the whole test suite
#                                   (CTest); then the sanitizer suite, the library scan's tests
#                                   under ThreadSanitizer and 20 s of every fuzz target.
#                                   --quick: the normal suite only.
#   scripts/dev.sh asan             the whole test suite built with AddressSanitizer and
#                                   UndefinedBehaviorSanitizer (gcc), in build-asan/
#   scripts/dev.sh fuzz [seconds]   build the libFuzzer targets (clang) in build-fuzz/ and run
#                                   each from its seed corpus for the given time (default 30)
#   scripts/dev.sh tsan [ctest args]  the tests built with ThreadSanitizer (gcc), in
#                                   build-tsan/; without arguments the tests of the code that
#                                   runs on several threads: the library scan, collation keys
# Extra arguments after "test", "test --quick", "asan" and "tsan" go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
build_dir=${BUILD_DIR:-build}
build_type=${BUILD_TYPE:-RelWithDebInfo}

configure_and_build() {
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" "$@"
  cmake --build "$build_dir" -j "$jobs"
}

# The two programs only (vamlox starts the harvix beside it): what running needs, not the
# tests and benchmarks, which the same build directory keeps for "test".
configure_and_build_programs() {
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" "$@"
  cmake --build "$build_dir" -j "$jobs" --target vamlox harvix
}

# Sanitizer and fuzz builds: -O1 with line tables only compiles in about two thirds of the
# time of -O2 -g, and the reports still name file and line.
sanitized_flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

run_suite() {
  (cd "$1" && shift && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "$@")
}

# The whole suite built with the sanitizers; their options and the leak suppressions are
# compiled into every program (tests/sanitizer/).
asan_suite() {
  local build_dir=build-asan
  configure_and_build -DVAMLOX_SANITIZE=ON -DVAMLOX_BUILD_BENCH=OFF "${sanitized_flags[@]}"
  run_suite build-asan "$@"
}

# The tests built with ThreadSanitizer. Qt itself is not built with it, so a hand-over
# through Qt (posted events, its own thread pools) looks like a race to it: only code whose
# threads meet through the standard library alone is checked, by default the library scan
# (its pool, the walk, the tag reads) and the library check that uses the same pool.
tsan_suite() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE="$build_type" -DVAMLOX_TSAN=ON -DVAMLOX_BUILD_BENCH=OFF \
    "${sanitized_flags[@]}"
  if [ $# -gt 0 ]; then
    cmake --build build-tsan -j "$jobs"
  else
    # The library's and the common helpers' test programs alone: a few minutes of building.
    cmake --build build-tsan -j "$jobs" --target test_library test_common
    set -- -R 'ParallelScan|EnumFile|PlaylistAddDirectory|MP3File|CollationKeys|LibraryCheck|LibraryCache'
  fi
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1} run_suite build-tsan "$@"
}

# Builds the fuzz targets and runs each for the given seconds, one after the other, from
# its seed corpus. New inputs go to a scratch corpus outside the repository; an input that
# breaks a target (crash-, leak-, timeout-, oom-, slow-unit- files) lands in
# build-fuzz/findings/. The targets run inside build-fuzz/, so nothing they or libFuzzer
# write by a relative name reaches the source tree. Fails when any target found something.
fuzz_all() {
  local seconds=$1
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE="$build_type" -DVAMLOX_FUZZ=ON \
    -DVAMLOX_BUILD_TESTS=OFF -DVAMLOX_BUILD_BENCH=OFF "${sanitized_flags[@]}"
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
  fi

  local scratch findings logs root=$PWD
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vamlox-fuzz.XXXXXX")
  findings=$PWD/build-fuzz/findings
  logs=$PWD/build-fuzz/logs
  mkdir -p "$findings" "$logs"
  local failed=() target name dict
  for target in build-fuzz/fuzz/fuzz_*; do
    name=$(basename "$target")
    mkdir -p "$scratch/$name"
    dict=()
    [ -f "tests/fuzz/dict/$name.dict" ] && dict=(-dict="$root/tests/fuzz/dict/$name.dict")
    printf '%-22s %4s s ... ' "$name" "$seconds"
    if (cd build-fuzz && "$root/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix="$findings/$name-" "$scratch/$name" "$root/tests/fuzz/corpus/$name") \
        >"$logs/$name.log" 2>&1; then
      # The last status line: runs, coverage, features, corpus.
      grep -E '^#[0-9]+' "$logs/$name.log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 runs, /'
    else
      echo "FOUND SOMETHING (log: $logs/$name.log)"
      tail -n 40 "$logs/$name.log" >&2
      failed+=("$name")
    fi
  done
  rm -rf "$scratch"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]}; inputs in $findings" >&2
    return 1
  fi
}

what=${1:-}
[ $# -gt 0 ] && shift
case "$what" in
  run)
    scripts/install-deps.sh run
    configure_and_build_programs
    exec "$build_dir/bin/vamlox" "$@"
    ;;
  harvix)
    scripts/install-deps.sh build
    configure_and_build_programs
    exec "$build_dir/bin/harvix" "$@"
    ;;
  test)
    quick=false
    if [ "${1:-}" = "--quick" ]; then
      quick=true
      shift
    fi
    if $quick; then
      scripts/install-deps.sh test
    else
      scripts/install-deps.sh test fuzz
    fi
    configure_and_build
    run_suite "$build_dir" "$@"
    if ! $quick; then
      echo "== sanitizer suite (build-asan) =="
      asan_suite "$@"
      echo "== thread sanitizer: library scan, collation keys (build-tsan) =="
      tsan_suite
      echo "== fuzzing, ${FUZZ_SECONDS:-20} s per target (build-fuzz) =="
      fuzz_all "${FUZZ_SECONDS:-20}"
    fi
    ;;
  asan)
    scripts/install-deps.sh test
    asan_suite "$@"
    ;;
  tsan)
    scripts/install-deps.sh test
    tsan_suite "$@"
    ;;
  fuzz)
    scripts/install-deps.sh fuzz
    fuzz_all "${1:-30}"
    ;;
  *)
    echo "usage: scripts/dev.sh run|harvix|test [--quick]|asan|tsan|fuzz [seconds]" >&2
    exit 2
    ;;
esac
