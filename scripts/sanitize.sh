#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test. Usage: scripts/sanitize.sh [BUILD_DIR]   (default build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/asan}
# -O0 with line tables only (-g1): reports still name every line, and on two
# cores the build takes about a third of what -O1 -g took (a window test file:
# 17 s against 54 s); the tests wait on lines and clocks, so they run about
# as fast.
# clang builds it (scripts/sanitizer-configure.sh): it instruments at less
# than half GCC's compile time (the whole build on two cores: 85 s against
# 184 s), and a second compiler's warnings keep the code portable. The
# shipped programs and the normal stage stay with GCC.
scripts/sanitizer-configure.sh "$build" TOLVANE_SANITIZE "-O0 -g1"
cmake --build "$build" -j"$(nproc)"

# Stop at the first report; leaks are checked, with only the library-level
# suppressions of the repository.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(scripts/ctest-jobs.sh)"
