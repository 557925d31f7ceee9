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

while read -r pid; do
  if [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$rundle" ]]; then
    kill "$pid" && echo "stopped instance $pid"
  fi
done < <(scripts/instances.sh | awk -F '\t' '$4 == "running" {print $3}')
exit 0
