#!/usr/bin/env bash
# Load on the example bookshop (a figure, not a test): wrk searches its list page through
# lighttpd and the gateway (started per request, as CGI) for PLOVER_LOAD_SECONDS (30) at
# PLOVER_LOAD_CONNECTIONS (4). Every request is one user's search sent again on one
# conversation, with the browser's cookie: a POST of the search form to the page's action. Reports requests per second,
# the latency percentiles (p99 among them), errors (non-2xx answers, socket errors, and answers
# that are not the search's result), the load average of the machine around the run, and the
# instance's resident memory, sampled each second: the mean of the first 10 s against that of
# the last 10 s. Then, as the baseline measured in the same run, the same wrk against the
# cheapest CGI there is (bench/gateway/hello.c, static C) printing a page of the same size:
# its requests per second and p99, and the bookshop's ratio to it.
source "$(dirname "$0")/lib.sh"
seconds=${PLOVER_LOAD_SECONDS:-30}
connections=${PLOVER_LOAD_CONNECTIONS:-4}
bench_build OFF Plover Rundle
bench_init bookshop 8083

rm -rf "$run"
mkdir -p "$htdocs/cgi-bin" "$run/data"
cp -r examples/Plover "$htdocs/Plover"
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
# The application's own executable (which the gateway prefers) hands Rundle the data directory.
printf '#!/bin/sh\nexec %s/Rundle --data-directory=%s "$@"\n' "$build" "$run/data" > "$htdocs/Plover/Bookshop/Bookshop"
chmod 755 "$htdocs/Plover/Bookshop/Bookshop"
bench_lighttpd lighttpd

# One conversation: its list page names the form's action and the search field and button. The
# conversation belongs to the browser whose cookie it was started with: curl and wrk carry it.
page=$(curl -s -m 60 -c "$run/cookies" "http://127.0.0.1:$port/cgi-bin/Plover/Bookshop/Main.pv")
cookie=$(awk '$6 ~ /^Plover-/ {print $6 "=" $7}' "$run/cookies")
[[ -n $cookie ]] || { echo "the list page gave no binding cookie" >&2; exit 1; }
read -r action field button < <(python3 -c '
import re, sys
page = sys.stdin.read()
def find(pattern):
    m = re.search(pattern, page, re.I)
    return m.group(1) if m else "-"
print(find(r"<form[^>]*action=\"?([^\" >]+)"), find(r"<input[^>]*type=\"?text[^>]*name=\"?([^\" >]+)"),
      find(r"<input[^>]*value=\"?Search\"?[ >][^>]*name=\"?([^\" >]+)"))' <<<"$page")
if [[ $action == - || $field == - || $button == - ]]; then
  echo "the list page has no search form:" >&2
  echo "$page" >&2
  exit 1
fi
body="$field=austen&$button=Search"
check=$(curl -s -m 10 -b "$cookie" -d "$body" "http://127.0.0.1:$port$action")
grep -q '>Persuasion</a>' <<<"$check" || { echo "the search does not answer with its books:" >&2; echo "$check" >&2; exit 1; }

pid=$(bench_instance_pids Bookshop | tail -n 1)
echo "$pid" > "$run/instance.pid"
# Every answer must be the search's result: an error page comes with status 200 too.
cat > "$run/search.lua" <<EOF
wrk.method = "POST"
wrk.body = "$body"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["Cookie"] = "$cookie"
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) wrong = 0 end
function response(status, headers, body)
  if not body:find(">Persuasion</a>", 1, true) then wrong = wrong + 1 end
end
function done(summary, latency, requests)
  local n = 0
  for _, thread in ipairs(threads) do n = n + thread:get("wrong") end
  print("answers without the search's books: " .. n)
end
EOF
(while kill -0 "$pid" 2>/dev/null; do bench_rss "$pid"; sleep 1; done) > "$run/rss" &
echo $! > "$run/sampler.pid"
echo "--- wrk: $connections connections, ${seconds}s, POST $action (search \"austen\"); load average $(cut -d' ' -f1-3 /proc/loadavg)"
wrk -t 1 -c "$connections" -d "${seconds}s" --latency -s "$run/search.lua" "http://127.0.0.1:$port$action" | tee "$run/wrk.out"
kill "$(cat "$run/sampler.pid")" 2>/dev/null || true
echo "errors: $(grep -E 'Non-2xx|Socket errors' "$run/wrk.out" || echo none); load average $(cut -d' ' -f1-3 /proc/loadavg)"
[[ $(bench_instance_pids Bookshop | tail -n 1) == "$pid" ]] && kill -0 "$pid" 2>/dev/null && echo "instance $pid ran throughout" || echo "instance RESTARTED"
awk -v s="$seconds" '{v[NR] = $1} END {
  n = NR; if (n < 20) { print "too few memory samples: " n; exit }
  for (i = 1; i <= 10; i++) a += v[i]; for (i = n - 9; i <= n; i++) b += v[i];
  printf "instance resident memory: first 10 s %.0f kB, last 10 s %.0f kB (%+.1f%%)\n", a / 10, b / 10, (b - a) * 100 / a }' "$run/rss"

size=$(printf '%s' "$check" | wc -c)
cc -O2 -static -DPAGE_SIZE="$size" -o "$htdocs/cgi-bin/hello" bench/gateway/hello.c
echo "--- baseline: a static C CGI printing $size bytes, $connections connections, ${seconds}s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
wrk -t 1 -c "$connections" -d "${seconds}s" --latency "http://127.0.0.1:$port/cgi-bin/hello" > "$run/baseline.out"
summary() {  # wrk output -> "requests/s p99"
  awk '/^Requests\/sec:/ {rps = $2} $1 == "99%" {p99 = $2} END {print rps, p99}' "$1"
}
read -r rps p99 < <(summary "$run/wrk.out")
read -r base_rps base_p99 < <(summary "$run/baseline.out")
echo "bookshop search: $rps requests/s, p99 $p99; C CGI baseline: $base_rps requests/s, p99 $base_p99; ratio $(awk -v a="$rps" -v b="$base_rps" 'BEGIN {printf "%.2f", a / b}')"
