#!/usr/bin/env bash
# kelmctl's CPU per poll against a live kelm-sim (its own process, so its CPU
# is not counted): `kelmctl watch --count N` at the window's 250 ms, and the
# same polls back to back. Process CPU (user + system) and voluntary context
# switches come from wait4(), to the microsecond; peak memory from
# /usr/bin/time; the polls and good replies from kelmctl's CSV lines. One
# `--count 1` run first measures what starting kelmctl costs by itself (port
# discovery, the open), so that the share while watching is shown beside the
# share of the whole run.
# With --silent the simulator runs at 9600 and never hears the 19200 requests:
# every poll waits out its 200 ms bound; the target is then at most 0.1 % of a
# core. Beside each such run, on a second silent simulator, the silent floor
# (bench/silent_floor.cpp, when built) makes the same polls with kelmctl's
# system calls and nothing else: what this machine charges for them.
# Usage: bench/kelmctl_watch.sh [--silent] BUILD_DIR [COUNT] [INTERVAL_MS...]
#        (default: 400 polls at 250 and at 0 ms)
set -euo pipefail
sim_rate=19200
silent=0
if [ "${1:-}" = --silent ]; then
  sim_rate=9600
  silent=1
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
floor="$build/bench/tolvane-bench-silent-floor"
floor_sim_pid=
floor_pid=
end_all() {
  local p
  for p in "$floor_pid" "$floor_sim_pid" "$sim_pid"; do [ -z "$p" ] || kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap end_all EXIT
"$sim" --link "$dir/com1" --baud "$sim_rate" >"$dir/sim.out" 2>"$dir/sim.err" &
sim_pid=$!
if [ "$silent" = 1 ] && [ -x "$floor" ]; then
  "$sim" --link "$dir/com2" --baud "$sim_rate" >"$dir/floor-sim.out" 2>/dev/null &
  floor_sim_pid=$!
else
  floor=
fi
for _ in $(seq 100); do [ -s "$dir/sim.out" ] && { [ -z "$floor" ] || [ -s "$dir/floor-sim.out" ]; } && break; sleep 0.05; done
[ -s "$dir/sim.out" ] || { echo "kelm-sim did not start: $(cat "$dir/sim.err")" >&2; exit 1; }
if [ -n "$floor" ] && [ ! -s "$dir/floor-sim.out" ]; then
  echo "the silent floor's simulator did not start: no floor beside kelmctl" >&2
  floor=
fi

# Prints: wall s, user s, system s, voluntary switches, peak KiB, polls, good.
watch_once() {
  TOLVANE_COM1="$dir/com1" python3 -c '
import os, subprocess, sys, time
start = time.monotonic()
with open(sys.argv[1], "w") as out:
    child = subprocess.Popen(sys.argv[2:], stdout=out)
    _, _, ru = os.wait4(child.pid, 0)
print(f"{time.monotonic() - start:.3f} {ru.ru_utime:.6f} {ru.ru_stime:.6f} {ru.ru_nvcsw}", end=" ")
' "$dir/polls.csv" /usr/bin/time -f '%M' -o "$dir/time" \
    "$kelmctl" --quiet --format csv watch --count "$1" --interval "$2"
  # the last line: time puts "Command exited with non-zero status N" before it
  echo "$(tail -n1 "$dir/time") $(($(wc -l <"$dir/polls.csv") - 1))" \
    "$(awk -F, 'NR > 1 && $3 == "good"' "$dir/polls.csv" | wc -l)"
}

read -r _ su ss _ _ _ _ < <(watch_once 1 0)
echo "kelmctl watch at 19200 against kelm-sim at $sim_rate (moving inputs, wire pacing), $count polls;"
awk -v u="$su" -v s="$ss" 'BEGIN { printf "starting kelmctl and one poll cost %.1f ms of CPU\n", (u + s) * 1000 }'
printf '%-12s %8s %8s %10s %10s %10s %14s %12s %14s %10s %10s\n' interval polls good "wall s" "user ms" \
  "sys ms" "CPU us/poll" "core share" "after start" "peak KiB" "switches"
for interval in "${intervals[@]}"; do
  if [ -n "$floor" ]; then
    "$floor" "$dir/com2" "$count" "$interval" >/dev/null 2>"$dir/floor.txt" &
    floor_pid=$!
  fi
  read -r wall user sys switches peak polls good < <(watch_once "$count" "$interval")
  awk -v i="$interval ms" -v p="$polls" -v g="$good" -v w="$wall" -v u="$user" -v s="$sys" -v m="$peak" \
    -v x="$switches" -v start="$su $ss" -v silent="$silent" \
    'BEGIN { split(start, st, " "); cpu = (u + s) * 1000; share = 100 * (u + s) / w;
             after = 100 * (u + s - st[1] - st[2]) / w;
             printf "%-12s %8d %8d %10.2f %10.1f %10.1f %14.0f %11.3f%% %13.3f%% %10d %10d", i, p, g,
                    w, u * 1000, s * 1000, cpu * 1000 / p, share, after, m, x;
             if (silent) printf "   target <= 0.1 %%: %s", share <= 0.1 ? "met" : "MISSED";
             printf "\n" }'
  if [ -n "$floor" ]; then
    code=0
    wait "$floor_pid" || code=$?
    floor_pid=
    fpolls=
    fswitches=
    [ "$code" != 0 ] || read -r fpolls fwall fcpu fswitches <"$dir/floor.txt" || true
    if [ -n "$fswitches" ] && [ "${fpolls:-0}" -gt 0 ]; then
      awk -v i="$interval ms" -v p="$fpolls" -v w="$fwall" -v c="$fcpu" -v x="$fswitches" \
        'BEGIN { printf "%-12s %8d %8s %10.2f %21.1f %14.0f %11.3f%% %13s %10s %10d   the silent floor beside it\n",
                        i, p, "-", w, c, c * 1000 / p, c / w / 10, "-", "-", x }'
    else
      echo "the silent floor failed (exit $code): $(head -c 300 "$dir/floor.txt")"
    fi
  fi
done
[ -z "$floor_sim_pid" ] || { kill "$floor_sim_pid" 2>/dev/null || true; wait "$floor_sim_pid" || true; floor_sim_pid=; }
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" || true
sim_pid=
echo "the simulator's own count: $(cat "$dir/sim.err")"
