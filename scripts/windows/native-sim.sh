# Sourced by scripts/windows.sh and scripts/windows-gui.sh: the native
# kelm-sim the Windows programs talk to, unless TOLVANE_KELM_SIM names one.
# Uses the caller's $build, $jobs and say; sets kelm_sim.
native_sim() {
  if [ -n "${TOLVANE_KELM_SIM:-}" ]; then
    [ -x "$TOLVANE_KELM_SIM" ] || { echo "TOLVANE_KELM_SIM=$TOLVANE_KELM_SIM is no program" >&2; exit 1; }
    kelm_sim=$TOLVANE_KELM_SIM
    return
  fi
  say "building a native kelm-sim"
  cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O1 \
    -DTOLVANE_GUI=OFF -DTOLVANE_TESTS=OFF >"$build/host.log" 2>&1 &&
    nice -n 10 cmake --build "$build/host" -j"$jobs" --target kelm-sim >>"$build/host.log" 2>&1 ||
    { tail -n 40 "$build/host.log" >&2; exit 1; }
  kelm_sim=$build/host/sim/kelm-sim
}
