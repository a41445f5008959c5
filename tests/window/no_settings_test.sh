#!/usr/bin/env bash
# tolvane keeps nothing between runs: opening and cancelling a file dialog
# ("Load profile…" in the context menu) leaves nothing in the user's home or
# configuration folder, where Qt's file dialog would keep its history. The
# real window on a display of its own (Xvfb), driven with xdotool.
# Usage: no_settings_test.sh TOLVANE   (exit 77: Xvfb or xdotool missing)
set -euo pipefail

tolvane=$1
for tool in Xvfb xdotool; do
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

Xvfb -displayfd 3 -screen 0 800x600x24 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/display")"
export QT_QPA_PLATFORM=xcb
mkdir "$dir/home"
HOME=$dir/home XDG_CONFIG_HOME=$dir/home/config "$tolvane" >"$dir/tolvane.log" 2>&1 &
tolvane_pid=$!
pids+=("$tolvane_pid")

# The window, once it is mapped; then a right-click on its background (right
# of the AO boxes) and the menu's first entry.
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "FAIL: the window did not show"; cat "$dir/tolvane.log"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 437)) $((Y + 167)) click 3
sleep 0.5
xdotool mousemove $((X + 487)) $((Y + 177)) click 1
dialog=""
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name 'Load a profile' 2>/dev/null | head -1) && [ -n "$dialog" ] && break
  sleep 0.05
done
[ -n "$dialog" ] || { echo "FAIL: Load profile… opened no dialog"; exit 1; }
# Escape until it is gone: the window the search found first may already have
# been replaced by Qt's own (a key sent to it then fails with BadWindow).
closed=""
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name 'Load a profile' 2>/dev/null | head -1) || true
  [ -n "$dialog" ] || { closed=yes; break; }
  xdotool key --window "$dialog" Escape 2>/dev/null || true
  sleep 0.05
done
[ -n "$closed" ] || { echo "FAIL: the dialog did not close on Escape"; exit 1; }
kill -TERM "$tolvane_pid"
wait "$tolvane_pid" || true

left=$(find "$dir/home" -mindepth 1)
if [ -n "$left" ]; then
  echo "FAIL: tolvane wrote into the home folder: $left"
  exit 1
fi
echo "a dialog opened and cancelled left nothing behind"
