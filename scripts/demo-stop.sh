#!/usr/bin/env bash
# Stops the demo started by scripts/demo.sh: its lighttpd, and the application instances that
# were started from the installed Rundle (found through the instance registry).
set -uo pipefail
cd "$(dirname "$0")/.."
run=$PWD/build/demo/run
rundle=/usr/HarthLibrary/Plover/Executables/Rundle

if [[ -f $run/lighttpd.pid ]]; then
  pid=$(cat "$run/lighttpd.pid")
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" && echo "stopped lighttpd ($pid)"
  fi
  rm -f "$run/lighttpd.pid"
fi

# Registry records are 1,032 bytes: name (1024), port, process id (native 32-bit integers).
if [[ -f /tmp/Plover.conf ]]; then
  size=$(stat -c %s /tmp/Plover.conf)
  for ((offset = 0; offset + 1032 <= size; offset += 1032)); do
    pid=$(od -An -t d4 -j $((offset + 1028)) -N 4 /tmp/Plover.conf | tr -d ' ')
    [[ -z $pid || $pid -le 0 ]] && continue
    if [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$rundle" ]]; then
      kill "$pid" && echo "stopped instance $pid"
    fi
  done
fi
exit 0
