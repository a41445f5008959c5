#!/usr/bin/env bash
# Builds from scratch and runs every test. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=build/test
rm -rf "$build" build/asan build/tsan  # from scratch, every time (windows.sh cleans its own)
# The benchmarks are built too (at -O0), so that they keep compiling; bench.sh
# builds and runs them as they are measured.
# Line tables only (-g1): a failing test's stack still names its lines. The
# programs build at these flags; test code at -O0 (tests/declare_tests.cmake).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DTOLVANE_WERROR=ON -DTOLVANE_BENCH=ON \
  -DTOLVANE_BENCH_COMPILE_ONLY=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
# The window tests need no display. Three tests per core, since most of them
# wait (scripts/ctest-jobs.sh); the same in the stages below.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(scripts/ctest-jobs.sh)"

# Then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# about 4.5 more minutes on two cores. TOLVANE_SKIP_SANITIZE=1 leaves it out.
if [ "${TOLVANE_SKIP_SANITIZE:-0}" = 1 ]; then
  echo "Sanitizer run skipped (TOLVANE_SKIP_SANITIZE=1)."
else
  scripts/sanitize.sh build/asan
fi

# Then every test that starts threads (declared THREADS) under
# ThreadSanitizer: about 2 more minutes. TOLVANE_SKIP_TSAN=1 leaves it out.
if [ "${TOLVANE_SKIP_TSAN:-0}" = 1 ]; then
  echo "ThreadSanitizer run skipped (TOLVANE_SKIP_TSAN=1)."
else
  scripts/tsan.sh build/tsan
fi

# Then the core, its tests and kelmctl.exe cross-built for Windows and run
# under wine, kelmctl.exe against this build's kelm-sim: about 2 more
# minutes on two cores. Then the window, tolvane.exe, built against the Qt for
# mingw that scripts/windows-gui.sh keeps in a cache and run under wine as a
# Windows user runs it: about 2 more minutes; without the cache it says that
# it skipped and how to build the cache. TOLVANE_SKIP_WINDOWS=1 leaves both out.
if [ "${TOLVANE_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "Windows stages skipped (TOLVANE_SKIP_WINDOWS=1)."
else
  TOLVANE_KELM_SIM=$PWD/$build/sim/kelm-sim scripts/windows.sh
  TOLVANE_KELM_SIM=$PWD/$build/sim/kelm-sim scripts/windows-gui.sh --if-cached
fi
