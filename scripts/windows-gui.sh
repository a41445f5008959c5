#!/usr/bin/env bash
# Cross-builds the window's Qt for Windows from Debian's own sources and
# proves the chain under wine. Usage: scripts/windows-gui.sh
#
# 1. Qt (qt6-base, the same Debian version as the host's Qt tools) and
#    QCustomPlot (the version the Linux build links) are fetched with
#    `apt-get source` and built for mingw-w64 once, into a cache outside the
#    clone: ${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/qt-<version>-mingw64.
#    The cache is reused while its key (versions, compiler, flags, the
#    toolchain file) matches; otherwise it is built again.
# 2. When the cache has just been built: a smoke program (a line edit, a
#    button, a QCustomPlot graph) is built against it and run under wine on
#    Xvfb, typed into and clicked with xdotool, screenshot in
#    build/windows/smoke/smoke.png. It proves a new cache on its own, before
#    the project is built on it; a reused cache passed it when it was built,
#    and step 3 runs the real window on it every time. TOLVANE_QT_SMOKE=1
#    runs it on a reused cache too.
# 3. tolvane.exe is built on the Windows core into build/windows/window with
#    the DLLs and plugins it needs beside it, zipped for users into
#    build/windows/tolvane-VERSION-windows-x64.zip (with kelmctl.exe when
#    scripts/windows.sh has built it), and run under wine as a Windows user
#    runs it: scripts/windows/window-smoke.sh, against a native kelm-sim that
#    the prefix presents as COM3 (TOLVANE_KELM_SIM=PATH takes that one).
#
# --if-cached (scripts/test.sh): only when the cache is complete; otherwise it
# says that it skipped and how to build the cache, and ends with 0.
#
# The deb-src entry this script adds to the apt sources is removed again on
# every exit. The Qt build runs at nice 10 on TOLVANE_JOBS cores (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
jobs=${TOLVANE_JOBS:-10}
triplet=x86_64-w64-mingw32
build=$repo/build/windows

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

say() { echo "== $*"; }
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=scripts/windows/native-sim.sh
. scripts/windows/native-sim.sh
elapsed() { echo "$((SECONDS - $1)) s"; }

# --- packages --------------------------------------------------------------
# mingw-w64 (posix threads), the host Qt whose moc/rcc/uic the cross build
# runs, Debian's QCustomPlot (its version picks the source), dpkg-dev to
# unpack sources, wine, Xvfb, xdotool and ImageMagick's import for the smoke
# runs and (with rsvg-convert) tolvane.exe's icon, zip for the archive, a
# native compiler and libudev for kelm-sim.
install_packages() {
  install_missing cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 qt6-base-dev qt6-base-dev-tools libqcustomplot-dev wine wine64 \
    xvfb xdotool imagemagick librsvg2-bin zip unzip build-essential pkg-config libudev-dev
}

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# --- the cache's key -------------------------------------------------------
qt_configure_flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_sql=OFF -DFEATURE_dbus=OFF
  -DFEATURE_network=ON -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  # Debian's dfsg source lacks src/3rdparty/wintab, which tablet events need.
  -DFEATURE_tabletevent=OFF)

cache_key() {
  echo "qt6-base $qt_version"
  echo "qcustomplot $qcp_version"
  echo "compiler g++-mingw-w64-x86-64-posix $(installed_version g++-mingw-w64-x86-64-posix)"
  echo "runtime mingw-w64-x86-64-dev $(installed_version mingw-w64-x86-64-dev)"
  echo "flags ${qt_configure_flags[*]}"
  echo "toolchain $(sha256sum <cmake/mingw-w64-x86_64.cmake | cut -d' ' -f1)"
}

# --- Debian's sources ------------------------------------------------------
src_list=/etc/apt/sources.list.d/tolvane-windows-gui-src.sources
src_added=0
remove_deb_src() {
  [ "$src_added" = 1 ] || return 0
  "${as_root[@]}" rm -f "$src_list"
  src_added=0
  "${as_root[@]}" apt-get update -qq || echo "apt-get update failed after removing $src_list" >&2
}

# A deb-src twin of the machine's own Debian entries (nothing else is added).
add_deb_src() {
  local entries
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    entries=$(sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources)
  elif grep -q '^deb ' /etc/apt/sources.list 2>/dev/null; then
    src_list=${src_list%.sources}.list
    entries=$(sed -n 's/^deb /deb-src /p' /etc/apt/sources.list)
  else
    echo "no Debian entry in the apt sources to take the source packages from" >&2
    exit 1
  fi
  [ -e "$src_list" ] && { echo "$src_list exists already: remove it first" >&2; exit 1; }
  src_added=1  # set first: an interrupt during the write still removes it
  printf '%s\n' "$entries" | "${as_root[@]}" tee "$src_list" >/dev/null
  "${as_root[@]}" apt-get update -qq
}

fetch_sources() {
  local dir=$1
  mkdir -p "$dir"
  add_deb_src
  (cd "$dir" && apt-get source -qq "qt6-base=$qt_version" "qcustomplot=$qcp_version") \
    >"$dir/apt-source.log" 2>&1 || { cat "$dir/apt-source.log" >&2; exit 1; }
  remove_deb_src
}

# --- the cross-built Qt and QCustomPlot --------------------------------------
build_qt() {
  local work=$1 prefix=$2
  local qtsrc qcpsrc started
  qtsrc=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
  qcpsrc=$(find "$work/src" -maxdepth 1 -type d -name 'qcustomplot-*' | head -n1)
  [ -n "$qtsrc" ] && [ -n "$qcpsrc" ] || { echo "sources not unpacked in $work/src" >&2; exit 1; }
  # The toolchain travels with the cache: Qt's qt-cmake loads it again for
  # every program built against this prefix, from any clone.
  mkdir -p "$prefix/share/tolvane"
  cp cmake/mingw-w64-x86_64.cmake "$prefix/share/tolvane/"

  say "configuring qtbase $qt_version for $triplet"
  started=$SECONDS
  cmake -G Ninja -S "$qtsrc" -B "$work/qtbase-build" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/share/tolvane/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_configure_flags[@]}" \
    >"$work/qtbase-configure.log" 2>&1 || { tail -n 40 "$work/qtbase-configure.log" >&2; exit 1; }
  say "configured in $(elapsed $started); building on $jobs cores at nice 10"
  started=$SECONDS
  nice -n 10 cmake --build "$work/qtbase-build" -j"$jobs" >"$work/qtbase-build.log" 2>&1 \
    || { grep -m 20 -B 2 -A 8 'error' "$work/qtbase-build.log" >&2 || tail -n 40 "$work/qtbase-build.log" >&2; exit 1; }
  cmake --install "$work/qtbase-build" >"$work/qtbase-install.log" 2>&1
  say "qtbase built and installed in $(elapsed $started)"

  # Debian's source brings its own CMake build (the one behind the Linux
  # package), which exports the same QCustomPlotQt6::QCustomPlotQt6 target.
  say "building QCustomPlot $qcp_version against it"
  started=$SECONDS
  "$prefix/bin/qt-cmake" -G Ninja -S "$qcpsrc" -B "$work/qcp-build" -DUSE_QT_VERSION=6 \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    >"$work/qcp.log" 2>&1 || { tail -n 40 "$work/qcp.log" >&2; exit 1; }
  nice -n 10 cmake --build "$work/qcp-build" -j"$jobs" >>"$work/qcp.log" 2>&1 \
    || { tail -n 40 "$work/qcp.log" >&2; exit 1; }
  cmake --install "$work/qcp-build" >>"$work/qcp.log" 2>&1
  say "QCustomPlot built in $(elapsed $started)"
}

cache_built=0  # 1 once ensure_cache has built the cache in this run

# Builds the cache unless a complete one with the same key is there. Two runs
# at once wait for each other rather than build the same prefix twice.
ensure_cache() {
  local root=${XDG_CACHE_HOME:-$HOME/.cache}/tolvane
  prefix=$root/qt-$qt_version-mingw64
  mkdir -p "$root"
  exec 9>"$root/.lock"
  flock 9
  if [ -f "$prefix/tolvane-cache-key" ] && cmp -s <(cache_key) "$prefix/tolvane-cache-key"; then
    say "reusing the Qt cache $prefix"
    cache_built=0
    return
  fi
  [ -d "$prefix" ] && say "the cache $prefix does not match this build: building it again"
  rm -rf "$prefix"
  local work=$root/work-qt-$qt_version
  rm -rf "$work"
  say "fetching the sources of qt6-base $qt_version and qcustomplot $qcp_version"
  fetch_sources "$work/src"
  build_qt "$work" "$prefix"
  # Written last: an interrupted build is never taken for a complete one.
  cache_key >"$prefix/tolvane-cache-key"
  cache_built=1
  rm -rf "$work"
  say "cache complete: $(du -sh "$prefix" | cut -f1) in $prefix"
}

# --- putting a program's DLLs beside it ---------------------------------------
dll_dirs() {
  echo "$prefix/bin" "$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")" "/usr/$triplet/lib"
}

# Copies every DLL that `file` imports from the cache or the mingw runtime
# (and what those import in turn) into `dir`; the system's own DLLs are left
# to Windows.
copy_imported_dlls() {
  local file=$1 dir=$2 name from d
  for name in $("$triplet-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -e "$dir/$name" ] && continue
    from=""
    for d in $(dll_dirs); do
      [ -f "$d/$name" ] && { from=$d/$name; break; }
    done
    [ -n "$from" ] || continue
    cp "$from" "$dir/"
    copy_imported_dlls "$dir/$name" "$dir"
  done
}

# The DLLs and the plugins a Widgets program needs beside its .exe.
deploy() {
  local exe=$1 dir
  dir=$(dirname "$exe")
  mkdir -p "$dir/platforms" "$dir/styles"
  cp "$prefix/plugins/platforms/qwindows.dll" "$dir/platforms/"
  cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$dir/styles/"
  local f
  for f in "$exe" "$dir/platforms/qwindows.dll" "$dir/styles/qwindowsvistastyle.dll"; do
    copy_imported_dlls "$f" "$dir"
  done
}

# --- wine on a display of its own ------------------------------------------------
# shellcheck source-path=SCRIPTDIR source=windows/wine-display.sh
source scripts/windows/wine-display.sh
trap 'stop_wine; remove_deb_src' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the smoke program ------------------------------------------------------------
build_smoke() {
  say "building the smoke program against the cache"
  "$prefix/bin/qt-cmake" -G Ninja -S scripts/windows/smoke -B "$build/smoke" \
    -DCMAKE_BUILD_TYPE=Release >"$build/smoke-build.log" 2>&1 \
    && cmake --build "$build/smoke" >>"$build/smoke-build.log" 2>&1 \
    || { tail -n 40 "$build/smoke-build.log" >&2; exit 1; }
  deploy "$build/smoke/tolvane-qt-smoke.exe"
}

# As a user would: the window comes up, a click into the box, typing, a
# click on the button; the program writes what it then holds, and Escape
# ends it.
run_smoke() {
  say "running the smoke program under wine on Xvfb"
  start_wine 1024x768 || exit 1
  local result=$wine_dir/result.txt shot=$build/smoke/smoke.png log=$wine_dir/xdotool.log id
  # Wine sees the root of the host's file system as drive Z:. Under wine,
  # Qt's default (GDI) font engine draws a line edit's text above its box,
  # in every style; its FreeType engine draws it in place. Only the argument
  # chooses it here: QT_QPA_PLATFORM set for wine changed nothing.
  wine "$build/smoke/tolvane-qt-smoke.exe" "Z:${result//\//\\}" \
    -platform windows:fontengine=freetype >"$wine_dir/smoke.log" 2>&1 &
  local smoke_pid=$!
  wine_pids+=("$smoke_pid")
  id=$(wait_window "Tolvane Qt smoke" 60) || { echo "the smoke window did not appear" >&2; exit 1; }
  sleep 1  # the first paint
  {
    xdotool mousemove --window "$id" 110 30 click 1
    xdotool key --window "$id" ctrl+a
    xdotool type --delay 20 "wine 42"
    xdotool mousemove --window "$id" 290 30 click 1
  } 2>>"$log"
  wait_file "$result" 20 || { echo "the smoke program wrote no result" >&2; cat "$wine_dir/smoke.log" >&2; exit 1; }
  sleep 1  # the replot after the click
  import -display "$DISPLAY" -window root "$shot"
  local got
  got=$(cat "$result")
  [ "$got" = "clicked: wine 42; points 200" ] \
    || { echo "unexpected smoke result: $got" >&2; exit 1; }
  xdotool key --window "$id" Escape 2>>"$log"
  wait_ended "$smoke_pid" 10 || { echo "the smoke program did not end on Escape" >&2; exit 1; }
  wine_pids=()  # reaped: its number may go to another process
  [ "$ended_code" = 0 ] || { echo "the smoke program ended with exit code $ended_code" >&2; exit 1; }
  say "smoke passed ($got); screenshot $shot"
  stop_wine
}

# --- tolvane.exe ---------------------------------------------------------------------
# The window on the Windows core, in a build tree of its own (build/windows/gui),
# since scripts/windows.sh builds the Qt-free core, its tests and kelmctl.exe
# statically into build/windows itself. Shipped from build/windows/window:
# tolvane.exe with the DLLs and plugins it needs beside it, all stripped.
window_dir=$build/window

build_tolvane() {
  say "building tolvane.exe on the Windows core"
  local started=$SECONDS
  # qt-cmake loads the mingw toolchain the cache keeps.
  "$prefix/bin/qt-cmake" -G Ninja -S . -B "$build/gui" -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O2 \
    -DTOLVANE_WERROR=ON -DTOLVANE_TESTS=OFF >"$build/gui-configure.log" 2>&1 ||
    { tail -n 40 "$build/gui-configure.log" >&2; exit 1; }
  nice -n 10 cmake --build "$build/gui" -j"$jobs" --target tolvane >"$build/gui-build.log" 2>&1 ||
    { grep -m 20 -B 2 -A 8 'error:' "$build/gui-build.log" >&2 || tail -n 40 "$build/gui-build.log" >&2; exit 1; }
  # Only what this script puts there: with scripts/windows.sh's build the
  # folder is also its CMake folder of window/.
  mkdir -p "$window_dir"
  rm -rf "$window_dir"/tolvane.exe "$window_dir"/*.dll "$window_dir"/platforms "$window_dir"/styles
  cp "$build/gui/window/tolvane.exe" "$window_dir/"
  deploy "$window_dir/tolvane.exe"
  # As shipped, without symbols: about 26 MB instead of 58.
  find "$window_dir" -maxdepth 2 \( -name '*.exe' -o -name '*.dll' \) -exec "$triplet-strip" {} +
  say "tolvane.exe and $(find "$window_dir" -maxdepth 2 -name '*.dll' | wc -l) DLLs in $window_dir" \
    "($(du -sh --exclude=CMakeFiles "$window_dir" | cut -f1)) in $(elapsed $started)"
}

# The zip for users: one folder with tolvane.exe, its DLLs and plugins and
# README.txt (data/windows/README-window.txt); kelmctl.exe and its README
# (kelmctl.txt) beside them when scripts/windows.sh has built it.
make_window_zip() {
  local version name stage zip with=""
  version=$(sed -n 's/^project(Tolvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  name=tolvane-$version-windows-x64
  zip=$build/$name.zip
  window_zip=$zip name_in_zip=$name
  stage=$build/window-zip
  rm -rf "$stage" "$zip"
  mkdir -p "$stage/$name"
  cp -r "$window_dir"/tolvane.exe "$window_dir"/*.dll "$window_dir"/platforms "$window_dir"/styles \
    "$stage/$name/"
  sed 's/$/\r/' data/windows/README-window.txt >"$stage/$name/README.txt"
  if [ -f "$build/cli/kelmctl.exe" ]; then
    "$triplet-strip" -o "$stage/$name/kelmctl.exe" "$build/cli/kelmctl.exe"
    sed 's/$/\r/' data/windows/README.txt >"$stage/$name/kelmctl.txt"
    with=", kelmctl.exe"
  else
    with=" (no kelmctl.exe: scripts/windows.sh builds it)"
  fi
  (cd "$stage" && zip -q -r -X "$zip" "$name")
  say "$(basename "$zip"): $(du -k "$zip" | cut -f1) KB (tolvane.exe, its DLLs and plugins$with)"
}

# From the zip, unpacked as a user unpacks it: what runs is what ships, with
# nothing found in the cache or the build.
run_window_smoke() {
  say "running tolvane.exe from the zip under wine on Xvfb against kelm-sim as COM3"
  local started=$SECONDS unpacked=$build/window-smoke/unzipped
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  (cd "$unpacked" && unzip -q "$window_zip")
  scripts/windows/window-smoke.sh "$unpacked/${name_in_zip}/tolvane.exe" "$kelm_sim" \
    "$build/window-smoke" ||
    { echo "the window's smoke run failed" >&2; exit 1; }
  say "window smoke run in $(elapsed $started); screenshots in $build/window-smoke"
}

# Whether a complete cache with this build's key is there (without building it).
cache_ready() {
  qt_version=$(installed_version qt6-base-dev 2>/dev/null) &&
    qcp_version=$(installed_version libqcustomplot-dev 2>/dev/null) || return 1
  prefix=${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/qt-$qt_version-mingw64
  [ -f "$prefix/tolvane-cache-key" ] && cmp -s <(cache_key 2>/dev/null) "$prefix/tolvane-cache-key"
}

main() {
  local started=$SECONDS
  if [ "${1:-}" = --if-cached ]; then
    if ! cache_ready; then
      say "Windows window stage skipped: no Qt for mingw in the cache ${prefix:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane}."
      say "scripts/windows-gui.sh builds it once (about 10 minutes on 15 shared cores, 30 on two), then this stage runs."
      return 0
    fi
  elif [ -n "${1:-}" ]; then
    echo "usage: scripts/windows-gui.sh [--if-cached]" >&2
    exit 2
  fi
  install_packages
  qt_version=$(installed_version qt6-base-dev)
  qcp_version=$(installed_version libqcustomplot-dev)
  mkdir -p "$build"
  ensure_cache
  if [ "$cache_built" = 1 ] || [ "${TOLVANE_QT_SMOKE:-0}" = 1 ]; then
    build_smoke
    run_smoke
  else
    say "smoke program skipped: the reused cache passed it when it was built;" \
      "tolvane.exe's run below proves it (TOLVANE_QT_SMOKE=1 runs it again)"
  fi
  build_tolvane
  make_window_zip
  native_sim
  run_window_smoke
  say "done in $(elapsed $started)"
}

main "$@"
