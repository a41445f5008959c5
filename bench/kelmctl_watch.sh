#!/usr/bin/env bash
# kelmctl's CPU per poll against a live kelm-sim (its own process, so its CPU
# is not counted): `kelmctl watch --count N` at the window's 250 ms, and the
# same polls back to back. Process CPU (user + system) and peak memory come
# from /usr/bin/time; the polls and good replies from kelmctl's CSV lines.
# With --silent the simulator runs at 9600 and never hears the 19200 requests:
# every poll waits out its 200 ms bound.
# Usage: bench/kelmctl_watch.sh [--silent] BUILD_DIR [COUNT] [INTERVAL_MS...]
#        (default: 400 polls at 250 and at 0 ms)
set -euo pipefail
sim_rate=19200
if [ "${1:-}" = --silent ]; then
  sim_rate=9600
  shift
fi
build=$1
count=${2:-400}
shift $(( $# >= 2 ? 2 : 1 ))
intervals=("$@")
[ ${#intervals[@]} -gt 0 ] || intervals=(250 0)
kelmctl="$build/cli/kelmctl"
sim="$build/sim/kelm-sim"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

dir=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$dir"' EXIT
"$sim" --link "$dir/com1" --baud "$sim_rate" >"$dir/sim.out" 2>"$dir/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$dir/sim.out" ] && break; sleep 0.05; done

echo "kelmctl watch at 19200 against kelm-sim at $sim_rate (moving inputs, wire pacing), $count polls"
printf '%-12s %8s %8s %10s %10s %10s %14s %12s %10s\n' interval polls good "wall s" "user ms" \
  "sys ms" "CPU us/poll" "core share" "peak KiB"
for interval in "${intervals[@]}"; do
  TOLVANE_COM1="$dir/com1" /usr/bin/time -f '%e %U %S %M' -o "$dir/time" \
    "$kelmctl" --quiet --format csv watch --count "$count" --interval "$interval" >"$dir/polls.csv" || true
  # the last line: time puts "Command exited with non-zero status N" before it
  read -r wall user sys peak < <(tail -n1 "$dir/time")
  polls=$(($(wc -l <"$dir/polls.csv") - 1))
  good=$(awk -F, 'NR > 1 && $3 == "good"' "$dir/polls.csv" | wc -l)
  awk -v i="$interval ms" -v p="$polls" -v g="$good" -v w="$wall" -v u="$user" -v s="$sys" -v m="$peak" \
    'BEGIN { cpu = (u + s) * 1000; printf "%-12s %8d %8d %10.2f %10.0f %10.0f %14.0f %11.2f%% %10d\n",
             i, p, g, w, u * 1000, s * 1000, cpu * 1000 / p, 100 * (u + s) / w, m }'
done
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=
echo "the simulator's own count: $(cat "$dir/sim.err")"
