#!/usr/bin/env bash
# Builds the release .deb into build/package/, checks it, and installs it into
# a fresh Debian 12 to try it there (scripts/try-package.sh).
#
# The package comes from debian/ through dpkg-buildpackage (debhelper): it
# takes the hardening flags, strips into a -dbgsym package, compresses the man
# pages, and computes the dependencies from the libraries the programs link
# (dpkg-shlibdeps), as Debian's own packages are made.
#
# Usage: scripts/package.sh     TOLVANE_SKIP_TRY=1 leaves out the install test.
set -euo pipefail
cd "$(dirname "$0")/.."

# Build-Depends of debian/control (the project's own list plus debhelper), and
# the tools that check the package and try it.
scripts/deps.sh debhelper lintian desktop-file-utils appstream debootstrap netpbm x11-utils

out=build/package
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
src=$out/src/tolvane-$version
rm -rf "$out"
mkdir -p "$src"

# The files git knows, committed or not, and nothing a build left behind: a
# clean clone and a working tree give the same package.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -x -C "$src"

(
  cd "$src"
  dpkg-checkbuilddeps
  DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
    nice -n 10 dpkg-buildpackage --build=binary --no-sign
)
mv "$out"/src/*.deb "$out"/src/*.buildinfo "$out"/src/*.changes "$out"/
rm -rf "$out/src"
deb=$out/tolvane_${version}_${arch}.deb
echo "== built $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

# lintian on everything the build made; any error fails. The warnings that
# remain are listed in the README with why.
echo "== lintian"
lintian --fail-on error --info "$out/tolvane_${version}_${arch}.changes"

echo "== desktop-file-validate, appstreamcli validate-tree"
tree=$out/tree
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate-tree --no-net "$tree"

if [ "${TOLVANE_SKIP_TRY:-0}" = 1 ]; then
  echo "Install test skipped (TOLVANE_SKIP_TRY=1)."
else
  scripts/try-package.sh "$deb"
fi
echo "== $deb is ready"
