# Wine on an Xvfb display of its own, for the Windows programs' runs under
# wine: sourced by scripts/windows-gui.sh and scripts/windows/window-smoke.sh.
#
# start_wine WIDTHxHEIGHT makes a fresh prefix in a temporary folder with one
# wineserver kept for its whole life (each wine start would otherwise pay a
# few seconds for a server of its own) and a display; stop_wine ends what
# start_wine started and every process put in wine_pids, and removes the
# folder. Wine's output always goes to files: its helper processes inherit
# pipes and would keep a $(...) open.

wine_dir=""
xvfb_pid=""
wine_pids=()  # the caller's processes to end with wine; cleared once reaped

stop_wine() {
  local p
  for p in "${wine_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$wine_dir" ]; then
    WINEPREFIX=$wine_dir/prefix wineserver -k 2>/dev/null || true
  fi
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  for p in "${wine_pids[@]}" $xvfb_pid; do wait "$p" 2>/dev/null || true; done
  [ -z "$wine_dir" ] || rm -rf "$wine_dir"
  wine_dir="" xvfb_pid="" wine_pids=()
}

start_wine() {
  local screen=$1 i
  wine_dir=$(mktemp -d)
  export WINEPREFIX=$wine_dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  Xvfb -displayfd 3 -screen 0 "${screen}x24" 3>"$wine_dir/display" 2>"$wine_dir/xvfb.log" &
  xvfb_pid=$!
  for i in $(seq 100); do [ -s "$wine_dir/display" ] && break; sleep 0.05; done
  [ -s "$wine_dir/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(cat "$wine_dir/display")"
  mkdir -p "$WINEPREFIX"
  # Its own output to a file: killed, it may write out its objects.
  wineserver -p >"$wine_dir/wineserver.log" 2>&1
  wineboot -i >"$wine_dir/wineboot.log" 2>&1
}

# Waits up to `seconds` for a window whose title is `title`; prints its id.
wait_window() {
  local title=$1 seconds=$2 id="" i
  for i in $(seq $((seconds * 10))); do
    id=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || return 1
  echo "$id"
}

wait_file() {
  local file=$1 seconds=$2 i
  for i in $(seq $((seconds * 10))); do
    [ -s "$file" ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to `seconds` for process `pid` (a child) to end; its exit code in
# $ended_code. Returns 1 when it still runs.
wait_ended() {
  local pid=$1 seconds=$2 i
  for i in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && return 1
  ended_code=0
  wait "$pid" || ended_code=$?
}
