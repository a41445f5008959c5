#!/usr/bin/env bash
# tolvane.exe under wine on Xvfb, driven as a Windows user drives it, against
# a native kelm-sim whose pseudo terminal the prefix presents as COM3:
#   the window comes up at its size (6795 x 5085 twips: 453 x 339 pixels);
#   COM3 picked in the port list, OPEN COM: the module is polled at 19200
#   and the lamp turns red; RTU SET, 1234 typed into AO-1, AO SET: the
#   simulator receives the write; CLOSE COM: the polls stop and the lamp
#   goes out; F2 opens the line monitor, F3 the trend; Alt+F4 ends the tool
#   with exit code 0.
# One line per step, "ok" or "not ok"; it stops at the first failure, with
# what tolvane.exe and the simulator said. Screenshots go into SHOTS_DIR
# (window.png after AO SET, line-monitor.png, trend.png).
# Usage: window-smoke.sh TOLVANE_EXE KELM_SIM SHOTS_DIR
# Every process it starts ends with it, also on failure; every wait is bounded.
set -euo pipefail
exe=$1
sim=$2
shots=$3
# shellcheck source-path=SCRIPTDIR source=wine-display.sh
source "$(dirname "$0")/wine-display.sh"
trap stop_wine EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in wine Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f "$exe" ] || { echo "no $exe (scripts/windows-gui.sh builds it)" >&2; exit 1; }
[ -x "$sim" ] || { echo "no native kelm-sim at $sim" >&2; exit 1; }
mkdir -p "$shots"
unset TOLVANE_COM1 TOLVANE_COM2 TOLVANE_COM3 TOLVANE_COM4 TOLVANE_COM5 TOLVANE_COM6

step=0
ok() {
  step=$((step + 1))
  echo "ok $step - $1"
}
fail() {
  step=$((step + 1))
  echo "not ok $step - $1"
  import -display "$DISPLAY" -window root "$shots/failure.png" 2>/dev/null &&
    echo "--- the screen then: $shots/failure.png"
  echo "--- tolvane.exe said:"
  grep -v 'XGetInputFocus' "$wine_dir/tolvane.log" | tail -n 20 || true
  echo "--- the simulator's last frames:"
  tail -n 6 "$wine_dir/sim.log" 2>/dev/null || true
  exit 1
}

# Where the controls are, in pixels of the window (twips / 15 at 96 dpi).
port_arrow=(88 90)   # Combo1's arrow
open_com=(380 84)    # Command1
rtu_set=(276 140)    # the option cont
ao1=(272 188)        # ADC(4)
ao_set=(380 308)     # Command4
lamp=(99 136)        # the centre of Shape1's circle
background=(12 330)  # the form itself, below AI-4's label
span_list=(678 22)   # the trend's span, in its window

click() { xdotool mousemove --window "$main" "$1" "$2" click 1 2>>"$wine_dir/xdotool.log"; }
key() { xdotool key --window "$main" "$@" 2>>"$wine_dir/xdotool.log"; }

# The lamp's colour in a fresh screenshot of the window, as #RRGGBB.
lamp_colour() {
  import -display "$DISPLAY" -window "$main" "$wine_dir/now.png"
  convert "$wine_dir/now.png" -crop "1x1+${lamp[0]}+${lamp[1]}" -depth 8 txt:- |
    sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p'
}

# Waits up to `seconds` for the lamp to be (or, with "not", not to be) `colour`.
wait_lamp() {
  local want=$1 seconds=$2 now
  for _ in $(seq $((seconds * 5))); do
    now=$(lamp_colour)
    if [ "$want" = not ]; then [ "$now" != "$3" ] && return 0; else [ "$now" = "$want" ] && return 0; fi
    sleep 0.2
  done
  return 1
}

# Waits up to `seconds` for a line of the simulator's log matching `pattern`.
wait_frame() {
  local pattern=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    grep -Eq "$pattern" "$wine_dir/sim.log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

shoot() { import -display "$DISPLAY" -window "$1" "$shots/$2"; }

# Room beside the window for the line monitor (1270 x 520) and the trend
# (900 x 520), which Qt centres on it.
start_wine 1920x1200 || { echo "wine did not start" >&2; exit 1; }

"$sim" --link "$wine_dir/com3" --log "$wine_dir/sim.log" >"$wine_dir/sim.out" 2>&1 &
sim_pid=$!
wine_pids+=("$sim_pid")
for _ in $(seq 100); do [ -e "$wine_dir/com3" ] && break; sleep 0.05; done
[ -e "$wine_dir/com3" ] || { cat "$wine_dir/sim.out" >&2; echo "kelm-sim did not start" >&2; exit 1; }
ln -sfn "$wine_dir/com3" "$WINEPREFIX/dosdevices/com3"

# The fallback faces under wine: Qt's default (GDI) font engine draws a
# line edit's text above its box there, FreeType in place. The position
# keeps the windows Qt centres on this one inside the screen; on Windows
# its window manager does that.
wine "$exe" -platform windows:fontengine=freetype -qwindowgeometry +700+400 \
  >"$wine_dir/tolvane.log" 2>&1 &
tolvane_pid=$!
wine_pids+=("$tolvane_pid")

main=$(wait_window Tolvane 60) || fail "the window appears"
size=$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: //p')
[ "$size" = 453x339 ] || fail "the window is 453x339 (6795 x 5085 twips), not $size"
ok "the window appears at 453x339"
sleep 1  # the first paint
[ "$(lamp_colour)" != "#FF0000" ] || fail "the lamp is out before OPEN COM"

# The list's popup is a window of its own: COM3 is the third of its six
# entries, at 5/12 of its height.
click "${port_arrow[@]}"
popup=""
for _ in $(seq 100); do
  popup=$(xdotool search --onlyvisible --name '^tolvane$' 2>/dev/null | grep -vx "$main" | head -n1) &&
    [ -n "$popup" ] && break
  sleep 0.1
done
[ -n "$popup" ] || fail "the port list opens"
read -r popup_width popup_height < <(xdotool getwindowgeometry "$popup" |
  sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
xdotool mousemove --window "$popup" $((popup_width / 2)) $((popup_height * 5 / 12)) click 1 \
  2>>"$wine_dir/xdotool.log"
sleep 0.3
click "${open_com[@]}"
wait_frame '^ *[0-9.]+ in +19200 01 04 00 00 00 04' 10 || fail "OPEN COM on COM3 polls the module at 19200"
wait_frame '^ *[0-9.]+ out +19200 01 04 08' 5 || fail "the simulator answers the poll"
wait_lamp "#FF0000" 10 || fail "the lamp turns red (it is $(lamp_colour))"
ok "COM3 picked in the list; OPEN COM polls at 19200 and the lamp turns red"

click "${rtu_set[@]}"
sleep 0.3
click "${ao1[@]}"
key ctrl+a
xdotool type --delay 30 1234 2>>"$wine_dir/xdotool.log"
sleep 0.3
click "${ao_set[@]}"
# 16 (write multiple registers) to AO-1..AO-4 at 0, AO-1 = 1234 = 04 D2.
wait_frame '^ *[0-9.]+ in +19200 01 10 00 00 00 04 08 04 D2' 10 || fail "AO SET writes 1234 to AO-1"
wait_frame '^ *[0-9.]+ out +19200 01 10 00 00 00 04' 5 || fail "the simulator confirms the write"
wait_lamp "#FF0000" 5 || fail "the lamp is red after AO SET"
sleep 3  # polling again: AO-1 reads back 1234, and the trend has some seconds to draw
shoot "$main" window.png
ok "AO SET writes AO-1 = 1234; the simulator confirms it"

click "${open_com[@]}"
wait_lamp not 5 "#FF0000" || fail "CLOSE COM puts the lamp out"
sleep 0.5  # a poll under way when CLOSE COM was clicked
before=$(wc -l <"$wine_dir/sim.log")
sleep 1.5  # six polls' time
after=$(wc -l <"$wine_dir/sim.log")
[ "$before" = "$after" ] || fail "no poll after CLOSE COM ($((after - before)) lines more)"
ok "CLOSE COM stops the polls and puts the lamp out"

key F2
monitor=$(wait_window "Tolvane — line monitor" 15) || fail "F2 opens the line monitor"
sleep 1
shoot "$monitor" line-monitor.png
ok "F2 opens the line monitor"

key F3
trend=$(wait_window "Tolvane — trend" 15) || fail "F3 opens the trend"
sleep 1
# The span 1 min instead of 10: the smoke's few seconds of polls drawn wider.
xdotool mousemove --window "$trend" "${span_list[@]}" click 1 2>>"$wine_dir/xdotool.log"
sleep 0.5
xdotool key --window "$trend" Up Return 2>>"$wine_dir/xdotool.log"
sleep 1.5  # the replot
shoot "$trend" trend.png
ok "F3 opens the trend"

# As a user ends it: Alt+F4 on each window, the one in front first.
close_window() {
  local id=$1 title=$2
  xdotool mousemove --window "$id" "$3" "$4" click 1 2>>"$wine_dir/xdotool.log"
  xdotool key --window "$id" alt+F4 2>>"$wine_dir/xdotool.log"
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
close_window "$trend" "Tolvane — trend" 450 505 || fail "Alt+F4 closes the trend"
close_window "$monitor" "Tolvane — line monitor" 600 20 || fail "Alt+F4 closes the line monitor"
xdotool mousemove --window "$main" "${background[@]}" click 1 2>>"$wine_dir/xdotool.log"
key alt+F4
wait_ended "$tolvane_pid" 15 || fail "Alt+F4 on the window ends tolvane.exe"
wine_pids=("$sim_pid")  # reaped: its number may go to another process
[ "$ended_code" = 0 ] || fail "tolvane.exe ends with exit code 0, not $ended_code"
ok "Alt+F4 closes the trend, the line monitor, then the window: tolvane.exe ends with exit code 0"
echo "window smoke passed: $step steps; screenshots in $shots"
