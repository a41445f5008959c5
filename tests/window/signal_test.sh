#!/usr/bin/env bash
# tolvane as the operator starts it, on a display of its own (Xvfb): COM6 on
# a pseudo terminal that nobody answers, so that every poll waits its full
# 2.4 s. SIGTERM, then SIGINT, while such a wait runs: the tool must end
# cleanly (exit code 0, not killed by the signal) before the wait would have
# ended by itself. First, a display that cannot be reached: the tool says so
# and exits with 1 instead of aborting.
#
# Every step waits for the state it needs (the display answering, the window
# mapped and focused, the request on the line) up to a generous bound, never
# for a fixed time, so that a loaded machine makes it slower, not failed.
# Usage: signal_test.sh TOLVANE   (exit 77: Xvfb, xdotool or python3 missing)
set -euo pipefail

tolvane=$1
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$(dirname "$0")/../support/test_processes.sh"

ms() { echo $(($(date +%s%N) / 1000000)); }

# The suite runs with the offscreen platform; this test wants the real window.
export QT_QPA_PLATFORM=xcb

# A display nobody serves: Qt cannot open its platform plugin.
code=0
DISPLAY=:65001 "$tolvane" >"$dir/nodisplay.log" 2>&1 || code=$?
[ "$code" -eq 1 ] || { echo "FAIL: without a display: exit code $code, not 1"; cat "$dir/nodisplay.log"; exit 1; }
grep -q "tolvane: cannot open the window" "$dir/nodisplay.log" ||
  { echo "FAIL: without a display the reason is missing"; cat "$dir/nodisplay.log"; exit 1; }
echo "without a display: exit code 1, \"$(grep 'tolvane:' "$dir/nodisplay.log")\""

# -noreset: by default the server resets itself whenever its last client
# leaves, and a tool starting during that reset cannot connect (Qt then ends
# it with SIGABRT); between the two runs below there is such a moment.
start_xvfb 640x480x24 -noreset

# The silent line: a pseudo terminal whose master side only records what
# the tool sends.
python3 - "$dir/heard" >"$dir/pty" <<'EOF' &
import os, pty, select, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
with open(sys.argv[1], "wb", buffering=0) as heard:
    end = time.time() + 300
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            heard.write(os.read(master, 256))
EOF
pids+=($!)
wait_until test -s "$dir/pty" || { echo "FAIL: the silent line did not come up"; exit 1; }
export TOLVANE_COM6
TOLVANE_COM6=$(cat "$dir/pty")

heard_a_request() { [ "$(stat -c %s "$dir/heard")" -ge 8 ]; }

# The tool's visible window, once mapped; fails when the tool has ended.
find_window() {
  kill -0 "$1" 2>/dev/null || return 2
  window=$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -1)
  [ -n "$window" ]
}

# Keyboard focus on the window, asked for again until the server says so.
focus_window() {
  xdotool windowfocus "$window" 2>/dev/null || true
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]
}

run_once() {
  local signal=$1
  : >"$dir/heard"
  "$tolvane" >"$dir/tolvane.log" 2>&1 &
  local pid=$!
  pids+=("$pid")  # a failed run must not leave it behind
  window=""
  wait_until find_window "$pid" || {
    echo "FAIL: the window did not appear"
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || echo "tolvane ended with exit code $?"; }
    cat "$dir/tolvane.log"
    say_display
    return 1
  }
  wait_until focus_window || { echo "FAIL: the window did not take the keyboard focus"; return 1; }
  # As an operator would: type COM6 into the port list, Tab to OPEN COM, Enter.
  xdotool key ctrl+a
  xdotool type COM6
  xdotool key Tab Return
  # The first poll's request on the line: its wait has begun.
  wait_until heard_a_request || { echo "FAIL: no poll reached COM6"; cat "$dir/tolvane.log"; return 1; }
  local sent
  sent=$(ms)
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
