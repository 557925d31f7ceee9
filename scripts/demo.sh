#!/usr/bin/env bash
# Runs the demo: builds Plover and Rundle (Release), installs Rundle where the gateway's
# automatic start finds it, and serves examples/ with lighttpd on 127.0.0.1:8080 with the gateway
# under /cgi-bin/. The first request to an application starts its instance.
# With --fastcgi, lighttpd keeps the gateway running as a FastCGI server instead of starting it
# for every request (examples/lighttpd/lighttpd-fastcgi.conf.in).
# scripts/demo-stop.sh stops lighttpd and the instances it started.
set -euo pipefail
template=examples/lighttpd/lighttpd.conf.in
mode=CGI
case ${1:-} in
  --fastcgi) template=examples/lighttpd/lighttpd-fastcgi.conf.in mode=FastCGI ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--fastcgi]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
root=$PWD
port=${PLOVER_DEMO_PORT:-8080}
build=$root/build/demo
run=$build/run
executables=/usr/HarthLibrary/Plover/Executables

scripts/deps.sh demo

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

echo "--- building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOVER_TESTS=OFF -DPLOVER_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target Plover Rundle

# lighttpd hands a CGI program PATH_TRANSLATED = (the directory the script was found in) +
# PATH_INFO, and the gateway derives the document root from it. So the gateway must be found
# inside the document root: the served root is a directory of links to the entries of examples/
# beside a cgi-bin/ holding the gateway, which keeps build products out of the source tree.
# A previous demo would hold the port and run instances of the old binaries.
scripts/demo-stop.sh >/dev/null 2>&1 || true

echo "--- installing Rundle in $executables"
"${sudo_cmd[@]}" install -d -m 755 "$executables"
"${sudo_cmd[@]}" install -m 755 "$build/Rundle" "$executables/Rundle"

# lighttpd started as root drops to www-data; the CGI programs and the instances they start run
# as that user, so everything they touch must be reachable by it.
user_lines=""
if [[ $(id -u) -eq 0 ]] && id www-data >/dev/null 2>&1; then
  user_lines=$'server.username      = "www-data"\nserver.groupname     = "www-data"'
fi
# The instances make the application's page-state key on first use (docs/state.md, "Page
# state"), so the key directory must be theirs.
keys=/var/lib/Plover/PageStateKeys
keys_owner=$(id -un)
[[ -n $user_lines ]] && keys_owner=www-data
"${sudo_cmd[@]}" install -d -m 755 "$(dirname "$keys")"
"${sudo_cmd[@]}" install -d -m 700 -o "$keys_owner" -g "$(id -gn "$keys_owner")" "$keys"
# The instances the gateway starts write their messages to /var/log/plover/NAME.log.
"${sudo_cmd[@]}" install -d -m 750 -o "$keys_owner" -g "$(id -gn "$keys_owner")" /var/log/plover
# The bookshop keeps its database under the run directory, out of the document root: the gateway
# prefers an executable named after the application, which hands Rundle the setting.
data=$run/data
"${sudo_cmd[@]}" install -d -m 700 -o "$keys_owner" -g "$(id -gn "$keys_owner")" "$data"
printf '#!/bin/sh\nexec %s/Rundle --data-directory=%s "$@"\n' "$executables" "$data" > "$build/Bookshop"
"${sudo_cmd[@]}" install -m 755 "$build/Bookshop" "$executables/Bookshop"
htdocs=$run/htdocs
rm -rf "$htdocs"
mkdir -p "$htdocs/cgi-bin"
for entry in examples/*; do
  [[ $(basename "$entry") == lighttpd ]] && continue
  ln -s "$root/$entry" "$htdocs/$(basename "$entry")"
done
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
chmod 755 "$run" "$htdocs" "$htdocs/cgi-bin"
[[ -n $user_lines ]] && chown www-data:www-data "$run"
sed -e "s|@DOCROOT@|$htdocs|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$run|g" \
    -e "s|@GATEWAY@|$htdocs/cgi-bin/Plover|g" -e "s|@EXTRA@||g" \
    -e "/@USERLINES@/{
r /dev/stdin
d
}" "$template" > "$run/lighttpd.conf" <<<"$user_lines"
lighttpd -tt -f "$run/lighttpd.conf" >/dev/null

echo "--- starting lighttpd on 127.0.0.1:$port"
lighttpd -f "$run/lighttpd.conf"
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done

# The example application: the first application directory with a Main page.
app=""
if [[ -d examples/Plover ]]; then
  main=$(cd examples/Plover && find . -type d -name Main.pv | sort | head -n 1)
  [[ -n $main ]] && app=$(dirname "${main#./}")
fi
if [[ -z $app ]]; then
  echo "lighttpd serves $root/examples at http://127.0.0.1:$port/ (no example application found under examples/Plover)"
  exit 0
fi
url="http://127.0.0.1:$port/cgi-bin/Plover/$app/Main.pv"
# The first request starts the instance; later ones find it in the registry.
curl -s -o /dev/null -m 60 "$url" || true
echo
echo "Plover demo running (gateway as $mode). Open:"
echo "    $url"
echo "Stop it with: scripts/demo-stop.sh"
