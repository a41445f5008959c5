#!/usr/bin/env bash
# tolvane keeps nothing between runs: opening and cancelling a file dialog
# ("Load profile…" in the context menu) leaves nothing in the user's home or
# configuration folder, where Qt's file dialog would keep its history. The
# real window on a display of its own (Xvfb), driven with xdotool.
#
# Every step waits for the state it needs (the display answering, the window
# mapped, the menu open, the dialog up and gone) up to a generous bound, never
# for a fixed time, so that a loaded machine makes it slower, not failed.
# Usage: no_settings_test.sh TOLVANE   (exit 77: Xvfb or xdotool missing)
set -euo pipefail

tolvane=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$(dirname "$0")/../support/test_processes.sh"

start_xvfb 800x600x24
export QT_QPA_PLATFORM=xcb
mkdir "$dir/home"
HOME=$dir/home XDG_CONFIG_HOME=$dir/home/config "$tolvane" >"$dir/tolvane.log" 2>&1 &
tolvane_pid=$!
pids+=("$tolvane_pid")

# The tool's visible windows: Form1, then also its menu or dialog.
visible() { xdotool search --onlyvisible --pid "$tolvane_pid" 2>/dev/null | wc -l; }
window=""
find_window() {
  window=$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
wait_until find_window ||
  { echo "FAIL: the window did not show"; cat "$dir/tolvane.log"; say_display; exit 1; }
menu_open() { [ "$(visible)" -gt 1 ]; }
dialog_up() { xdotool search --onlyvisible --name 'Load a profile' >/dev/null 2>&1 || return 1; }
dialog_gone() { ! dialog_up; }

# A right-click on the window's background (right of the AO boxes), and once
# the menu shows, its first entry.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 437)) $((Y + 167)) click 3
wait_until menu_open || { echo "FAIL: the right-click opened no menu"; exit 1; }
xdotool mousemove $((X + 487)) $((Y + 177)) click 1
wait_until dialog_up || { echo "FAIL: Load profile… opened no dialog"; exit 1; }
# Escape until it is gone: the window the search found first may already have
# been replaced by Qt's own (a key sent to it then fails with BadWindow).
press_escape() {
  local dialog
  dialog=$(xdotool search --onlyvisible --name 'Load a profile' 2>/dev/null | head -1) || return 0
  [ -z "$dialog" ] && return 0
  xdotool key --window "$dialog" Escape 2>/dev/null || true
  return 1
}
wait_until press_escape || { echo "FAIL: the dialog did not close on Escape"; exit 1; }
wait_until dialog_gone || { echo "FAIL: the dialog did not close on Escape"; exit 1; }

kill -TERM "$tolvane_pid"
ended() { ! kill -0 "$tolvane_pid" 2>/dev/null || ! ours "$tolvane_pid"; }
wait_until ended || { echo "FAIL: tolvane did not end on SIGTERM"; exit 1; }

left=$(find "$dir/home" -mindepth 1)
if [ -n "$left" ]; then
  echo "FAIL: tolvane wrote into the home folder: $left"
  exit 1
fi
echo "a dialog opened and cancelled left nothing behind"
