#!/usr/bin/env bash
# The application instances running on this host, as the instance registry (/tmp/Plover.conf)
# records them.
#
#   scripts/instances.sh [NAME]   one line per recorded instance (of NAME only, when given):
#                                 name, port, process id, and "running" or "gone" (a record
#                                 whose process has ended; the gateway drops it when it next
#                                 fails to reach it), separated by tabs
#   scripts/instances.sh --stop NAME
#                                 ends the running instances of NAME (SIGTERM), with whatever
#                                 processes they started (an instance the gateway started leads
#                                 a process group of its own), and SIGKILL after 5 s for
#                                 whatever is left. The gateway starts a new one on the next
#                                 request for the application.
#
# Reading the registry needs its group (docs/deployment.md, "Permissions"); stopping an
# instance needs its user's (the web server's, for instances the gateway started) or root's.
set -uo pipefail
registry=/tmp/Plover.conf

# Records are 1,032 bytes: the name (1,024, NUL-padded), the port and the process id (native
# 32-bit integers). A deleted record holds -1 for both.
records() {
  local size offset name port pid
  size=$(stat -c %s "$registry" 2>/dev/null || echo 0)
  for ((offset = 0; offset + 1032 <= size; offset += 1032)); do
    read -r port pid < <(od -An -t d4 -j $((offset + 1024)) -N 8 "$registry")
    [[ $port == -1 && $pid == -1 ]] && continue
    name=$(dd if="$registry" bs=1 skip=$offset count=1024 2>/dev/null | tr -d '\0')
    [[ -n ${1:-} && $name != "$1" ]] && continue
    if alive "$pid" "$name"; then
      printf '%s\t%s\t%s\trunning\n' "$name" "$port" "$pid"
    else
      printf '%s\t%s\t%s\tgone\n' "$name" "$port" "$pid"
    fi
  done
}

# Whether process PID is an instance of NAME: a process id can be reused once the instance has
# ended, so the process must also name the application, as its last argument (how the gateway
# and operators start instances) or as its program's file name (an instance started without a
# name). Only a positive id names one process.
alive() {
  local argv
  [[ $1 =~ ^[0-9]+$ && $1 -gt 0 && -r /proc/$1/cmdline ]] || return 1
  mapfile -d '' -t argv < "/proc/$1/cmdline" 2>/dev/null || return 1
  ((${#argv[@]} > 0)) || return 1
  [[ ${argv[-1]} == "$2" || ${argv[0]##*/} == "${2##*/}" ]]
}

# The target that signals PID and the processes it started: its process group when it leads one.
group_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo "$1"; return; }
  read -r -a fields <<<"${stat##*) }"
  [[ ${fields[2]:-} == "$1" ]] && echo "-$1" || echo "$1"
}

# Whether the target (a process id, or a group as -PGID) has no process left but zombies (an
# ended instance stays one until the gateway that started it reaps it).
ended() {
  local id=${1#-} file line fields pid
  for file in /proc/[0-9]*/stat; do
    read -r line <"$file" 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"
    pid=${file#/proc/}
    pid=${pid%/stat}
    [[ ${fields[0]} == Z ]] && continue
    if [[ $1 == -* ]]; then [[ ${fields[2]} == "$id" ]] && return 1; else [[ $pid == "$id" ]] && return 1; fi
  done
  return 0
}

case ${1:-} in
  --stop)
    [[ -n ${2:-} ]] || { echo "usage: scripts/instances.sh [NAME] | --stop NAME" >&2; exit 2; }
    status=0
    targets=()
    while IFS=$'\t' read -r name port pid state; do
      [[ $state == running ]] || continue
      target=$(group_of "$pid")
      if kill -- "$target"; then
        echo "stopped $name (process $pid, port $port)"
        targets+=("$target")
      else
        status=1
      fi
    done < <(records "$2")
    for ((tenth = 0; tenth < 50; tenth++)); do
      left=()
      for target in "${targets[@]}"; do ended "$target" || left+=("$target"); done
      ((${#left[@]} == 0)) && break
      sleep 0.1
    done
    killed=()
    for target in "${targets[@]}"; do
      ended "$target" && continue
      echo "killed what was left of $target (SIGKILL)"
      kill -KILL -- "$target" 2>/dev/null
      killed+=("$target")
    done
    # A signal is delivered after kill returns: the script ends once the killed are gone too.
    for ((tenth = 0; tenth < 50 && ${#killed[@]} > 0; tenth++)); do
      left=()
      for target in "${killed[@]}"; do ended "$target" || left+=("$target"); done
      ((${#left[@]} == 0)) && break
      sleep 0.1
    done
    exit $status
    ;;
  -*) echo "usage: scripts/instances.sh [NAME] | --stop NAME" >&2; exit 2 ;;
  *) records "${1:-}" ;;
esac
