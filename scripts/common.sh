# Shell functions the scripts share; sourced from the project folder (source scripts/common.sh).
#
#   project_version                       the version of project() in CMakeLists.txt
#   start_program OUTPUT COMMAND...       starts COMMAND in the background, its output into the
#                                         file OUTPUT, as the leader of a process group of its
#                                         own; its process id in started_pid
#   stop_program PID                      ends that process group and waits for its leader
#   wait_for_printed OUTPUT PREFIX PID [SECONDS]
#                                         waits until the program PID started has printed a
#                                         line beginning with PREFIX into OUTPUT, and prints the
#                                         rest of that line; fails with a message when the
#                                         program ended first or SECONDS (default 10) passed

project_version() {
  sed -n 's/^project(zentup VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt
}

# COMMAND may be a shell function or a wrapper (setpriv, env) that runs the program: with job
# control on, the background job gets a process group of its own, and stop_program ends the
# whole group, the program with whatever runs it.
start_program() {
  local output="$1"; shift
  # Emptied here, before the program starts: nothing read from it later is from before.
  : >"$output"
  set -m
  "$@" </dev/null >>"$output" 2>&1 &
  started_pid=$!
  set +m
}

stop_program() {
  local pid="$1"
  kill -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The rest of the first whole line of OUTPUT that begins with PREFIX; fails when there is none
# yet (a line still being written does not count).
printed_line() {
  local output="$1" prefix="$2" line
  [ -f "$output" ] || return 1
  while IFS= read -r line; do
    if [[ "$line" == "$prefix"* ]]; then
      printf '%s\n' "${line#"$prefix"}"
      return 0
    fi
  done <"$output"
  return 1
}

wait_for_printed() {
  local output="$1" prefix="$2" pid="$3" seconds="${4:-10}"
  local looks=$((seconds * 20)) reason
  while true; do
    if printed_line "$output" "$prefix"; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      reason="it ended first"
      break
    fi
    if [ "$looks" -le 0 ]; then
      reason="not within $seconds s"
      break
    fi
    looks=$((looks - 1))
    sleep 0.05
  done
  {
    echo "$(basename "$0"): process $pid did not print a line beginning with \"$prefix\" ($reason); its output ($output):"
    sed 's/^/  /' "$output" 2>/dev/null || true
  } >&2
  return 1
}
