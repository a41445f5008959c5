#!/usr/bin/env bash
# A third-party Modbus master (mbpoll, built on libmodbus) reads and writes
# kelm-sim through its link. Usage: mbpoll_test.sh PATH_TO_KELM_SIM
set -euo pipefail
sim=$1
command -v mbpoll >/dev/null || { echo "mbpoll is not installed: skipped"; exit 77; }

dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
"$sim" --link "$dir/com1" --address 5 --baud 9600 --inputs 258,772,1286,1800 \
  --holding 100,1000,10000,4095 --log "$dir/sim.log" >"$dir/sim.out" &
pid=$!
for _ in $(seq 100); do [ -s "$dir/sim.out" ] && break; sleep 0.05; done
[ -L "$dir/com1" ] || { echo "kelm-sim made no link"; exit 1; }

# Register 0 is reference 0 (-0); one poll (-1); the module's 9600 8N2.
poll() { mbpoll -m rtu -b 9600 -P none -s 2 -a 5 -0 -1 -o 2 "$@"; }
# "[3]: 	1800" -> "3=1800", one per line, joined by blanks.
values() { sed -n 's/^\[\([0-9]*\)\]:[[:space:]]*\([0-9-]*\).*/\1=\2/p' | tr '\n' ' ' | sed 's/ $//'; }

expect() {
  local what=$1 want=$2 got=$3
  if [ "$got" != "$want" ]; then
    echo "$what: got '$got', want '$want'"
    echo "--- kelm-sim log"; cat "$dir/sim.log"
    exit 1
  fi
  echo "$what: $got"
}

expect "input registers" "0=258 1=772 2=1286 3=1800" "$(poll -t 3 -r 0 -c 4 "$dir/com1" | values)"
expect "holding registers" "0=100 1=1000 2=10000 3=4095" "$(poll -t 4 -r 0 -c 4 "$dir/com1" | values)"
# Two values make mbpoll write with function 16.
poll -t 4 -r 1 "$dir/com1" 777 888 >/dev/null
expect "holding after the write" "0=100 1=777 2=888 3=4095" "$(poll -t 4 -r 0 -c 4 "$dir/com1" | values)"
# Coils written with function 15 come back as discrete inputs (function 02).
poll -t 0 -r 0 "$dir/com1" 1 0 1 1 >/dev/null
expect "discrete inputs" "0=1 1=0 2=1 3=1 4=0" "$(poll -t 1 -r 0 -c 5 "$dir/com1" | values)"
# Beyond the 256 holding registers: exception 02, which libmodbus names.
if out=$(poll -t 4 -r 255 -c 2 "$dir/com1" 2>&1); then
  echo "a read beyond the table succeeded: $out"; exit 1
fi
grep -qi "illegal data address" <<<"$out" || { echo "no exception 02 seen: $out"; exit 1; }
echo "read beyond the table: exception 02"
