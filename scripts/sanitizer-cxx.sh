#!/usr/bin/env bash
# Prints the compiler for the sanitizer builds: clang++ (scripts/deps.sh
# installs it), which builds them in less than half GCC's time; GCC where
# clang is missing, with a word on stderr, so that the stage still runs.
set -euo pipefail
if command -v clang++ >/dev/null; then
  command -v clang++
else
  echo "clang++ not found: the sanitizer build uses c++ (slower; scripts/deps.sh installs clang)" >&2
  command -v c++
fi
