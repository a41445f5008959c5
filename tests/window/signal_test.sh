#!/usr/bin/env bash
# tolvane as the operator starts it, on a display of its own (Xvfb): COM6 on
# a pseudo terminal that nobody answers, so that every poll waits its full
# 2.4 s. SIGTERM, then SIGINT, while such a wait runs: the tool must end
# cleanly (exit code 0, not killed by the signal) before the wait would have
# ended by itself.
# Usage: signal_test.sh TOLVANE   (exit 77: Xvfb, xdotool or python3 missing)
set -euo pipefail

tolvane=$1
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 640x480x24 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/display")"
# The suite runs with the offscreen platform; this test wants the real window.
export QT_QPA_PLATFORM=xcb

# The silent line: a pseudo terminal whose master side only records what
# the tool sends.
python3 - "$dir/heard" >"$dir/pty" <<'EOF' &
import os, pty, select, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
with open(sys.argv[1], "wb", buffering=0) as heard:
    end = time.time() + 120
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            heard.write(os.read(master, 256))
EOF
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/pty" ] && break; sleep 0.05; done
export TOLVANE_COM6
TOLVANE_COM6=$(cat "$dir/pty")

ms() { echo $(($(date +%s%N) / 1000000)); }

run_once() {
  local signal=$1
  : >"$dir/heard"
  "$tolvane" >"$dir/tolvane.log" 2>&1 &
  local pid=$!
  pids+=("$pid")  # a failed run must not leave it behind
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name '^Tolvane$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.05
  done
  [ -n "$window" ] || { echo "FAIL: the window did not appear"; cat "$dir/tolvane.log"; return 1; }
  # As an operator would: type COM6 into the port list, Tab to OPEN COM, Enter.
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" ctrl+a
  xdotool type --window "$window" COM6
  xdotool key --window "$window" Tab Return
  # The first poll's request on the line: its wait has begun.
  for _ in $(seq 200); do [ "$(stat -c %s "$dir/heard")" -ge 8 ] && break; sleep 0.01; done
  [ "$(stat -c %s "$dir/heard")" -ge 8 ] || { echo "FAIL: no poll reached COM6"; return 1; }
  local sent
  sent=$(ms)
  sleep 0.3
  kill -s "$signal" "$pid"
  local killed
  killed=$(ms)
  local code=0
  wait "$pid" || code=$?
  local ended
  ended=$(ms)
  echo "SIG$signal $((killed - sent)) ms into a 2400 ms wait: tolvane ended after $((ended - killed)) ms, exit code $code"
  [ "$code" -eq 0 ] || { echo "FAIL: exit code $code"; cat "$dir/tolvane.log"; return 1; }
  # The wait would have ended 2.4 s after the request went out.
  [ $((ended - sent)) -lt 2400 ] || { echo "FAIL: the wait was not ended"; return 1; }
}

run_once TERM
run_once INT
echo "PASS"
