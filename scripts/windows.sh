#!/usr/bin/env bash
# Cross-builds the core and kelmctl.exe for 64-bit Windows with mingw-w64 and
# tests them under wine. Usage: scripts/windows.sh
#
# 1. googletest (Debian's sources) and every Qt-free library, their tests and
#    kelmctl.exe are built into build/windows/ (kelmctl at
#    build/windows/cli/kelmctl.exe), statically linked, with warnings as errors.
# 2. The tests run under wine in a fresh prefix with one wineserver kept for
#    all of them, through ctest: the test suites (the Win32 backend over two
#    COM ports joined by socat), then kelmctl.exe against native kelm-sims
#    linked as the prefix's COM ports (tests/cli/kelmctl_exe_test.sh).
# 3. build/windows/kelmctl-VERSION-windows-x64.zip: kelmctl.exe and a README
#    for Windows users (data/windows/README.txt).
# It ends with ctest's summary line. The window (tolvane.exe) is not built
# here: scripts/windows-gui.sh cross-builds the Qt it needs.
#
# TOLVANE_KELM_SIM=PATH takes that native kelm-sim (scripts/test.sh gives its
# own); otherwise one is built in build/windows/host. Wine's output always goes
# to files: its helper processes would keep a pipe of $(...) open.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$repo/build/windows
triplet=x86_64-w64-mingw32
jobs=$(nproc)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

say() { echo "== $*"; }
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=scripts/windows/native-sim.sh
. scripts/windows/native-sim.sh

# mingw-w64 with POSIX threads (the win32 variant of GCC 12 has no
# std::mutex), wine, googletest's sources; socat and ser2net as device
# servers and for the joined COM ports; zip for the archive; a native
# compiler, CMake, Ninja and libudev for the native kelm-sim.
install_packages() {
  install_missing g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    mingw-w64-x86-64-dev wine wine64 googletest socat ser2net python3 zip \
    build-essential cmake ninja-build pkg-config libudev-dev
}

# From scratch, but leaving what scripts/windows-gui.sh keeps here (smoke*).
fresh_build_dir() {
  mkdir -p "$build"
  find "$build" -mindepth 1 -maxdepth 1 ! -name 'smoke*' -exec rm -rf {} +
}

# --- wine -------------------------------------------------------------------
wine_dir=""
helpers=()  # socat's pair; cleared once reaped
stop_wine() {
  local p
  for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done
  helpers=()
  if [ -n "$wine_dir" ]; then
    WINEPREFIX=$wine_dir/prefix wineserver -k 2>/dev/null || true
    rm -rf "$wine_dir"
  fi
  wine_dir=""
}
trap stop_wine EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A fresh prefix, booted in the background while the build runs: one
# wineserver for the prefix's whole life (-p), started before anything else
# starts one of its own, so that no later wine start pays for a server.
boot_wine() {
  wine_dir=$(mktemp -d)
  export WINEPREFIX=$wine_dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  (wineserver -p && wineboot -i) >"$wine_dir/boot.log" 2>&1 &
  boot_pid=$!
}

await_wine() {
  wait "$boot_pid" || { cat "$wine_dir/boot.log" >&2; echo "the wine prefix did not boot" >&2; exit 1; }
}

# Two COM ports joined back to back for the backend's tests: the two ends of
# a socat pair of pseudo terminals, linked as COM8 and COM9.
join_com_ports() {
  socat pty,raw,echo=0,link="$wine_dir/com8" pty,raw,echo=0,link="$wine_dir/com9" \
    >"$wine_dir/socat.log" 2>&1 &
  helpers+=($!)
  local i
  for i in $(seq 100); do [ -e "$wine_dir/com8" ] && [ -e "$wine_dir/com9" ] && break; sleep 0.05; done
  [ -e "$wine_dir/com9" ] || { cat "$wine_dir/socat.log" >&2; echo "socat made no pair" >&2; exit 1; }
  ln -sfn "$wine_dir/com8" "$WINEPREFIX/dosdevices/com8"
  ln -sfn "$wine_dir/com9" "$WINEPREFIX/dosdevices/com9"
}

# --- builds -------------------------------------------------------------------
# Debian's googletest sources, for mingw; gmock is not used.
build_googletest() {
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE= \
    -DCMAKE_CXX_FLAGS=-O1 -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$build/googletest/prefix" \
    >"$build/googletest.log" 2>&1 &&
    cmake --build "$build/googletest" -j"$jobs" >>"$build/googletest.log" 2>&1 &&
    cmake --install "$build/googletest" >>"$build/googletest.log" 2>&1 ||
    { tail -n 40 "$build/googletest.log" >&2; exit 1; }
}

# The product at -O2, as shipped; the tests run under the emulator, wine.
build_windows() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O2 -DTOLVANE_WERROR=ON -DTOLVANE_GUI=OFF \
    -DGTest_DIR="$build/googletest/prefix/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    -DTOLVANE_HOST_KELM_SIM="$kelm_sim" >"$build/configure.log" 2>&1 ||
    { tail -n 40 "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 ||
    { grep -m 20 -B 2 -A 8 'error' "$build/build.log" >&2 || tail -n 40 "$build/build.log" >&2; exit 1; }
}

# kelmctl.exe, stripped, and the README for Windows users with Windows' line ends.
make_zip() {
  local version zip stage
  version=$(sed -n 's/^project(Tolvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  zip=$build/kelmctl-$version-windows-x64.zip
  stage=$build/zip
  mkdir -p "$stage"
  "$triplet-strip" -o "$stage/kelmctl.exe" "$build/cli/kelmctl.exe"
  sed 's/$/\r/' data/windows/README.txt >"$stage/README.txt"
  rm -f "$zip"
  (cd "$stage" && zip -q -X "$zip" kelmctl.exe README.txt)
  say "$(basename "$zip"): $(du -k "$zip" | cut -f1) KB (kelmctl.exe, README.txt)"
}

# --- the tests ----------------------------------------------------------------
# Each skipped test with the reason it gave, one line per reason (from the
# first run's record: a run again below writes a record of its own).
skip_reasons() {
  awk '
    { sub(/\r$/, "") }  # a Windows program ends its lines so
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); sub(/  #.*/, "", name) }
    reason_next { add(name, $0); reason_next = 0 }
    /: Skipped$/ { reason_next = 1 }
    /^SKIP: / { add(name, substr($0, 7)) }
    function add(test, why) { if (!(why in count)) order[n++] = why; count[why]++; if (count[why] <= 2) names[why] = names[why] (count[why] > 1 ? ", " : "") test }
    END { for (i = 0; i < n; i++) { w = order[i]; more = count[w] > 2 ? " and " (count[w] - 2) " more" : ""; printf "   %s%s: %s\n", names[w], more, w } }
  ' "$build/Testing/first-run.log"
}

# The failed tests that printed nothing at all and ended within half a
# second, one name a line, from ctest's record of a run: the program never
# reached its main(), not even gtest's first line. Exits 1 when a failed test
# printed something or took longer (a hang cut by its time-out is silent too).
failed_without_output() {
  awk '
    { sub(/\r$/, "") }
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); sub(/  #.*/, "", name); empty = 0; took = 0 }
    /^Output:$/ { getline; getline; empty = ($0 == "<end of output>") }
    /^Test time = / { took = $4 + 0 }
    /^Test Failed\.$/ { if (empty && took < 0.5) print name; else some_other = 1 }
    END { exit some_other }
  ' "$1"
}

# Wine now and then ends a program before any of it runs: no output, about
# 0.01 s, a failure (on 25 Dec three times in 18 runs of the 457 tests on two
# cores, each time another test; 1,800 starts of one of them alone all ran).
# When every failed test is such a one, and at most three, they run once
# more, and the log says which: a crash or a time-out (ctest names them so),
# a test that printed a line, or one that fails again fails the stage.
run_again_if_wine_started_nothing() {
  local failed silent again=$build/ctest-again.log list=$build/Testing/Temporary/LastTestsFailed.log
  [ -s "$list" ] || return 1
  ! grep -q '\*\*\*Timeout\|\*\*\*Exception' "$build/ctest.log" || return 1
  failed=$(wc -l <"$list")
  silent=$(failed_without_output "$build/Testing/first-run.log") || return 1
  [ -n "$silent" ] && [ "$(wc -l <<<"$silent")" -eq "$failed" ] && [ "$failed" -le 3 ] || return 1
  say "wine ran none of $failed failed test(s), which printed nothing; running them once more:"
  sed 's/^/   /' <<<"$silent"
  TOLVANE_TEST_COM_PAIR=COM8,COM9 ctest --test-dir "$build" --rerun-failed --output-on-failure \
    >"$again" 2>&1 || { cat "$again"; return 1; }
  say "they passed the second time (log: $again)"
}

run_tests() {
  local log=$build/ctest.log code=0
  TOLVANE_TEST_COM_PAIR=COM8,COM9 ctest --test-dir "$build" -j"$jobs" --output-on-failure \
    >"$log" 2>&1 || code=$?
  cp "$build/Testing/Temporary/LastTest.log" "$build/Testing/first-run.log"
  # What failed, with its output; then why each skipped test was skipped.
  if [ "$code" != 0 ]; then
    say "failed under wine (the whole log: $log)"
    sed -n '/\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception/,/^ *Start [0-9]*: /p' "$log" | head -n 300
    sed -n '/^The following tests FAILED:/,$p' "$log"
    run_again_if_wine_started_nothing && code=0
  fi
  if grep -q '(Skipped)' "$log"; then
    say "skipped under wine, and why"
    skip_reasons
  fi
  summary=$(grep -m1 'tests passed, .* failed out of' "$log" || echo "ctest gave no summary: see $log")
  [ "$code" = 0 ] && [ -e "$build/ctest-again.log" ] && summary="$summary; run again: $(grep -m1 'tests passed' "$build/ctest-again.log")"
  return "$code"
}

main() {
  local started=$SECONDS code=0
  install_packages
  fresh_build_dir
  boot_wine
  say "building googletest, the core, its tests and kelmctl.exe for $triplet"
  build_googletest
  native_sim
  build_windows
  make_zip
  await_wine
  join_com_ports
  say "running the tests under wine ($((SECONDS - started)) s so far)"
  run_tests || code=$?
  stop_wine
  say "Windows stage done in $((SECONDS - started)) s"
  echo "$summary"
  return "$code"
}

main "$@"
