#!/usr/bin/env bash
# Builds the tool and starts it on a simulated module: kelm-sim serves on a
# pseudo terminal and COM1 is mapped to it. Usage: scripts/demo.sh [kelm-sim options]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tolvane kelm-sim

dir=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$dir"' EXIT
"$build/sim/kelm-sim" --link "$dir/com1" "$@" >"$dir/sim.out" &
sim=$!
for _ in $(seq 50); do [ -L "$dir/com1" ] && break; sleep 0.1; done
[ -L "$dir/com1" ] || { echo "kelm-sim did not start" >&2; exit 1; }
echo "Simulated module on $(readlink "$dir/com1") as COM1 (address 1, 19200 baud)."
echo "Press OPEN COM to start polling."
TOLVANE_COM1="$dir/com1" "$build/window/tolvane"
