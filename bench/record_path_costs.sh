#!/usr/bin/env bash
# The costs of one record of the RS-232 record transfer, taken from two updates of different
# lengths by zentup_update_bench (the difference divides out the start, the payload's loading
# and the end): the system calls per record of the zentup process and its threads (strace -c
# -f), the allocations per record (the preloaded zentup_allocation_count library) and the
# processor time per record.
#
#   bench/record_path_costs.sh [BUILD_FOLDER [PROGRAM]]
#
# BUILD_FOLDER defaults to build/; PROGRAM (another zentup binary, to compare two builds)
# defaults to the one built there. Needs strace. The payload's loading allocates a fixed
# number per record of the file (its records are kept in memory): that share is counted too.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
program="$(realpath "${2:-$build/bin/zentup}")"
short=4000
long=12000
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The bench runs its private copy of this wrapper as "zentup"; the wrapper runs the program
# beside it (so that it finds the copy's Configuration/) under the measurement asked for.
cat > "$work/wrapper" <<'WRAPPER'
#!/usr/bin/env bash
here="$(dirname "$0")"
cp "$COSTS_PROGRAM" "$here/zentup.measured"
case "$COSTS_MODE" in
  strace) exec strace -f -c -o "$COSTS_OUT" "$here/zentup.measured" "$@" ;;
  alloc) LD_PRELOAD="$COSTS_PRELOAD" ZENTUP_ALLOCATION_COUNT_FILE="$COSTS_OUT" exec "$here/zentup.measured" "$@" ;;
  *) exec "$here/zentup.measured" "$@" ;;
esac
WRAPPER
chmod +x "$work/wrapper"

measure() {  # mode records -> output file
  COSTS_MODE="$1" COSTS_PROGRAM="$program" COSTS_OUT="$work/$1-$2.txt" \
    COSTS_PRELOAD="$build/bin/libzentup_allocation_count.so" \
    "$build/bin/zentup_update_bench" --program "$work/wrapper" --records "$2" --rounds 1 > "$work/bench-$1-$2.txt"
}

calls() { awk '$NF == "total" { print $4 }' "$1"; }
for n in $short $long; do measure strace $n; measure alloc $n; measure plain $n; done
perRecord() { awk -v a="$1" -v b="$2" -v n=$((long - short)) -v scale="${3:-1}" 'BEGIN { printf "%.2f", (b - a) / n * scale }'; }
echo "system calls per record: $(perRecord "$(calls "$work/strace-$short.txt")" "$(calls "$work/strace-$long.txt")") (strace -c -f), by call:"
join <(awk 'NF >= 5 && $1 ~ /^[0-9]/ && $NF != "total" { print $NF, $4 }' "$work/strace-$short.txt" | sort) \
     <(awk 'NF >= 5 && $1 ~ /^[0-9]/ && $NF != "total" { print $NF, $4 }' "$work/strace-$long.txt" | sort) |
  awk -v n=$((long - short)) '{ v = ($3 - $2) / n; if (v > 0.005) printf "  %-10s %.2f\n", $1, v }'
mallocs() { awk '{ print $2 + $4 + $6 }' "$1"; }
echo "allocations per record: $(perRecord "$(mallocs "$work/alloc-$short.txt")" "$(mallocs "$work/alloc-$long.txt")")" \
     "(malloc, calloc and realloc; the loading of the payload included)"
cpu() { awk '/processor time/ { print $5 }' "$1"; }
echo "processor time per record: $(perRecord "$(cpu "$work/bench-plain-$short.txt")" "$(cpu "$work/bench-plain-$long.txt")" 1e6) µs"
