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
  --seed --drop --late --late-ms --bad-crc --wrong-address --stray --exception --fault-sequence; do
  grep -q -- "$option" "$dir/help" || fail "--help does not list $option"
done

for bad in "--baud 1200" "--frobnicate" "--drop 2" "--inputs 1,2"; do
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
