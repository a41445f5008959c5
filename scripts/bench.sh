#!/usr/bin/env bash
# Builds and runs the benchmarks; docs/performance.md says how to read them.
# Usage: scripts/bench.sh [--quick] [--no-half-speed]
#   --quick          40 round trips per cell, 10 s window runs and 80 kelmctl polls instead of
#                    200, 30 s and 400
#   --no-half-speed  skip the second run on one core shared with a busy loop
# Everything printed also goes to build/bench/bench-<date>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

exchanges=200
seconds=30
polls=400
half_speed=1
for arg in "$@"; do
  case "$arg" in
    --quick) exchanges=40 seconds=10 polls=80 ;;
    --no-half-speed) half_speed=0 ;;
    *) sed -n '2,7p' "$0" >&2; exit 2 ;;
  esac
done

# libmodbus only for the comparison (the tool itself never links it).
scripts/deps.sh libmodbus-dev
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tolvane-bench tolvane-bench-window tolvane-bench-stall \
  tolvane-bench-silent-floor kelm-sim kelmctl \
  >"$build/build.log" || { cat "$build/build.log" >&2; exit 1; }
bench="$build/bench/tolvane-bench"
window="$build/bench/tolvane-bench-window"
stall="$build/bench/tolvane-bench-stall"

log="$build/bench-$(date +%Y%m%d-%H%M%S).txt"
exec > >(tee "$log") 2>&1
# Qt wants a private runtime directory; a fresh one keeps its warning out of the figures.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR

echo "### this machine ($(nproc) CPUs)"
"$bench" --exchanges "$exchanges"
for scenario in live silent idle; do
  QT_QPA_PLATFORM=offscreen "$window" "$scenario" --seconds "$seconds"
done
# The same live run with the line monitor and the trend open.
QT_QPA_PLATFORM=offscreen "$window" live --tools --seconds "$seconds"
QT_QPA_PLATFORM=offscreen "$stall" --seconds 12
bench/kelmctl_watch.sh "$build" "$polls"
# The silent line: every poll waits out its 200 ms bound.
bench/kelmctl_watch.sh --silent "$build" "$polls" 250

if [ "$half_speed" -eq 1 ]; then
  # The last CPU this shell may use; the benchmark and a busy loop share it,
  # so whatever the benchmark does while runnable goes at half speed.
  cpu=$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status | tr ',' '\n' | tail -n1 | sed 's/.*-//')
  taskset -c "$cpu" bash -c 'while :; do :; done' &
  hog=$!
  trap 'kill "$hog" 2>/dev/null || true' EXIT
  echo
  echo "### a machine half as fast: CPU $cpu shared with a busy loop (pid $hog)"
  taskset -c "$cpu" "$bench" timeouts pauses cancel
  taskset -c "$cpu" "$bench" --exchanges 40 roundtrip
  kill "$hog"
  wait "$hog" 2>/dev/null || true
  trap - EXIT
fi
rm -rf "$XDG_RUNTIME_DIR"
echo "figures saved in $log"
