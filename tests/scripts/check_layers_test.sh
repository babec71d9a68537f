#!/usr/bin/env bash
# The layer check on the project's own src/ (which must pass) and on sample trees: includes that
# keep to the layers pass; an include upwards, one sideways within a layer and a folder in no
# layer each fail and are named.
#
# Usage: check_layers_test.sh PATH_OF_CHECK_LAYERS PROJECT_ROOT
set -uo pipefail

check="$1"
project="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

if ! "$check" "$project" >"$work/project.out" 2>&1; then
  echo "FAIL the project's src/ breaks its layers:"; cat "$work/project.out"
  failures=$((failures + 1))
fi

# A sample tree with includes that keep to the layers; each case adds one file to a copy.
mkdir -p "$work/good/src/"{core,logging,config,app}
printf '#include <vector>\n#include "core/c.h"\n' >"$work/good/src/logging/l.h"
printf '#include "logging/l.h"\n#include "core/c.h"\n' >"$work/good/src/config/k.h"
printf '  #include "config/k.h"\n#include "app/own.h"\n' >"$work/good/src/app/a.cpp"
if ! "$check" "$work/good" >"$work/good.out" 2>&1; then
  echo "FAIL includes that keep to the layers:"; cat "$work/good.out"
  failures=$((failures + 1))
fi

# case NAME FILE TEXT EXPECTED: FILE with TEXT added to a copy of the good tree must fail with
# EXPECTED on standard error.
case_fails() {
  local name="$1" file="$2" text="$3" expected="$4"
  rm -rf "$work/case" && cp -r "$work/good" "$work/case"
  mkdir -p "$(dirname "$work/case/src/$file")"
  printf '%s\n' "$text" >"$work/case/src/$file"
  "$check" "$work/case" >/dev/null 2>"$work/case.err"
  local status=$?
  if [ "$status" != 1 ] || ! grep -qF "$expected" "$work/case.err"; then
    echo "FAIL $name: status $status"; cat "$work/case.err"
    failures=$((failures + 1))
  fi
}

case_fails "an include upwards" core/up.h '#include "config/k.h"' \
  "src/core/up.h:1 includes config/, a layer above core/"
case_fails "an include sideways" platform/side.cpp '#include "core/c.h"' \
  "src/platform/side.cpp:1 includes core/, beside platform/ in the same layer"
case_fails "a folder in no layer" extras/x.h '#include "core/c.h"' "src/extras is in no layer"

[ "$failures" -eq 0 ] && echo "check-layers: all cases passed"
exit $(( failures > 0 ))
