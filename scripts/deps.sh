#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

# libudev for port discovery; umockdev, socat and ser2net for the discovery
# and device-server tests; QCustomPlot for the trend window (Debian's Qt 6
# build; the package also brings its Qt 5 twin and Qt 5's headers); python3
# drives kelmctl's end-to-end tests; Xvfb and xdotool run the real window on a
# display of its own for the signal test. scdoc makes the man pages and
# rsvg-convert (librsvg2-bin) the icon's PNGs; man-db, bash-completion, zsh,
# desktop-file-utils and appstream let tests/install check them and the
# shell completion against the programs. nlohmann-json3-dev (header only)
# reads and writes the profiles and writes kelmctl's JSON. qt6-l10n-tools
# (lupdate, lrelease) and qt6-tools-dev (their CMake package,
# qt_add_translations) build the window's zh_CN translation into it and let
# the tests check it is complete; qt6-translations-l10n gives Qt's own dialog
# buttons in Chinese too. The Chinese text is drawn in WenQuanYi Zen Hei
# (fonts-wqy-zenhei), the face the captions already use. lld links the test
# programs in a third of GNU ld's time (the programs keep GNU ld). clang builds
# the sanitizer stages (ASan + UBSan in less than half GCC's time, TSan in
# three quarters; the programs that ship keep GCC); libclang-rt-dev holds its
# sanitizer runtimes and llvm its llvm-symbolizer, which names functions and
# lines in its reports: clang only recommends both.
packages=(build-essential cmake ninja-build pkg-config lld clang libclang-rt-dev llvm libgtest-dev libgmock-dev
  qt6-base-dev qt6-l10n-tools qt6-tools-dev qt6-translations-l10n libqcustomplot-dev nlohmann-json3-dev fonts-wqy-zenhei mbpoll libudev-dev umockdev libumockdev-dev
  socat ser2net python3 xvfb xdotool
  scdoc librsvg2-bin man-db bash-completion zsh desktop-file-utils appstream "$@")

# shellcheck source=scripts/packages.sh
. "$(dirname "$0")/packages.sh"
install_missing "${packages[@]}"
