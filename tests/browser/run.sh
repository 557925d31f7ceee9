#!/usr/bin/env bash
# The browser suite: Debian's chromium, headless, driven through the npm package playwright-core
# (pointed at the installed browser; it downloads none of its own) against lighttpd + Plover +
# Rundle set up the way scripts/demo.sh runs them, on a free port.
#
# Usage: tests/browser/run.sh BUILD_DIR [TEST_FILE ...]
#   BUILD_DIR holds the Plover and Rundle to test; without test files every tests/browser/*.test.mjs
#   runs (node's test runner). Each file imports ./support.mjs for the browser and the server's
#   address; see there for how to write one.
#
# The document root is a directory of links: the entries of examples/ and, under Plover/, the
# example applications beside the test applications of tests/browser/apps. As root the whole run
# takes place in a private mount namespace with its own /tmp (registry, lock and log files), its
# own /usr/HarthLibrary (where the gateway starts Rundle from), its own /var/lib/Plover (page
# state keys, databases) and its own /var/log/plover (the instances' logs), so it touches nothing of a running demo or another test. Without chromium, node or
# npm (or without playwright-core and axe-core when the npm registry cannot be reached) the suite
# is skipped with a message, not failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: tests/browser/run.sh BUILD_DIR [TEST_FILE ...]}" && pwd)
shift
chromium=${PLOVER_CHROMIUM:-/usr/bin/chromium}

skip() {
  echo "browser tests skipped: $*"
  exit 0
}
[[ -x $chromium ]] || skip "no chromium at $chromium (scripts/deps.sh browser installs it)"
command -v node >/dev/null || skip "no node (scripts/deps.sh browser installs it)"
command -v npm >/dev/null || skip "no npm (scripts/deps.sh browser installs it)"
[[ -x $build/Rundle && -x $build/Plover ]] || { echo "no Rundle and Plover in $build" >&2; exit 1; }

if [[ ! -d $here/node_modules/playwright-core || ! -d $here/node_modules/axe-core ]]; then
  echo "--- installing playwright-core (no browser download) and axe-core"
  (cd "$here" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --loglevel=error) ||
    skip "playwright-core and axe-core could not be installed from the npm registry"
fi

# As root: start over inside a private mount namespace (see above).
if [[ $(id -u) -eq 0 && -z ${PLOVER_BROWSER_NAMESPACE:-} ]]; then
  exec env PLOVER_BROWSER_NAMESPACE=1 unshare --mount --propagation private "$0" "$build" "$@"
fi

work=$(mktemp -d /var/tmp/plover-browser-XXXXXX)
if [[ -n ${PLOVER_BROWSER_NAMESPACE:-} ]]; then
  # A fresh /tmp, with the source and build trees put back where they stand below it.
  keep=()
  for path in "$root" "$build"; do
    [[ $path == /tmp/* ]] && keep+=("$path")
  done
  for i in "${!keep[@]}"; do
    mkdir -p "$work/keep$i"
    mount --bind "${keep[$i]}" "$work/keep$i"
  done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for i in "${!keep[@]}"; do
    mkdir -p "${keep[$i]}"
    mount --move "$work/keep$i" "${keep[$i]}"
  done
  # The instances' page-state key files and databases, made on first use, and their logs live
  # and die with the run.
  for fixed in /usr/HarthLibrary /var/lib/Plover /var/log/plover; do
    mkdir -p "$fixed"
    mount -t tmpfs -o mode=755 tmpfs "$fixed"
  done
fi
executables=/usr/HarthLibrary/Plover/Executables
install -d -m 755 "$executables"
install -m 755 "$build/Rundle" "$executables/Rundle"

run=$work/run
htdocs=$run/htdocs
mkdir -p "$htdocs/cgi-bin" "$htdocs/Plover"
for entry in "$root"/examples/*; do
  name=$(basename "$entry")
  [[ $name == lighttpd || $name == Plover ]] && continue
  ln -s "$entry" "$htdocs/$name"
done
for app in "$root"/examples/Plover/* "$here"/apps/*; do
  [[ -e $app ]] && ln -s "$app" "$htdocs/Plover/$(basename "$app")"
done
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
chmod 755 "$work" "$run" "$htdocs" "$htdocs/cgi-bin" "$htdocs/Plover"

user_lines=""
if [[ $(id -u) -eq 0 ]] && id www-data >/dev/null 2>&1; then
  user_lines=$'server.username      = "www-data"\nserver.groupname     = "www-data"'
  chown www-data:www-data "$run"
  [[ -n ${PLOVER_BROWSER_NAMESPACE:-} ]] && chown www-data:www-data /var/lib/Plover
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -e "s|@DOCROOT@|$htdocs|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$run|g" -e "s|@EXTRA@||g" \
    -e "/@USERLINES@/{
r /dev/stdin
d
}" "$root/examples/lighttpd/lighttpd.conf.in" > "$run/lighttpd.conf" <<<"$user_lines"

stop() {
  [[ -f $run/lighttpd.pid ]] && kill "$(cat "$run/lighttpd.pid")" 2>/dev/null
  # The instances the gateway started, found through the instance registry.
  local pid
  while read -r pid; do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$executables/Rundle" ]] && kill "$pid" 2>/dev/null
  done < <("$root/scripts/instances.sh" | awk -F '\t' '$4 == "running" {print $3}')
  rm -rf "$work"
}
trap stop EXIT

lighttpd -f "$run/lighttpd.conf"
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done

tests=("$@")
if ((${#tests[@]} == 0)); then
  tests=("$here"/*.test.mjs)
fi
echo "--- browser tests against http://127.0.0.1:$port (chromium: $chromium)"
PLOVER_BROWSER_BASE="http://127.0.0.1:$port" PLOVER_CHROMIUM="$chromium" \
  node --test --test-concurrency=1 "${tests[@]}"
