#!/usr/bin/env bash
# What a test run leaves behind: entries named tulm* in the temporary folder,
# and shared-memory segments (System V and POSIX).
#
#   leftovers.sh snapshot FILE   notes what is there before the run
#   leftovers.sh check FILE      fails, naming them, when the run left new ones
#
# A System V segment counts only when the process that made it is gone: one
# whose maker still runs belongs to a program that is still using it.
set -euo pipefail

mode=${1:?snapshot or check}
file=${2:?snapshot file}
temp=${TMPDIR:-/tmp}

list() {
  local e
  for e in "$temp"/tulm*; do
    [[ -e $e || -L $e ]] && printf 'temp %s\n' "$e"
  done
  if [[ -r /proc/sysvipc/shm ]]; then
    # key shmid perms size cpid ...
    awk 'NR > 1 { printf "sysv %s %s\n", $2, $5 }' /proc/sysvipc/shm
  fi
  if [[ -d /dev/shm ]]; then
    for e in /dev/shm/*; do
      [[ -e $e ]] && printf 'posix %s\n' "$e"
    done
  fi
  return 0
}

case $mode in
  snapshot)
    list | sort > "$file"
    ;;
  check)
    [[ -f $file ]] || { echo "no snapshot at $file"; exit 1; }
    left=()
    while read -r kind name maker; do
      if [[ $kind == sysv ]] && kill -0 "$maker" 2> /dev/null; then continue; fi
      left+=("$kind $name${maker:+ (made by process $maker)}")
    done < <(comm -13 "$file" <(list | sort))
    if ((${#left[@]} > 0)); then
      echo "the test run left behind:"
      printf '  %s\n' "${left[@]}"
      exit 1
    fi
    echo "nothing left behind in $temp or in shared memory"
    ;;
  *)
    echo "usage: $0 snapshot|check FILE" >&2
    exit 2
    ;;
esac
