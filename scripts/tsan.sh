#!/usr/bin/env bash
# Builds the tests that run threads (declared THREADS, label "threads": the
# link session and its worker, the window on it, the simulator served by a
# thread, the network backends, kelmctl's signal watcher) with
# ThreadSanitizer and runs them. Which they are is said where each test is
# declared (tests/README.md); the build leaves the others out.
# Usage: scripts/tsan.sh [BUILD_DIR]   (default build/tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/tsan}
# -O1 keeps the instrumented product quick enough for the tests' timing; line
# tables (-g1) are all a report needs. Test code is built at -O0 as always.
# clang, as for scripts/sanitize.sh (here 59 s against GCC's 79 s on two cores).
scripts/sanitizer-configure.sh "$build" TOLVANE_TSAN "-O1 -g1"
cmake --build "$build" -j"$(nproc)"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitizers/tsan.supp"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(scripts/ctest-jobs.sh)" -L threads
