# Sourced by the shell tests: a scratch folder, the processes they start
# ended also on failure, bounded waits and a display of their own (Xvfb).
# After sourcing: $dir is the scratch folder (removed at exit) and every pid
# added to `pids` is ended at exit.

bound=30  # seconds: only there so that a fault fails instead of hanging

dir=$(mktemp -d)
pids=()
# Every process started here is ended, also on failure: SIGTERM, then
# SIGKILL for one still there after 5 s; no wait without a bound. Only a pid
# that is still a child of this script is signalled: an ended one's number
# may have gone to another program meanwhile.
ours() {
  local state
  state=$(ps -o ppid=,stat= -p "$1" 2>/dev/null) || return 1
  read -r parent stat <<<"$state"
  [ "$parent" = "$$" ] && [ "${stat#Z}" = "$stat" ]
}
cleanup() {
  for p in "${pids[@]}"; do ours "$p" && { kill "$p" 2>/dev/null || true; }; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do ours "$p" || break; sleep 0.1; done
    ours "$p" && { kill -KILL "$p" 2>/dev/null || true; }
  done
  rm -rf "$dir"
}
trap cleanup EXIT

# Runs the command given every 20 ms until it succeeds (0) or `bound`
# passes (1); a command that returns 2 cannot succeed any more (2).
wait_until() {
  local end=$((SECONDS + bound)) rc
  while :; do
    "$@" && return 0
    rc=$?
    [ "$rc" -ne 2 ] || return 2
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.02
  done
}

# Starts Xvfb with the screen `$1` (and the further options given) and
# exports DISPLAY once it answers; exits with 1 and Xvfb's words when it
# does not. Its pid is in `xvfb` and in `pids`.
start_xvfb() {
  local screen=$1
  shift
  Xvfb "$@" -nolisten tcp -displayfd 3 -screen 0 "$screen" 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  pids+=("$xvfb")
  wait_until display_chosen || { echo "FAIL: Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
  DISPLAY=":$(cat "$dir/display")"
  export DISPLAY
  wait_until display_answers ||
    { echo "FAIL: Xvfb on $DISPLAY does not answer"; cat "$dir/xvfb.log"; exit 1; }
}
# For a failure that may lie with the display: whether this test's Xvfb still
# runs, whether a client reaches it now, and what it said.
say_display() {
  local state="ended"
  ours "$xvfb" && state="running"
  xdotool getdisplaygeometry >/dev/null 2>&1 && state="$state, answering" || state="$state, not answering"
  echo "Xvfb on $DISPLAY (pid $xvfb): $state; its log:"
  cat "$dir/xvfb.log"
}
# Xvfb has written its display number (it does once it takes connections).
display_chosen() {
  kill -0 "$xvfb" 2>/dev/null || return 2
  test -s "$dir/display"
}
display_answers() { xdotool getdisplaygeometry >/dev/null 2>&1 || return 1; }
