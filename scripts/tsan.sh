#!/usr/bin/env bash
# Builds the tests that run threads (label "threads": the link session, its
# worker and the window on it) with ThreadSanitizer and runs them.
# Usage: scripts/tsan.sh [BUILD_DIR]   (default build/tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/tsan}
# -O1 keeps the instrumented threads quick enough for the tests' timing; line
# tables (-g1) are all a report needs and build in two thirds of the time.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" -DTOLVANE_WERROR=ON \
  -DTOLVANE_TSAN=ON >/dev/null
# Only the labelled tests' executables, and what they start (kelm-sim).
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\(.*\): phony$/\1/p' |
  grep -x -f scripts/tsan-targets.txt)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitizers/tsan.supp"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L threads
