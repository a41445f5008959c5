#!/usr/bin/env bash
# Configures a sanitizer build. Usage:
#   scripts/sanitizer-configure.sh BUILD_DIR OPTION FLAGS
# OPTION is the project's option that turns the sanitizer on (TOLVANE_SANITIZE
# or TOLVANE_TSAN), FLAGS the compiler flags of the build.
#
# clang builds it where clang, its sanitizer runtimes (libclang-rt-dev, which
# clang only recommends) and llvm-symbolizer (package llvm, which names the
# functions and lines in clang's reports) are all there: it instruments in
# less than half GCC's time for ASan + UBSan and about three quarters for
# ThreadSanitizer. Otherwise GCC builds it, and this says so.
#
# A build directory configured before with the other compiler is made again
# from nothing: on a change of compiler CMake drops the whole cache, the
# sanitizer's option with it, and would build without the sanitizer.
set -euo pipefail
build=$1
option=$2
flags=$3

clang_is_complete() {
  local dir
  command -v clang++ >/dev/null && command -v llvm-symbolizer >/dev/null || return 1
  dir=$(clang++ -print-resource-dir)/lib/linux
  [ -e "$dir/libclang_rt.asan-$(uname -m).a" ] && [ -e "$dir/libclang_rt.tsan-$(uname -m).a" ]
}

if clang_is_complete; then
  cxx=$(command -v clang++)
else
  echo "clang++, its sanitizer runtimes or llvm-symbolizer not found: $build is built by c++" \
    "(slower; scripts/deps.sh installs clang, libclang-rt-dev and llvm)" >&2
  cxx=$(command -v c++)
fi

cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$cached" ] && [ "$cached" != "$cxx" ]; then
  echo "$build was configured with $cached: made again with $cxx" >&2
  rm -rf "$build"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_COMPILER=$cxx" \
  "-DCMAKE_CXX_FLAGS=$flags" -DTOLVANE_WERROR=ON "-D$option=ON" >/dev/null
grep -q "^$option:BOOL=ON$" "$build/CMakeCache.txt" ||
  { echo "$build: $option is not on after configuring" >&2; exit 1; }
