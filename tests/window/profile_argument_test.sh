#!/usr/bin/env bash
# tolvane --profile FILE with a file that is refused, or without one: the
# reason on standard error, exit 2, and no window: this runs with no display
# at all, where a window would abort.
# Usage: profile_argument_test.sh TOLVANE
set -euo pipefail

tolvane=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
printf '{"port": "COM1", "AI-1": {"raw": [7, 7], "eu": [4, 20]}}' >"$dir/bad.json"

failed=0
expect() {  # expect "WHAT IT SAYS" ARGUMENTS...
  local said=$1 code=0 err
  shift
  err=$(timeout 20 "$tolvane" "$@" 2>&1 >/dev/null) || code=$?
  if [ "$code" != 2 ] || [[ $err != *"$said"* ]]; then
    echo "FAIL: tolvane $* exited $code and said: $err (wanted exit 2 and: $said)"
    failed=1
  fi
}

expect "tolvane: --profile: $dir/bad.json: AI-1.raw: both raw values are 7" --profile "$dir/bad.json"
expect "tolvane: --profile: $dir/none.json: cannot read: No such file or directory" \
  --profile="$dir/none.json"
expect "tolvane: --profile needs a file" --profile
expect "tolvane: --profile is given twice" --profile "$dir/bad.json" --profile "$dir/bad.json"
[ "$failed" = 0 ] && echo "every refused profile said why, with exit 2 and no window"
exit "$failed"
