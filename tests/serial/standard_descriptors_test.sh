#!/usr/bin/env bash
# kelm-sim, kelmctl and tolvane started with descriptors 0, 1 and 2 closed
# (as cron, a daemon or `>&-` may start them): each must put /dev/null there
# before it opens anything, so that no port, pseudo terminal or file takes
# those numbers. Each program is looked at once it has opened its line.
# Usage: standard_descriptors_test.sh KELM_SIM KELMCTL [TOLVANE]
set -euo pipefail
sim=$1
kelmctl=$2
tolvane=${3:-}

source "$(dirname "$0")/../support/test_processes.sh"
fail() { echo "FAIL: $*"; exit 1; }

# Waits (up to 30 s) until `$2` holds, then checks that descriptors 0..2 of
# process $1 are /dev/null.
expect_null_standard_descriptors() {
  local pid=$1 ready=$2 what=$3
  for _ in $(seq 1200); do eval "$ready" && break; sleep 0.025; done
  eval "$ready" || fail "$what did not get as far as opening its line"
  for fd in 0 1 2; do
    local target
    target=$(readlink "/proc/$pid/fd/$fd" || echo "closed")
    [ "$target" = /dev/null ] || fail "$what: descriptor $fd is $target, not /dev/null"
  done
  echo "$what: descriptors 0, 1 and 2 are /dev/null"
}

# Looked at one by one, not through a pipe: under pipefail a listing that
# meets a descriptor closed meanwhile, or that grep -q stops early, would fail.
holds_an_eventfd() {
  local fd
  for fd in "/proc/$1/fd/"*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:[eventfd]" ] && return 0
  done
  return 1
}

# The simulator, its line opened once the link exists.
"$sim" --link "$dir/com1" --log "$dir/sim.log" <&- >&- 2>&- &
pids+=($!)
expect_null_standard_descriptors "${pids[0]}" '[ -L "$dir/com1" ]' kelm-sim

# kelmctl waiting for an answer at a rate the module does not hear: its port
# is open once its first query is on the line.
TOLVANE_COM1="$dir/com1" "$kelmctl" --baud 9600 wait <&- >&- 2>&- &
pids+=($!)
expect_null_standard_descriptors "${pids[1]}" 'grep -q " in  *9600 FF 22" "$dir/sim.log" 2>/dev/null' \
  kelmctl

if [ -n "$tolvane" ]; then
  # The window opens no port by itself; it is past its start once Qt's event
  # loop holds its eventfd (made by QApplication, after the descriptors were
  # seen to). Not a count of descriptors: the shell's child holds some of its
  # own until the exec, and under ThreadSanitizer the runtime opens and closes
  # some before main.
  QT_QPA_PLATFORM=offscreen "$tolvane" <&- >&- 2>&- &
  pids+=($!)
  tolvane_exe=$(readlink -f "$tolvane")
  expect_null_standard_descriptors "${pids[2]}" \
    '[ "$(readlink "/proc/${pids[2]}/exe")" = "$tolvane_exe" ] && holds_an_eventfd "${pids[2]}"' tolvane
fi
