#!/usr/bin/env bash
# kelmctl's CPU per poll against a live kelm-sim (its own process, so its CPU
# is not counted): `kelmctl watch --count N` at the window's 250 ms, and the
# same polls back to back. Process CPU (user + system), voluntary context
# switches and peak memory come from wait4() on kelmctl itself, to the
# microsecond; the polls and good replies from kelmctl's summary. One
# `--count 1` run first measures what starting kelmctl costs by itself (port
# discovery, the open), so that the share while watching is shown beside the
# share of the whole run.
# kelmctl's CSV goes to /dev/null: the figure is kelmctl's own work. On this
# kind of machine a line into a file or a pipe costs the writer more than the
# rest of a silent poll (the file system or the reader is woken), so with
# --silent a second kelmctl beside the first writes its CSV into a file, and
# its row shows what that adds.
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
dir=$(mktemp -d)
pids=()  # the simulators
# The runs of one interval in the background, while they run: once reaped,
# their pids may be other programs' by the time this script ends.
floor_pid=
file_pid=
floor="$build/bench/tolvane-bench-silent-floor"
end_all() {
  local p
  for p in "$floor_pid" "$file_pid" "${pids[@]}"; do [ -z "$p" ] || kill "$p" 2>/dev/null || true; done
  # The measuring Python ends its kelmctl and reads its summary from $dir.
  for p in "$floor_pid" "$file_pid"; do [ -z "$p" ] || wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap end_all EXIT

# A simulator on $dir/NAME; its pid joins those ended at exit.
start_sim() {
  "$sim" --link "$dir/$1" --baud "$sim_rate" >"$dir/$1.sim.out" 2>"$dir/$1.sim.err" &
  pids+=($!)
}
sim_started() {
  for _ in $(seq 100); do [ -s "$dir/$1.sim.out" ] && return 0; sleep 0.05; done
  return 1
}
start_sim com1
file_too=0
[ "$silent" = 1 ] || floor=
if [ "$silent" = 1 ]; then
  start_sim com3
  file_too=1
  if [ -x "$floor" ]; then start_sim com2; else floor=; fi
fi
sim_started com1 || { echo "kelm-sim did not start: $(cat "$dir/com1.sim.err")" >&2; exit 1; }
if [ "$file_too" = 1 ] && ! sim_started com3; then
  echo "the second simulator did not start: no run into a file" >&2
  file_too=0
fi
if [ -n "$floor" ] && ! sim_started com2; then
  echo "the silent floor's simulator did not start: no floor beside kelmctl" >&2
  floor=
fi

# watch_once PORT OUT COUNT INTERVAL: kelmctl's CSV into OUT.
# Prints: wall s, user s, system s, voluntary switches, peak KiB, polls, good;
# fails, saying why, when kelmctl gave no summary (it crashed or was killed):
# such a run measured nothing. Called only in a subshell ($(...), &), which
# the measuring Python replaces, so that the pid of a run in the background
# is the one that ends kelmctl when it is ended.
watch_once() {
  TOLVANE_COM1="$dir/$1" exec python3 -c '
import os, re, signal, subprocess, sys, threading, time
start = time.monotonic()
peak = 0
def sample_peak(pid):
    global peak
    while True:
        try:
            for line in open(f"/proc/{pid}/status"):
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
        except (OSError, ValueError):
            return
        time.sleep(0.05 if time.monotonic() - start < 1 else 2)
with open(sys.argv[1], "w") as out, open(sys.argv[2], "w") as err:
    child = subprocess.Popen(sys.argv[3:], stdout=out, stderr=err)
    # Peak memory from the status of the child itself, looked at often while
    # it starts and then every 2 s so as not to disturb it: the ru_maxrss of
    # wait4 would count this interpreter, whose pages the child had until its
    # exec.
    threading.Thread(target=sample_peak, args=(child.pid,), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: child.terminate())
    _, status, ru = os.wait4(child.pid, 0)
wall = time.monotonic() - start
# "watch: 400 requests, 0 good; ..."
err = open(sys.argv[2]).read()
m = re.search(r"(\d+) requests?, (\d+) good", err)
if not m:
    sys.exit(f"kelmctl gave no summary (wait status {status}): {err[-300:]!r}")
print(f"{wall:.3f} {ru.ru_utime:.6f} {ru.ru_stime:.6f} {ru.ru_nvcsw} {peak} {m.group(1)} {m.group(2)}")
' "$2" "$dir/$1.err" "$kelmctl" --format csv watch --count "$3" --interval "$4"
}

started=$(watch_once com1 /dev/null 1 0)
read -r _ su ss _ _ _ _ <<<"$started"
echo "kelmctl watch at 19200 against kelm-sim at $sim_rate (moving inputs, wire pacing), $count polls;"
awk -v u="$su" -v s="$ss" 'BEGIN { printf "starting kelmctl and one poll cost %.1f ms of CPU\n", (u + s) * 1000 }'
printf '%-12s %8s %8s %10s %10s %10s %14s %12s %14s %10s %10s\n' interval polls good "wall s" "user ms" \
  "sys ms" "CPU us/poll" "core share" "after start" "peak KiB" "switches"

# row LABEL "WALL USER SYS SWITCHES PEAK POLLS GOOD" NOTE: one line of the table.
row() {
  local wall user sys switches peak polls good
  read -r wall user sys switches peak polls good <<<"$2"
  awk -v i="$1" -v p="$polls" -v g="$good" -v w="$wall" -v u="$user" -v s="$sys" -v m="$peak" \
    -v x="$switches" -v start="$su $ss" -v note="$3" \
    'BEGIN { split(start, st, " "); cpu = (u + s) * 1000; share = 100 * (u + s) / w;
             after = 100 * (u + s - st[1] - st[2]) / w;
             printf "%-12s %8d %8d %10.2f %10.1f %10.1f %14.0f %11.3f%% %13.3f%% %10d %10d", i, p, g,
                    w, u * 1000, s * 1000, cpu * 1000 / (p > 0 ? p : 1), share, after, m, x;
             if (note == "verdict") printf "   target <= 0.1 %%: %s", share <= 0.1 ? "met" : "MISSED";
             else if (note != "") printf "   %s", note;
             printf "\n" }'
}

fs=$(df -T "$dir" 2>/dev/null | awk 'NR == 2 {print $2}')
for interval in "${intervals[@]}"; do
  floor_pid=
  file_pid=
  if [ -n "$floor" ]; then
    "$floor" "$dir/com2" "$count" "$interval" >/dev/null 2>"$dir/floor.txt" &
    floor_pid=$!
  fi
  if [ "$file_too" = 1 ]; then
    watch_once com3 "$dir/polls.csv" "$count" "$interval" >"$dir/file.txt" &
    file_pid=$!
  fi
  measured=$(watch_once com1 /dev/null "$count" "$interval")
  row "$interval ms" "$measured" "$([ "$silent" = 1 ] && echo verdict)"
  if [ -n "$file_pid" ]; then
    if wait "$file_pid"; then
      row "$interval ms" "$(cat "$dir/file.txt")" "the same beside it, its CSV into a file (${fs:-?})"
    else
      echo "the run into a file failed: see above"
    fi
    file_pid=
  fi
  if [ -n "$floor_pid" ]; then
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
kill "${pids[0]}" 2>/dev/null || true
wait "${pids[0]}" || true
echo "the simulator's own count: $(cat "$dir/com1.sim.err")"
