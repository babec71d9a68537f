#!/usr/bin/env bash
# The layer check on the project's own src/ (which must pass) and on a sample tree whose
# folders include each other round a circle of three (which must fail and name it).
#
# Usage: check_layers_test.sh PATH_OF_CHECK_LAYERS PROJECT_ROOT
set -uo pipefail

check="$1"
project="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

if ! "$check" "$project" >"$work/project.out" 2>&1; then
  echo "FAIL the project's src/ has a circle:"; cat "$work/project.out"
  failures=$((failures + 1))
fi

mkdir -p "$work/circle/src/"{base,middle,top}
printf '#include "middle/m.h"\n' >"$work/circle/src/base/b.h"
printf '#include "top/t.h"\n' >"$work/circle/src/middle/m.h"
printf '#include <vector>\n  #include "base/b.h"\n' >"$work/circle/src/top/t.h"
"$check" "$work/circle" >/dev/null 2>"$work/circle.err"
status=$?
if [ "$status" != 1 ] || ! grep -q "base -> middle -> top -> base" "$work/circle.err"; then
  echo "FAIL the circle of three: status $status"; cat "$work/circle.err"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "check-layers: all cases passed"
exit $(( failures > 0 ))
