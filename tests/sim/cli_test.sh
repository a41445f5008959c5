#!/usr/bin/env bash
# kelm-sim's command line: help, refused options, the link and its removal.
# Usage: cli_test.sh PATH_TO_KELM_SIM
set -euo pipefail
sim=$1
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
fail() { echo "$*"; exit 1; }

"$sim" --help >"$dir/help" || fail "--help did not exit with 0"
for option in --link --address --baud --inputs --holding --turnaround --no-wire-time --log \
  --seed --drop --late --late-ms --bad-crc --wrong-address --stray --exception --fault-sequence \
  --ignore-set-address --ignore-set-baud; do
  grep -q -- "$option" "$dir/help" || fail "--help does not list $option"
done

for bad in "--baud 1200" "--frobnicate" "--drop 2" "--inputs 1,2" "--drop nan" "--late inf" \
  "--address 255" "--address 0"; do
  status=0
  # shellcheck disable=SC2086
  "$sim" $bad >"$dir/out" 2>"$dir/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$bad' exited with $status, want 2"
  [ -s "$dir/err" ] || fail "'$bad' gave no message on stderr"
  [ ! -s "$dir/out" ] || fail "'$bad' wrote to stdout"
  echo "'$bad': $(cat "$dir/err")"
done

echo "keep me" >"$dir/file"
status=0
"$sim" --link "$dir/file" >/dev/null 2>"$dir/err" || status=$?
[ "$status" -ne 0 ] || fail "--link replaced a regular file"
[ "$(cat "$dir/file")" = "keep me" ] || fail "the regular file was changed"
echo "existing file refused: $(cat "$dir/err")"

ln -s /nonexistent "$dir/com1"  # left over from a killed run
"$sim" --link "$dir/com1" >"$dir/out" &
pid=$!
for _ in $(seq 100); do [ -s "$dir/out" ] && break; sleep 0.05; done
device=$(head -n1 "$dir/out")
[ -c "$device" ] || fail "first line '$device' is no character device"
[ "$(readlink "$dir/com1")" = "$device" ] || fail "the link does not point to $device"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "kelm-sim ended with $status after SIGTERM"
[ ! -e "$dir/com1" ] && [ ! -L "$dir/com1" ] || fail "the link is still there after SIGTERM"
echo "link to $device made and removed"

# The log's failure in the system's words.
status=0
"$sim" --log / >/dev/null 2>"$dir/err" || status=$?
[ "$status" -eq 1 ] || fail "--log / exited with $status, want 1"
grep -q "Is a directory" "$dir/err" || fail "--log / did not give the reason: $(cat "$dir/err")"
echo "log refused: $(cat "$dir/err")"

# Starts kelm-sim on $dir/com1 with `$@`; sets pid and device.
start_sim() {
  : >"$dir/out"
  "$sim" --link "$dir/com1" "$@" >"$dir/out" 2>"$dir/err" &
  pid=$!
  for _ in $(seq 100); do [ -s "$dir/out" ] && break; sleep 0.05; done
  device=$(head -n1 "$dir/out")
  [ -c "$device" ] || fail "first line '$device' is no character device"
  [ "$(readlink "$dir/com1")" = "$device" ] || fail "the link does not point to $device"
}

# Sends `signal` to the running simulator and checks it ended well, link removed.
stop_sim() {
  local signal=$1 status=0
  kill -s "$signal" "$pid"
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "kelm-sim ended with $status after SIG$signal"
  [ ! -e "$dir/com1" ] && [ ! -L "$dir/com1" ] || fail "the link is still there after SIG$signal"
  grep -q "stopped by SIG$signal; heard 0; sent 0" "$dir/err" ||
    fail "no summary after SIG$signal: $(cat "$dir/err")"
}

for signal in HUP INT QUIT USR1 USR2 ALRM PIPE; do
  start_sim
  if [ "$signal" = PIPE ]; then
    # Ignored, so that a log reader that goes away does not end the module.
    kill -s PIPE "$pid"
    sleep 0.2
    kill -0 "$pid" || fail "SIGPIPE ended kelm-sim"
    stop_sim TERM
    echo "SIGPIPE ignored"
    continue
  fi
  stop_sim "$signal"
  echo "SIG$signal: link removed, $(cat "$dir/err")"
done

# A second simulator must not take over a link to a device that is still in use.
start_sim
first=$device
status=0
"$sim" --link "$dir/com1" >"$dir/out2" 2>"$dir/err2" || status=$?
[ "$status" -eq 1 ] || fail "a second kelm-sim on a live link exited with $status, want 1"
[ ! -s "$dir/out2" ] || fail "the second kelm-sim printed a device: $(cat "$dir/out2")"
grep -q "$first" "$dir/err2" || fail "the refusal does not name $first: $(cat "$dir/err2")"
grep -q "kelm-sim (pid $pid) holds" "$dir/err2" ||
  fail "the refusal does not name the holder: $(cat "$dir/err2")"
[ "$(readlink "$dir/com1")" = "$first" ] || fail "the second kelm-sim changed the link"
kill -0 "$pid" || fail "the first kelm-sim is gone"
echo "live link kept: $(cat "$dir/err2")"
stop_sim TERM

# A simulator killed outright (SIGKILL) leaves its link behind; the next one
# takes it over, whichever device number it gets (often the same one). Only
# when another program has meanwhile got the old number (tests running side
# by side open pseudo terminals too) is it refused, naming that program.
start_sim
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=
old=$(readlink "$dir/com1") || fail "SIGKILL removed the link (the test needs it left behind)"
: >"$dir/out"
"$sim" --link "$dir/com1" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 100); do { [ -s "$dir/out" ] || ! kill -0 "$pid" 2>/dev/null; } && break; sleep 0.05; done
if [ -s "$dir/out" ]; then
  device=$(head -n1 "$dir/out")
  [ "$(readlink "$dir/com1")" = "$device" ] || fail "the link does not point to $device"
  echo "link left by SIGKILL taken over: was $old, now $device"
  stop_sim TERM
else
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 1 ] && grep -q "already links to $old, which .* (pid [0-9]*) holds" "$dir/err" ||
    fail "the link left by SIGKILL was neither taken over nor refused for its holder: $(cat "$dir/err")"
  echo "the old number was taken meanwhile: $(cat "$dir/err")"
fi
