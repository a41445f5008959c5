#!/usr/bin/env bash
# Installs a Tolvane .deb with apt into a fresh, minimal Debian 12 (bookworm)
# and tries it there as a user would: kelmctl --help from PATH, man -w for
# each page, and the desktop entry launched as a desktop launches it, on a
# display of its own (Xvfb), until the window shows. The screenshot of that
# display is left in build/package/desktop-start.png.
#
# The minimal root is made once with debootstrap (man-db and GLib's gio
# launcher added, as on any desktop) and kept with apt's downloads in
# ${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/; every run installs into a fresh
# copy of it, so a second run needs no debootstrap and few downloads.
#
# Usage: scripts/try-package.sh PACKAGE.deb    (as root: chroot and mounts)
# TOLVANE_DEBIAN_MIRROR overrides the archive (default http://deb.debian.org/debian).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
deb=$(realpath "$1")
if [ "$(id -u)" -ne 0 ]; then exec sudo -E "$(realpath "$0")" "$deb"; fi
cd "$(dirname "$0")/.."
for tool in debootstrap unshare chroot Xvfb xdotool xprop xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing: scripts/package.sh installs what this needs" >&2; exit 1; }
done

mirror=${TOLVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tolvane
base=$cache/bookworm-minbase
root=$cache/bookworm-try
shot=build/package/desktop-start.png
mkdir -p "$cache/apt-archives/partial" "$cache/apt-lists/partial" build/package

if [ ! -e "$base/.tolvane-complete" ]; then
  echo "== debootstrap bookworm into $base (once)"
  rm -rf "$base"
  if ! debootstrap --variant=minbase --include=man-db,libglib2.0-bin bookworm "$base" "$mirror" \
    >"$cache/debootstrap.log" 2>&1; then
    tail -20 "$cache/debootstrap.log"
    echo "debootstrap failed: $cache/debootstrap.log" >&2
    exit 1
  fi
  security=${mirror%/debian}/debian-security
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
  touch "$base/.tolvane-complete"
fi

echo "== a fresh copy of the root"
rm -rf "$root"
cp -a "$base" "$root"
cp "$deb" "$root/tmp/"
chmod 644 "$root/tmp/$(basename "$deb")"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display, on the host: its frame buffer is a file (-fbdir) to take the
# screenshot from; the root reaches its socket through /tmp/.X11-unix.
Xvfb -displayfd 3 -screen 0 1024x768x24 -fbdir "$work" -nolisten tcp \
  3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
display=:$(cat "$work/display")

# What runs inside the root: install with apt, then try it as a plain user
# in the dialout group, whose environment is that of a login (PATH as set by
# setpriv --reset-env).
cat >"$root/tmp/try.sh" <<EOF
#!/bin/sh
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
echo "== apt-get install ./$(basename "$deb") (its output: /tmp/apt.log in the root)"
if ! { apt-get update -q && apt-get install -y -q /tmp/$(basename "$deb"); } >/tmp/apt.log 2>&1; then
  tail -30 /tmp/apt.log
  exit 1
fi
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' /tmp/apt.log
useradd --create-home --groups dialout engineer
as_user() { setpriv --reuid=engineer --regid=engineer --init-groups --reset-env "\$@"; }

echo "== as the user: which kelmctl; kelmctl --help | head -3"
as_user sh -c 'command -v kelmctl && kelmctl --help | head -3'
as_user sh -c 'command -v kelm-sim && kelm-sim --help | head -1 && tolvane --help | head -1'
echo "== man -w"
for page in kelmctl tolvane kelm-sim; do as_user man -w "\$page"; done
as_user sh -c 'man kelmctl 2>/dev/null | head -4'
echo "== completion files"
ls /usr/share/bash-completion/completions/kelmctl /usr/share/zsh/vendor-completions/_kelmctl
echo "== the desktop entry, launched by gio"
grep '^Exec=' /usr/share/applications/org.tolvane.Tolvane.desktop
as_user env DISPLAY=$display QT_QPA_PLATFORM=xcb \
  gio launch /usr/share/applications/org.tolvane.Tolvane.desktop
# The host looks for the window; this root (and the window in it) ends when
# the host says it has seen it, or after two minutes.
for _ in \$(seq 1200); do [ -e /tmp/seen ] && exit 0; sleep 0.1; done
echo "no one saw the window" >&2
exit 1
EOF
chmod +x "$root/tmp/try.sh"

echo "== into the root"
# A mount and PID namespace of its own: the mounts go and every process in
# the root (the window too) ends when the root's first process does.
unshare --mount --pid --fork --kill-child sh -c '
  set -e
  mount --make-rprivate /
  mount --rbind /dev "$1/dev"
  mount -t proc proc "$1/proc"
  mount -t sysfs sysfs "$1/sys"
  mount --bind "$2/apt-archives" "$1/var/cache/apt/archives"
  mount --bind "$2/apt-lists" "$1/var/lib/apt/lists"
  mkdir -p "$1/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$1/tmp/.X11-unix"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  exec chroot "$1" /tmp/try.sh
' sh "$root" "$cache" &
inside=$!
pids+=($inside)

# The first run downloads the window's libraries: up to 20 minutes.
window=""
icon_missing=""
deadline=$((SECONDS + 1200))
while [ $SECONDS -lt $deadline ]; do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -1) &&
    [ -n "$window" ] && break
  kill -0 "$inside" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$window" ]; then
  sleep 2  # let it paint before the screenshot
  xwdtopnm "$work/Xvfb_screen0" 2>/dev/null | pnmtopng >"$shot"
  echo "== the window is up (X window $window); screenshot: $shot"
  # Its icon comes from the installed theme (hicolor/NxN/apps/tolvane.png).
  if DISPLAY=$display xprop -id "$window" _NET_WM_ICON | grep -q '_NET_WM_ICON(CARDINAL) ='; then
    echo "== the window shows its icon"
  else
    echo "FAILED: the window has no icon (_NET_WM_ICON)" >&2
    icon_missing=1
  fi
  touch "$root/tmp/seen"
fi
status=0
wait "$inside" || status=$?
if [ -z "$window" ] || [ "$status" -ne 0 ] || [ -n "${icon_missing:-}" ]; then
  [ -n "$window" ] || echo "FAILED: the window did not show" >&2
  echo "FAILED: the try in $root (kept to look at) ended with $status" >&2
  exit 1
fi
rm -rf "$root"
echo "== installed and tried in a fresh Debian 12: all good"
