#!/usr/bin/env bash
# Peers benchmark: one page served by four stacks behind one lighttpd, each on its own prefix:
#   Plover gateway  the Plover gateway as a FastCGI server started by lighttpd, relaying to a
#                   running instance (Rundle -c) of the application in bench/peers/Plover/Peers
#   Plover direct   Rundle itself as the FastCGI server (--fastcgi=unix:PATH), no gateway; left
#                   out when this Rundle has no such option
#   PHP             bench/peers/table.php under php-fpm (pm = static, 2 workers), session_start()
#   Flask           bench/peers/flaskapp.py with Jinja2 under gunicorn (2 workers), proxied
# The page is an HTML table made from an array the page builds (10, 100 or 1,000 rows, a note
# in every row that needs escaping now and then) and a counter kept for the conversation. Each
# connection of the load generator (wrk) is one conversation: it carries the cookies it is
# given and follows the URL of the page's form (the Plover conversation's URL, state ID
# included), and every answer's counter must be the one before plus one.
# Before measuring, one conversation per stack and page size shows that every stack answers the
# same number of rows in pages within 10% of each other's size (the sizes are printed) and that
# the counter advances from one request to the next.
# For each stack, number of connections (1 and 4) and page size, rounds alternate between the
# stacks so that whatever else loads the machine falls on all of them; the figures are the
# medians over the rounds: requests per second, p99 latency, and CPU time per request of each
# process involved: the web server, the gateway, the application's processes (instance,
# php-fpm master and workers, gunicorn master and workers), read from /proc before and after
# each run, and the load generator, timed by /usr/bin/time. The table is Markdown.
# Usage: [PLOVER_BENCH_BUILD=dir] [PLOVER_BENCH_SKIP_BUILD=1] [PLOVER_BENCH_PORT=p]
#        bench/peers/run.sh [SECONDS=5] [ROUNDS=3]
source "$(dirname "$0")/../lib.sh"
seconds=${1:-5}
rounds=${2:-3}
connection_counts=(1 4)
row_counts=(100 10 1000)

scripts/deps.sh peers >/dev/null
bench_build OFF Plover Rundle
bench_init peers 8090
flask_port=$((port + 1))

rm -rf "$run"
mkdir -p "$htdocs/cgi-bin" "$htdocs/Plover" "$htdocs/php" "$run/sessions"
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
cp -r bench/peers/Plover/Peers "$htdocs/Plover/Peers"
cp bench/peers/table.php "$htdocs/php/table.php"

user_lines=""
starter=()
if [[ $(id -u) -eq 0 ]] && id www-data >/dev/null 2>&1; then
  user_lines=$'server.username      = "www-data"\nserver.groupname     = "www-data"'
  starter=(setpriv --reuid=www-data --regid=www-data --clear-groups)
fi

# Rundle answers FastCGI itself when its usage text offers --fastcgi.
direct=0
# (Rundle exits 1 after a usage text, so its status must not decide under pipefail.)
usage=$("$build/Rundle" --help 2>&1 || true)
if [[ $usage == *--fastcgi* ]]; then
  direct=1
  # Its own application name, so that the gateway never finds it in the instance registry.
  cp -r bench/peers/Plover/Peers "$htdocs/Plover/Direct"
fi
[[ -n $user_lines ]] && chown -R www-data:www-data "$run"

# As the web server's user when lighttpd runs as one, else as root (which php-fpm must be told).
fpm_options=(-R)
[[ -n $user_lines ]] && fpm_options=()
sed -e "s|@RUNDIR@|$run|g" -e "s|@USERLINES@|${user_lines:+user = www-data\\ngroup = www-data}|" \
  bench/peers/php-fpm.conf.in > "$run/php-fpm.conf"
"$(ls /usr/sbin/php-fpm* | sort -V | tail -n 1)" "${fpm_options[@]}" -y "$run/php-fpm.conf"

PYTHONDONTWRITEBYTECODE=1 "${starter[@]}" gunicorn --workers 2 --bind "127.0.0.1:$flask_port" --chdir "$root/bench/peers" \
  --pid "$run/gunicorn.pid" --daemon --error-logfile "$run/gunicorn.log" flaskapp:app

cd "$htdocs/Plover/Peers"
"${starter[@]}" "$build/Rundle" -c -d "$htdocs" Peers </dev/null >"$run/instance.log" 2>&1 &
echo $! > "$run/instance.pid"
if ((direct)); then
  cd "$htdocs/Plover/Direct"
  "${starter[@]}" "$build/Rundle" --fastcgi="unix:$run/direct.socket" -c -d "$htdocs" Direct \
    </dev/null >"$run/direct.log" 2>&1 &
  echo $! > "$run/direct.pid"
fi
cd "$root"
for _ in $(seq 50); do bench_instance_pids Peers | grep -qx "$(cat "$run/instance.pid")" && break; sleep 0.1; done
((direct)) && for _ in $(seq 50); do [[ -S $run/direct.socket ]] && break; sleep 0.1; done

direct_lines=""
((direct)) && direct_lines='  "/direct/Plover" => (( "socket" => "'"$run"'/direct.socket", "check-local" => "disable" )),'
bench_lighttpd lighttpd 'server.modules += ("mod_fastcgi", "mod_proxy")
fastcgi.server = (
  "/fcgi/Plover" => (( "bin-path" => "'"$htdocs"'/cgi-bin/Plover", "socket" => "'"$run"'/plover.socket",
                       "check-local" => "disable", "max-procs" => 1 )),
'"$direct_lines"'
  ".php" => (( "socket" => "'"$run"'/php-fpm.socket" )),
)
$HTTP["url"] =~ "^/flask/" {
  proxy.server = ( "" => (( "host" => "127.0.0.1", "port" => '"$flask_port"' )) )
}' "$user_lines"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$flask_port/" && break; sleep 0.1; done

base=http://127.0.0.1:$port
names=("Plover gateway" "Plover direct" "PHP php-fpm" "Flask gunicorn")
# The page of each stack at ROWS rows.
page_url() {
  case $1 in
    0) echo "$base/fcgi/Plover/Peers/Rows$2.pv" ;;
    1) echo "$base/direct/Plover/Direct/Rows$2.pv" ;;
    2) echo "$base/php/table.php?rows=$2" ;;
    3) echo "$base/flask/table?rows=$2" ;;
  esac
}
stacks=(0 2 3)
if ((direct)); then
  stacks=(0 1 2 3)
else
  echo "skipped: this Rundle has no --fastcgi (Plover direct)"
fi

# The conversation's next URL: the action of the page's form (without the sender), when it has one.
next_url() { { grep -oi 'action="[^"]*"' || true; } | head -n 1 | sed -e 's/^action="//I' -e 's/"$//' -e 's/\$.*//'; }
# Two requests of one conversation: the page's size and rows, and whether its counter advanced.
check() {
  local url=$1 jar=$run/check.jar first second action
  rm -f "$jar"
  first=$(curl -s -b "$jar" -c "$jar" "$url")
  action=$(next_url <<<"$first")
  [[ -n $action ]] && url=$base$action
  second=$(curl -s -b "$jar" -c "$jar" "$url")
  local rows visits
  rows=$(grep -o '<tr><td>' <<<"$second" | wc -l)
  visits="$(grep -o 'Visit [0-9]*' <<<"$first" | cut -d' ' -f2) $(grep -o 'Visit [0-9]*' <<<"$second" | cut -d' ' -f2)"
  echo "$(printf '%s' "$second" | wc -c) $rows $visits"
}
failed=0
for rows in "${row_counts[@]}"; do
  sizes=()
  for s in "${stacks[@]}"; do
    read -r bytes got first second < <(check "$(page_url "$s" "$rows")")
    printf 'check: %-15s %5s rows: %7s bytes, %5s rows, counter %s then %s\n' "${names[$s]}" "$rows" "$bytes" "$got" "${first:-?}" "${second:-?}"
    if [[ $got != "$rows" || $first != 1 || $second != 2 ]]; then
      echo "  wrong page or the counter does not advance: $(page_url "$s" "$rows")" >&2
      failed=1
    fi
    sizes+=("$bytes")
  done
  # The same rows in each stack's markup: the pages differ only in their spelling of the form.
  printf '%s\n' "${sizes[@]}" | sort -n | awk 'NR == 1 {min = $1} END {if ($1 > min * 1.1) exit 1}' || {
    echo "  the pages of $rows rows differ by more than 10% in size" >&2
    failed=1
  }
done
((failed)) && exit 1

# The load: each wrk thread holds one connection and one conversation. It starts at the page's
# URL, takes up every cookie it is given and then the URL of the page's form, and counts
# answers that are not 200 or whose counter is not the previous one plus one.
cat > "$run/conversation.lua" <<'EOF'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) cookie = nil; path = wrk.path; last = 0; wrong = 0 end
function request()
  local headers = {}
  if cookie then headers["Cookie"] = cookie end
  return wrk.format("GET", path, headers)
end
function response(status, headers, body)
  for name, value in pairs(headers) do
    if name:lower() == "set-cookie" then cookie = value:match("^[^;]*") end
  end
  local action = body:match('[Aa][Cc][Tt][Ii][Oo][Nn]="([^"]*)"')
  if action and action:sub(1, 1) == "/" then path = action:gsub("%$.*", "") end
  local visit = tonumber(body:match("Visit (%d+) "))
  if status ~= 200 or visit ~= last + 1 then wrong = wrong + 1 end
  last = visit or last
end
function done(summary, latency, requests)
  for i, thread in ipairs(threads) do
    print(string.format("conversation %d: %d wrong answers", i, thread:get("wrong")))
  end
end
EOF

# Processes whose CPU time counts, by role: "role pid" lines. The FastCGI gateway is lighttpd's
# long-lived child; php-fpm and gunicorn count with their workers.
processes() {
  local server pid
  server=$(cat "$run/lighttpd.pid")
  echo "web $server"
  for pid in $(cat "/proc/$server/task/$server/children" 2>/dev/null); do
    [[ $(readlink "/proc/$pid/exe") == "$htdocs/cgi-bin/Plover" ]] && echo "gateway $pid"
  done
  echo "app0 $(cat "$run/instance.pid")"
  ((direct)) && echo "app1 $(cat "$run/direct.pid")"
  local role parent
  for role in 2:php-fpm 3:gunicorn; do
    parent=$(cat "$run/${role#*:}.pid")
    echo "app${role%%:*} $parent"
    for pid in $(cat "/proc/$parent/task/$parent/children" 2>/dev/null); do echo "app${role%%:*} $pid"; done
  done
}
# "role ticks" for every role: user and system time, with that of ended children.
cpu_ticks() {
  processes | while read -r role pid; do
    echo "$role $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{print $12 + $13 + $14 + $15} END {if (NR == 0) print 0}')"
  done | awk '{t[$1] += $2} END {for (r in t) print r, t[r]}'
}
ticks() { awk -v r="$2" '$1 == r {v = $2} END {print v + 0}' <<<"$1"; }
ms_per_request() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v n="$2" 'BEGIN { printf "%.3f", (n > 0 ? t * 1000 / hz / n : 0) }'; }

# One run: "rps p99_ms web gateway app client" (CPU ms per request), wrong answers to stderr.
measure() {
  local stack=$1 connections=$2 rows=$3 before after client
  before=$(cpu_ticks)
  /usr/bin/time -f "%U %S" -o "$run/client.time" wrk -t"$connections" -c"$connections" -d"${seconds}s" --latency \
    -s "$run/conversation.lua" "$(page_url "$stack" "$rows")" > "$run/wrk.txt"
  client=$(awk -v hz="$(getconf CLK_TCK)" 'END {printf "%d", ($1 + $2) * hz + 0.5}' "$run/client.time")
  after=$(cpu_ticks)
  local requests rps p99 wrong
  requests=$(awk '/requests in/ {print $1}' "$run/wrk.txt")
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$run/wrk.txt")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v=v*1000}; print v}' "$run/wrk.txt")
  wrong=$(awk '/^conversation [0-9]+: / {n += $3} END {print n + 0}' "$run/wrk.txt")
  if [[ $wrong != 0 ]] || grep -qE 'Non-2xx|Socket errors' "$run/wrk.txt"; then
    echo "${names[$stack]}, $connections connections, $rows rows: $wrong wrong answers of $requests $(grep -E 'Non-2xx|Socket errors' "$run/wrk.txt" | tr -s ' \n' ' ')" \
      | tee -a "$run/wrong.txt" >&2
  fi
  delta() { echo $(($(ticks "$after" "$1") - $(ticks "$before" "$1"))); }
  echo "$rps $p99 $(ms_per_request "$(delta web)" "$requests") $(ms_per_request "$(delta gateway)" "$requests")" \
       "$(ms_per_request "$(delta "app$stack")" "$requests") $(ms_per_request "$client" "$requests")"
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
declare -A RESULTS
for ((round = 1; round <= rounds; round++)); do
  for connections in "${connection_counts[@]}"; do
    for rows in "${row_counts[@]}"; do
      line="round $round, $connections connections, $rows rows:"
      for s in "${stacks[@]}"; do
        read -r -a figures < <(measure "$s" "$connections" "$rows")
        for f in "${!figures[@]}"; do RESULTS[$s,$connections,$rows,$f]+=" ${figures[$f]}"; done
        line+=" ${names[$s]} $(printf '%.0f' "${figures[0]}")/s;"
      done
      echo "$line"
    done
  done
done

echo
echo "Medians over $rounds rounds of ${seconds}s; CPU in ms per request, by process; load average $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| stack | conns | rows | req/s | p99 ms | CPU web | CPU gateway | CPU app | CPU client | CPU server total |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for connections in "${connection_counts[@]}"; do
  for rows in "${row_counts[@]}"; do
    for s in "${stacks[@]}"; do
      m=()
      for f in 0 1 2 3 4 5; do m[f]=$(median <<<"${RESULTS[$s,$connections,$rows,$f]}"); done
      printf '| %s | %d | %d | %.0f | %.2f | %.3f | %.3f | %.3f | %.3f | %.3f |\n' "${names[$s]}" "$connections" "$rows" \
        "${m[0]}" "${m[1]}" "${m[2]}" "${m[3]}" "${m[4]}" "${m[5]}" "$(awk -v a="${m[2]}" -v b="${m[3]}" -v c="${m[4]}" 'BEGIN {print a + b + c}')"
    done
  done
done
if [[ -s $run/wrong.txt ]]; then
  echo
  echo "Runs with wrong answers (their figures above do not count):"
  cat "$run/wrong.txt"
  exit 1
fi
