#!/usr/bin/env bash
# Load on the example bookshop (a figure, not a test): wrk searches its list page through
# lighttpd and the gateway (started per request, as CGI) for PLOVER_LOAD_SECONDS (30) at
# PLOVER_LOAD_CONNECTIONS (4). Every request is one user's search sent again on one
# conversation: a POST of the search form to the page's action. Reports requests per second,
# the latency percentiles (p99 among them), errors (non-2xx answers and socket errors), and the
# instance's resident memory, sampled each second: the mean of the first 10 s against that of
# the last 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${PLOVER_LOAD_SECONDS:-30}
connections=${PLOVER_LOAD_CONNECTIONS:-4}
port=${PLOVER_BENCH_PORT:-8083}
build=${PLOVER_BENCH_BUILD:-$root/build/bench-gateway}
run=$build/bookshop
htdocs=$run/htdocs

scripts/deps.sh demo bench >/dev/null
if [[ -z ${PLOVER_BENCH_SKIP_BUILD:-} ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOVER_TESTS=OFF -DPLOVER_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target Plover Rundle > "$build/build.log" 2>&1 || { tail -n 30 "$build/build.log"; exit 1; }
fi

stop() {
  [[ -f $run/lighttpd.pid ]] && kill "$(cat "$run/lighttpd.pid")" 2>/dev/null
  [[ -f $run/instance.pid ]] && kill "$(cat "$run/instance.pid")" 2>/dev/null
  [[ -n ${sampler:-} ]] && kill "$sampler" 2>/dev/null
  rm -f "$run/lighttpd.pid" "$run/instance.pid"
}
stop || true
trap 'stop || true' EXIT

rm -rf "$run"
mkdir -p "$htdocs/cgi-bin" "$run/data"
cp -r examples/Plover "$htdocs/Plover"
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
# The application's own executable (which the gateway prefers) hands Rundle the data directory.
printf '#!/bin/sh\nexec %s/Rundle --data-directory=%s "$@"\n' "$build" "$run/data" > "$htdocs/Plover/Bookshop/Bookshop"
chmod 755 "$htdocs/Plover/Bookshop/Bookshop"
sed -e "s|@DOCROOT@|$htdocs|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$run|g" \
    -e "s|@USERLINES@||" -e "s|@EXTRA@||" examples/lighttpd/lighttpd.conf.in > "$run/lighttpd.conf"
lighttpd -f "$run/lighttpd.conf"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

# Registry records are 1,032 bytes: name (1024, NUL-padded), port, process id.
instance_pid() {
  local size offset pid=""
  size=$(stat -c %s /tmp/Plover.conf 2>/dev/null || echo 0)
  for ((offset = 0; offset + 1032 <= size; offset += 1032)); do
    if [[ $(dd if=/tmp/Plover.conf bs=1 skip=$offset count=1024 2>/dev/null | tr -d '\0') == Bookshop ]]; then
      pid=$(od -An -t d4 -j $((offset + 1028)) -N 4 /tmp/Plover.conf | tr -d ' ')
    fi
  done
  echo "$pid"
}

# One conversation: its list page names the form's action and the search field and button.
page=$(curl -s -m 60 "http://127.0.0.1:$port/cgi-bin/Plover/Bookshop/Main.pv")
read -r action field button < <(python3 -c '
import re, sys
page = sys.stdin.read()
def find(pattern):
    m = re.search(pattern, page, re.I)
    return m.group(1) if m else "-"
print(find(r"<form[^>]*action=\"?([^\" >]+)"), find(r"<input[^>]*type=\"?text[^>]*name=\"?([^\" >]+)"),
      find(r"<input[^>]*value=\"Search\"[^>]*name=\"?([^\" >]+)"))' <<<"$page")
if [[ $action == - || $field == - || $button == - ]]; then
  echo "the list page has no search form:" >&2
  echo "$page" >&2
  exit 1
fi
body="$field=austen&$button=Search"
check=$(curl -s -m 10 -d "$body" "http://127.0.0.1:$port$action")
grep -q '>Persuasion</a>' <<<"$check" || { echo "the search does not answer with its books:" >&2; echo "$check" >&2; exit 1; }

pid=$(instance_pid)
echo "$pid" > "$run/instance.pid"
cat > "$run/search.lua" <<EOF
wrk.method = "POST"
wrk.body = "$body"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
EOF
(while kill -0 "$pid" 2>/dev/null; do awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; sleep 1; done) > "$run/rss" &
sampler=$!
echo "--- wrk: $connections connections, ${seconds}s, POST $action (search \"austen\")"
wrk -t 1 -c "$connections" -d "${seconds}s" --latency -s "$run/search.lua" "http://127.0.0.1:$port$action" | tee "$run/wrk.out"
kill "$sampler" 2>/dev/null || true
sampler=""
[[ $(instance_pid) == "$pid" ]] && kill -0 "$pid" 2>/dev/null && echo "instance $pid ran throughout" || echo "instance RESTARTED"
awk -v s="$seconds" '{v[NR] = $1} END {
  n = NR; if (n < 20) { print "too few memory samples: " n; exit }
  for (i = 1; i <= 10; i++) a += v[i]; for (i = n - 9; i <= n; i++) b += v[i];
  printf "instance resident memory: first 10 s %.0f kB, last 10 s %.0f kB (%+.1f%%)\n", a / 10, b / 10, (b - a) * 100 / a }' "$run/rss"
