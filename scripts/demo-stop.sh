#!/usr/bin/env bash
# Stops the demo started by scripts/demo.sh: its lighttpd, and the application instances the
# demo's gateway started (found through the instance registry: the installed Rundle, started
# with the demo's document root). Instances of another site on this machine are left alone,
# even those of an application with the same name.
set -uo pipefail
cd "$(dirname "$0")/.."
run=$PWD/build/demo/run
htdocs=$run/htdocs
rundle=/usr/HarthLibrary/Plover/Executables/Rundle

if [[ -f $run/lighttpd.pid ]]; then
  pid=$(cat "$run/lighttpd.pid")
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" && echo "stopped lighttpd ($pid)"
  fi
  rm -f "$run/lighttpd.pid"
fi

while read -r pid; do
  [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$rundle" ]] || continue
  # The gateway starts an instance with "-d DOCUMENT-ROOT" among its arguments.
  if tr '\0' '\n' < "/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "$htdocs"; then
    kill "$pid" && echo "stopped instance $pid"
  fi
done < <(scripts/instances.sh | awk -F '\t' '$4 == "running" {print $3}')
exit 0
