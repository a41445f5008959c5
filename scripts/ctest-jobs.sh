#!/usr/bin/env bash
# How many tests ctest runs at once in scripts/test.sh's stages: three per
# core, at most 16. Most tests spend their time waiting on a line, a clock or
# a child (a poll's time-out, a scan's rates, a server coming up), so with
# one test per core the cores were idle half of the normal stage's run; three
# per core fill them. Every wait in the tests is bounded generously for a
# loaded machine, so this also runs them under the load they must survive.
# TOLVANE_CTEST_JOBS=N chooses N.
# Usage: ctest -j"$(scripts/ctest-jobs.sh)"
set -euo pipefail
if [ -n "${TOLVANE_CTEST_JOBS:-}" ]; then
  echo "$TOLVANE_CTEST_JOBS"
else
  jobs=$((3 * $(nproc)))
  echo $((jobs > 16 ? 16 : jobs))
fi
