#!/usr/bin/env bash
# What a test run leaves behind, blaming only what this run made, so that
# other programs, and other runs of these tests on the same machine, are
# never taken for it:
#   - anything in the run's own temporary folder (CTest gives every test
#     TMPDIR=RUN/tmp);
#   - a process the run started (the tests note them in RUN/processes, see
#     run_processes.h) that still runs;
#   - a System V shared memory segment made by such a process;
#   - an entry in /dev/shm named for this project (tulm*).
# Each is compared with the snapshot taken before the run, so what was there
# before is never blamed either.
#
#   leftovers.sh snapshot RUN   empties the run's folders and notes what is there
#   leftovers.sh check RUN      fails, naming them, when the run left new ones
set -euo pipefail

mode=${1:?snapshot or check}
run=${2:?the run folder}
temp=$run/tmp
processes=$run/processes
before=$run/before

# A noted process is the run's while it runs with the run's list in its
# environment: a process id used again by another program is not.
ours() {
  local pid=$1
  [[ -r /proc/$pid/environ ]] &&
    tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qxF "TULM_TEST_PROCESSES=$processes"
}

noted() {
  [[ -f $processes ]] && sort -un "$processes"
  return 0
}

list() {
  local e
  if [[ -d $temp ]]; then
    while IFS= read -r e; do printf 'temp %s\n' "$e"; done < <(find "$temp" -mindepth 1 -maxdepth 1)
  fi
  if [[ -r /proc/sysvipc/shm ]]; then
    # key shmid perms size cpid ...
    awk 'NR > 1 { printf "sysv %s %s\n", $2, $5 }' /proc/sysvipc/shm
  fi
  for e in /dev/shm/tulm* /dev/shm/sem.tulm*; do
    [[ -e $e ]] && printf 'posix %s\n' "$e"
  done
  return 0
}

case $mode in
  snapshot)
    mkdir -p "$temp"
    : > "$processes"
    list | sort > "$before"
    ;;
  check)
    [[ -f $before ]] || { echo "no snapshot in $run"; exit 1; }
    mapfile -t started < <(noted)
    declare -A was_started=()
    for pid in "${started[@]}"; do was_started[$pid]=1; done
    left=()
    for pid in "${started[@]}"; do
      if ours "$pid"; then
        left+=("process $pid ($(cat "/proc/$pid/comm" 2> /dev/null || echo '?')), still running")
      fi
    done
    while read -r kind name maker; do
      if [[ $kind == sysv ]]; then
        # Made by another program, or by one of the run's ids now used again.
        [[ -n ${was_started[$maker]:-} ]] || continue
        if [[ -d /proc/$maker ]] && ! ours "$maker"; then continue; fi
      fi
      left+=("$kind $name${maker:+ (made by process $maker)}")
    done < <(comm -13 "$before" <(list | sort))
    if ((${#left[@]} > 0)); then
      echo "the test run left behind:"
      printf '  %s\n' "${left[@]}"
      exit 1
    fi
    echo "nothing left behind in $temp, by the run's ${#started[@]} processes or in shared memory"
    ;;
  *)
    echo "usage: $0 snapshot|check RUN" >&2
    exit 2
    ;;
esac
