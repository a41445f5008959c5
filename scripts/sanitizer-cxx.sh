#!/usr/bin/env bash
# Prints the compiler for the sanitizer builds: clang++ (scripts/deps.sh
# installs it and its runtimes), which builds them in less than half GCC's
# time; GCC where clang or its sanitizer runtimes are missing, with a word on
# stderr, so that the stage still runs.
set -euo pipefail
runtimes_present() {
  local dir
  dir=$(clang++ -print-resource-dir)/lib/linux
  [ -e "$dir/libclang_rt.asan-$(uname -m).a" ] && [ -e "$dir/libclang_rt.tsan-$(uname -m).a" ]
}
if command -v clang++ >/dev/null && runtimes_present; then
  command -v clang++
else
  echo "clang++ or its sanitizer runtimes not found: the sanitizer build uses c++" \
    "(slower; scripts/deps.sh installs clang and libclang-rt-dev)" >&2
  command -v c++
fi
