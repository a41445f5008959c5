#!/usr/bin/env bash
# kelmctl.exe as a Windows user runs it, under wine, against native kelm-sims
# whose pseudo terminals are linked as the prefix's COM ports (dosdevices),
# with no TOLVANE_COMn set: COM3 is the system's own \\.\COM3. One line per
# step, "ok" or "not ok"; the exit code is 1 when a step failed.
# Usage: kelmctl_exe_test.sh KELMCTL_EXE KELM_SIM
#   (WINEPREFIX: a booted prefix with its wineserver kept running, as
#   scripts/windows.sh makes; exit 77 without wine or the prefix)
set -uo pipefail

exe=$1
sim=$2
command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit 77; }
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ] ||
  { echo "SKIP: WINEPREFIX names no wine prefix (scripts/windows.sh makes one)"; exit 77; }
[ -x "$sim" ] || { echo "SKIP: no native kelm-sim at $sim"; exit 77; }
export WINEDEBUG=-all
unset TOLVANE_COM1 TOLVANE_COM2 TOLVANE_COM3 TOLVANE_COM4 TOLVANE_COM5 TOLVANE_COM6

dir=$(mktemp -d)
links=()
pids=()  # cleared once reaped: a reaped pid may go to another process
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for p in "${links[@]}"; do rm -f "$p"; done
  rm -rf "$dir"
}
trap cleanup EXIT

failed=0
step=0
say() {
  step=$((step + 1))
  if [ "$1" = ok ]; then echo "ok $step - $2"; else echo "not ok $step - $2"; failed=1; fi
}

# COMn of the prefix -> the simulator's link (kelm-sim removes it when it
# ends, so a port whose simulator is gone is not there, as an unplugged one).
link_com() {
  ln -sfn "$dir/$2" "$WINEPREFIX/dosdevices/com$1"
  links+=("$WINEPREFIX/dosdevices/com$1")
}

# start_sim NAME [kelm-sim options]: its link $dir/NAME, its frames in NAME.log.
start_sim() {
  local name=$1 i
  shift
  "$sim" --link "$dir/$name" --log "$dir/$name.log" "$@" >"$dir/$name.sim" 2>&1 &
  pids+=($!)
  eval "sim_$name=$!"
  for i in $(seq 100); do [ -e "$dir/$name" ] && return 0; sleep 0.05; done
  echo "kelm-sim $name did not start: $(cat "$dir/$name.sim")"
  return 1
}

stop_sim() {
  local pid
  eval "pid=\$sim_$1"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  local kept=()
  for p in "${pids[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
  pids=("${kept[@]}")
}

# kelmctl NAME ARGS...: one run, its output in NAME.out and NAME.err (files,
# never a pipe: wine's helpers would keep one open), its exit code in $code.
kelmctl() {
  local name=$1
  shift
  wine "$exe" "$@" >"$dir/$name.out" 2>"$dir/$name.err" </dev/null
  code=$?
}

# expect NAME CODE TEXT...: the run ended with CODE and said each TEXT.
expect() {
  local name=$1 want=$2 text
  shift 2
  local what="kelmctl.exe $name: exit $want"
  if [ "$code" != "$want" ]; then
    say "not" "$what (got $code)"
    sed 's/^/    /' "$dir/$name.out" "$dir/$name.err"
    return
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" "$dir/$name.out" "$dir/$name.err"; then
      say "not" "$what, says \"$text\""
      sed 's/^/    /' "$dir/$name.out" "$dir/$name.err"
      return
    fi
  done
  local said=""
  for text in "$@"; do said+="${said:+, }\"$text\""; done
  say ok "$what${said:+; says $said}"
}

# Waits up to 10 s for TEXT in FILE.
await_text() {
  local i
  for i in $(seq 200); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_sim m --inputs 100,200,300,400 || exit 1
link_com 3 m

kelmctl ports ports
expect ports 0 'COM3  \\.\COM3' 'not listed by Windows'

kelmctl read --port COM3 read
expect read 0 'AI    100    200    300    400' 'AO      0      0      0      0' '2 requests, 2 good'

kelmctl watch --port COM3 --format csv --count 4 --interval 100 watch
expect watch 0 'time,side,outcome,value1' ',AI,good,100,200,300,400,' '4 requests, 4 good'

kelmctl write-ao --port COM3 write-ao 100 200 -1 2.5
expect write-ao 0
kelmctl read-ao --port COM3 --format json read
expect read-ao 0 '"side":"AO","function":3,"values":[100,200,65535,2]'

kelmctl typed --port '\\.\COM3' read
expect typed 0 '2 requests, 2 good'

kelmctl set-address --port COM3 set-address 7
expect set-address 0
kelmctl read-7 --port COM3 --address 7 read
expect read-7 0 '2 requests, 2 good'

kelmctl set-baud --port COM3 set-baud 9600
expect set-baud 0
kelmctl read-9600 --port COM3 --baud 9600 --address 7 read
expect read-9600 0 '2 requests, 2 good'

# The scan leaves out 28800 and 14400, which wine runs as 38400 (refused
# rather than asking at 38400 twice), and finds the module at 9600.
kelmctl scan-9600 --port COM3 scan
expect scan-9600 0 'address 7 at 9600' \
  'scan: left out 28800, 14400, which the port cannot run (port error: COM3 (\\.\COM3): settings refused: the device runs 28800 baud as 38400)'

# A module at 14400 is out of reach under wine: the port would run 38400,
# where this module listens; nothing goes out, and it hears nothing.
start_sim fast --baud 38400 || exit 1
link_com 4 fast
kelmctl refused --port COM4 --baud 14400 read
expect refused 5 'COM4 (\\.\COM4): settings refused: the device runs 14400 baud as 38400'
if grep -q ' in ' "$dir/fast.log"; then
  say "not" "nothing was sent at 38400 for 14400"
  sed 's/^/    /' "$dir/fast.log"
else
  say ok "nothing was sent at 38400 for 14400"
fi
kelmctl scan-38400 --port COM4 --format json scan
expect scan-38400 0 '"found":true,"baud":38400,"address":1'

kelmctl missing --port COM7 read
expect missing 5 'COM7: no such device'

# The line options: the driver's RS-485 is Linux's, refused with nothing
# sent; the local echo of a line that repeats what is sent works as there.
kelmctl rs485 --port COM4 --rs485 read
expect rs485 5 "settings refused: the driver's RS-485 mode is not available on Windows"
start_sim echo --echo || exit 1
link_com 5 echo
kelmctl echo --port 'COM5?echo' read
expect echo 0 '2 requests, 2 good (2 echoes dropped)'

# Raw TCP through socat to the module's line, and RFC 2217 through ser2net,
# which sets the line's rate itself.
port=$(free_port)
socat -t 0 "tcp-listen:$port,bind=127.0.0.1,reuseaddr,fork" \
  "FILE:$(readlink "$dir/m"),raw,echo=0,b9600,cstopb=1" >"$dir/socat.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.1)" 2>/dev/null && break
  sleep 0.05
done
kelmctl tcp --port "tcp://127.0.0.1:$port" --address 7 read
expect tcp 0 '2 requests, 2 good'
kill "${pids[-1]}" 2>/dev/null
wait "${pids[-1]}" 2>/dev/null
unset 'pids[-1]'

if command -v ser2net >/dev/null; then
  port=$(free_port)
  printf '%s\n' '%YAML 1.1' '---' 'connection: &kelm' \
    "  accepter: telnet(rfc2217),tcp,127.0.0.1,$port" \
    "  connector: serialdev,$(readlink "$dir/m"),9600n81,local" \
    '  options:' '    mdns: false' >"$dir/ser2net.yaml"
  ser2net -n -d -c "$dir/ser2net.yaml" >"$dir/ser2net.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.1)" 2>/dev/null && break
    sleep 0.05
  done
  kelmctl rfc2217 --port "rfc2217://127.0.0.1:$port" --baud 9600 --address 7 read
  expect rfc2217 0 '2 requests, 2 good'
  kill "${pids[-1]}" 2>/dev/null
  wait "${pids[-1]}" 2>/dev/null
  unset 'pids[-1]'
else
  echo "ok $((step += 1)) - rfc2217:// # SKIP ser2net is not installed"
fi

# Ctrl-C: wine hands SIGINT to the program as the console's Ctrl-C.
wine "$exe" --port COM3 --baud 9600 --address 7 --interval 100 watch \
  >"$dir/ctrl-c.out" 2>"$dir/ctrl-c.err" </dev/null &
watcher=$!
await_text "$dir/ctrl-c.out" "AI "
kill -INT "$watcher"
wait "$watcher"
code=$?
expect ctrl-c 0 'requests' 'interrupted'

# The module's line goes away under a watch --reconnect and comes back.
wine "$exe" --port COM3 --baud 9600 --address 7 --interval 100 watch --reconnect \
  >"$dir/reconnect.out" 2>"$dir/reconnect.err" </dev/null &
watcher=$!
await_text "$dir/reconnect.out" "AI "
stop_sim m
await_text "$dir/reconnect.err" "port lost"
start_sim m --baud 9600 --address 7 || exit 1
await_text "$dir/reconnect.err" "back after"
sleep 0.5
kill -INT "$watcher"
wait "$watcher"
code=$?
expect reconnect 5 'COM3 (\\.\COM3): port lost' 'COM3 back after' 'interrupted'

echo "kelmctl.exe: $step steps, $([ "$failed" = 0 ] && echo "all passed" || echo "some failed")"
exit "$failed"
