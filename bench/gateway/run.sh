#!/usr/bin/env bash
# Gateway benchmark: requests per second, 99th-percentile latency and CPU per request through
# one lighttpd for
#   Plover+Rundle     the gateway as a CGI program (one process per request) relaying to a
#                     running instance found through the instance registry, which renders the
#                     example application's main page (PLOVER_BENCH_PAGE=example, the default)
#                     or answers the host's fixed 2,048-byte test page (PLOVER_BENCH_PAGE=test:
#                     gateway and wire only)
#   Plover FastCGI    the same gateway kept running by lighttpd as a FastCGI server, same instance
#   C CGI             a trivial static C program printing a page of the same size
#   C FastCGI         a trivial C program on libfcgi printing it (the floor of a FastCGI design)
#   C FastCGI relay   a trivial C program on libfcgi relaying each request over a fresh TCP
#                     connection to a trivial C server that answers one connection at a time
#                     with the page (the floor of a design with a second process behind the
#                     FastCGI program, as the gateway and its instance are)
#   php-cgi           php-cgi started per request printing it
#   php-fpm           php-fpm (4 workers) printing it over FastCGI
# All are served by the same lighttpd, so the ratios show what the gateway and the host add on
# top of starting a process or of one FastCGI exchange. CPU ms/req is the time the web server,
# the CGI and FastCGI programs and the instance spent per request (the load generator not
# counted).
# Usage: [PLOVER_BENCH_CONNECTIONS=n] [PLOVER_BENCH_ROUNDS=n] [PLOVER_BENCH_BUILD=dir]
#        [PLOVER_BENCH_PAGE=example|test] [PLOVER_BENCH_CACHING=1|0] [PLOVER_BENCH_SYSCALLS=n]
#        bench/gateway/run.sh [seconds]
# PLOVER_BENCH_SYSCALLS=n also counts the system calls of the FastCGI gateway (strace) over n
# requests sent one after another, and prints them per request.
# The example page is served by an instance with caching on (-c), as a deployed application
# runs; PLOVER_BENCH_CACHING=0 lets the gateway auto-start it with the development default
# (templates read again for every request).
source "$(dirname "$0")/../lib.sh"
seconds=${1:-10}
# Concurrent connections. The host serves one connection at a time with a listen queue of 4;
# a connection attempt that finds the queue full waits for SYN retransmission (a second or more).
connections=${PLOVER_BENCH_CONNECTIONS:-4}
page=${PLOVER_BENCH_PAGE:-example}
# The test page comes from the test host (built with the tests), the example from Rundle itself.
case $page in
  example) app=Hello host=Rundle tests=OFF ;;
  test) app=RundleTestPage host=tests/RundleTestHost tests=ON ;;
  *) echo "PLOVER_BENCH_PAGE must be example or test" >&2; exit 2 ;;
esac

bench_build "$tests" Plover "$(basename "$host")"
bench_init run 8081

rm -rf "$htdocs"
mkdir -p "$htdocs/cgi-bin" "$htdocs/Plover"
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
cp bench/gateway/page.php "$htdocs/page.php"
# Auto-start finds DocumentRoot/Plover/<name>/<name> and starts it in that directory: a copy of
# the example applications with Rundle beside the one measured, or the test host under the
# program name that makes it answer its fixed test page.
if [[ $page == example ]]; then
  cp -r examples/Plover/. "$htdocs/Plover/"
else
  mkdir -p "$htdocs/Plover/$app"
fi
install -m 755 "$build/$host" "$htdocs/Plover/$app/$app"

user_lines=""
if [[ $(id -u) -eq 0 ]] && id www-data >/dev/null 2>&1; then
  user_lines=$'server.username      = "www-data"\nserver.groupname     = "www-data"'
  chown -R www-data:www-data "$run"
fi
# The FastCGI paths: the gateway and the C baseline started by lighttpd, php-fpm started here.
mkdir -p "$htdocs/fpm"
# Its own extension, so that lighttpd's CGI mapping of .php does not take it.
cp bench/gateway/page.php "$htdocs/fpm/page.fpm"
fpm_user=""
[[ -n $user_lines ]] && fpm_user=$'user = www-data\ngroup = www-data'
cat > "$run/php-fpm.conf" <<FPM
[global]
pid = $run/php-fpm.pid
error_log = $run/php-fpm.log
daemonize = yes
[bench]
listen = $run/php-fpm.socket
listen.mode = 0666
$fpm_user
pm = static
pm.max_children = 4
security.limit_extensions = .fpm
FPM
fpm_root=()
[[ $(id -u) -eq 0 && -z $user_lines ]] && fpm_root=(-R)
/usr/sbin/php-fpm8.2 "${fpm_root[@]}" -y "$run/php-fpm.conf"

# lighttpd with the CGI paths, and with the FastCGI paths once their programs are built (lighttpd
# starts those programs itself).
cgi_lines='cgi.assign += (".php" => "/usr/bin/php-cgi")'
fastcgi_lines='server.modules += ("mod_fastcgi")
fastcgi.server = (
  "/fcgi/Plover" => (( "bin-path" => "'"$htdocs"'/cgi-bin/Plover", "socket" => "'"$run"'/plover.socket",
                       "check-local" => "disable", "max-procs" => 1 )),
  "/fcgi/hello" => (( "bin-path" => "'"$htdocs"'/cgi-bin/hello-fcgi", "socket" => "'"$run"'/hello.socket",
                      "check-local" => "disable", "max-procs" => 1 )),
  "/fcgi/relay" => (( "bin-path" => "'"$htdocs"'/cgi-bin/relay-fcgi", "socket" => "'"$run"'/relay.socket",
                      "bin-environment" => ("PAGE_SERVER_PORT" => "'"$((port + 1))"'"),
                      "check-local" => "disable", "max-procs" => 1 )),
  "/fpm/" => (( "socket" => "'"$run"'/php-fpm.socket" )),
)'
bench_lighttpd lighttpd "$cgi_lines" "$user_lines"

base=http://127.0.0.1:$port
plover=$base/cgi-bin/Plover/$app/Main.pv
if [[ $page == example && ${PLOVER_BENCH_CACHING:-1} == 1 ]]; then
  # Started as the web server's user would be, and waited for until it has recorded itself.
  starter=()
  [[ -n $user_lines ]] && starter=(setpriv --reuid=www-data --regid=www-data --clear-groups)
  cd "$htdocs/Plover/$app"
  "${starter[@]}" "./$app" -c -d "$htdocs" "$app" </dev/null >/dev/null 2>&1 &
  echo $! > "$run/instance.pid"
  cd "$root"
  for _ in $(seq 50); do bench_instance_pids "$app" | grep -qx "$(cat "$run/instance.pid")" && break; sleep 0.1; done
else
  # The first request starts the instance; remember it so it is stopped at the end.
  curl -s -o /dev/null -m 60 "$plover"
  bench_instance_pids "$app" | tail -n 1 > "$run/instance.pid"
fi

# The baselines print a page of the size the instance answers.
size=$(curl -s "$plover" | wc -c)
cc -O2 -static -DPAGE_SIZE="$size" -o "$htdocs/cgi-bin/hello" bench/gateway/hello.c
cc -O2 -static -DPAGE_SIZE="$size" -o "$htdocs/cgi-bin/hello-fcgi" bench/gateway/hello-fcgi.c -lfcgi
cc -O2 -static -o "$htdocs/cgi-bin/relay-fcgi" bench/gateway/relay-fcgi.c -lfcgi -lpthread
cc -O2 -DPAGE_SIZE="$size" -o "$run/page-server" bench/gateway/page-server.c
"$run/page-server" "$((port + 1))" &
echo $! > "$run/page-server.pid"
sed -i "s/@PAGE_SIZE@/$size/" "$htdocs/page.php" "$htdocs/fpm/page.fpm"
bench_lighttpd lighttpd "$cgi_lines
$fastcgi_lines" "$user_lines"
fastcgi_plover=$base/fcgi/Plover/$app/Main.pv
names=("Plover+Rundle" "Plover FastCGI" "C CGI" "C FastCGI" "php-cgi" "php-fpm" "C FastCGI relay")
urls=("$plover" "$fastcgi_plover" "$base/cgi-bin/hello" "$base/fcgi/hello" "$base/page.php" "$base/fpm/page.fpm"
      "$base/fcgi/relay")
for url in "${urls[@]}"; do
  body=$(curl -s "$url" | wc -c)
  echo "check: $url -> $body bytes"
done

# CPU time in clock ticks of the web server (with the CGI programs it has reaped), of the
# instance and of the relay's page server, so that the cost of a request shows apart from the
# load of other programs.
# The FastCGI programs and php-fpm's workers are long-lived children, counted on their own.
cpu_ticks() {
  local total=0 pid parent pids=()
  for parent in "$(cat "$run/lighttpd.pid")" "$(cat "$run/php-fpm.pid" 2>/dev/null)"; do
    [[ -n $parent && -r /proc/$parent/stat ]] || continue
    pids+=("$parent")
    pids+=($(cat "/proc/$parent/task/$parent/children" 2>/dev/null))
  done
  pids+=("$(cat "$run/instance.pid" 2>/dev/null)" "$(cat "$run/page-server.pid" 2>/dev/null)")
  for pid in "${pids[@]}"; do
    [[ -n $pid ]] || continue
    # A CGI program may end between listing and reading.
    total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{print $12 + $13 + $14 + $15} END {if (NR == 0) print 0}')))
  done
  echo "$total"
}

measure() {  # url -> "rps p99_ms cpu_ms_per_request"
  local before after
  before=$(cpu_ticks)
  wrk -t"$(( connections < 2 ? 1 : 2 ))" -c"$connections" -d"${seconds}s" --latency "$1" > "$run/wrk.txt"
  after=$(cpu_ticks)
  local rps p99 requests
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$run/wrk.txt")
  requests=$(awk '/requests in/ {print $1}' "$run/wrk.txt")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v=v*1000}; print v}' "$run/wrk.txt")
  local errors
  errors=$(awk '/Non-2xx|Socket errors/ {print}' "$run/wrk.txt")
  [[ -n $errors ]] && echo "  ($errors)" >&2
  echo "$rps $p99 $(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$requests" 'BEGIN { printf "%.3f", (n > 0 ? t * 1000 / hz / n : 0) }')"
}

# The machine is usually shared: each round measures every path back to back, so a ratio
# compares figures taken under the same load; the summary is the median over the rounds.
rounds=${PLOVER_BENCH_ROUNDS:-1}
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
declare -A RPS P99 CPU
for ((round = 1; round <= rounds; round++)); do
  line="round $round:"
  for i in "${!urls[@]}"; do
    read -r rps p99 cpu < <(measure "${urls[$i]}")
    RPS[$i]+=" $rps" P99[$i]+=" $p99" CPU[$i]+=" $cpu"
    line+=" ${names[$i]} $(printf '%.0f' "$rps")/s;"
  done
  ((rounds > 1)) && echo "$line"
done

((rounds > 1)) && echo "medians over $rounds rounds (connections: $connections):"
printf '\n%-16s %12s %10s %14s %12s\n' "path" "req/s" "p99 ms" "rps vs C CGI" "CPU ms/req"
c_cgi=$(median <<<"${RPS[2]}")
for i in "${!urls[@]}"; do
  rps=$(median <<<"${RPS[$i]}")
  printf '%-16s %12.0f %10.2f %14s %12.3f\n' "${names[$i]}" "$rps" "$(median <<<"${P99[$i]}")" \
    "$(ratio "$rps" "$c_cgi")" "$(median <<<"${CPU[$i]}")"
done
fcgi=$(median <<<"${RPS[1]}")
echo "Plover FastCGI: $(ratio "$fcgi" "$c_cgi")x the C CGI (goal >= 4), $(ratio "$fcgi" "$(median <<<"${RPS[5]}")")x php-fpm (goal >= 1), $(ratio "$fcgi" "$(median <<<"${RPS[3]}")")x the C FastCGI program"
echo "C FastCGI relay: $(ratio "$(median <<<"${RPS[6]}")" "$(median <<<"${RPS[5]}")")x php-fpm, $(ratio "$(median <<<"${RPS[6]}")" "$(median <<<"${RPS[3]}")")x the C FastCGI program; Plover FastCGI is $(ratio "$fcgi" "$(median <<<"${RPS[6]}")")x the relay"
echo "Plover CGI vs php-cgi: $(ratio "$(median <<<"${RPS[0]}")" "$(median <<<"${RPS[4]}")")x the requests per second"

if [[ -n ${PLOVER_BENCH_SYSCALLS:-} ]]; then
  server=$(cat "$run/lighttpd.pid")
  gateway=""
  for pid in $(cat "/proc/$server/task/$server/children"); do
    [[ $(readlink "/proc/$pid/exe") == "$htdocs/cgi-bin/Plover" ]] && gateway=$pid
  done
  strace -f -c -p "$gateway" -o "$run/syscalls.txt" 2>/dev/null &
  tracer=$!
  sleep 1
  for ((i = 0; i < PLOVER_BENCH_SYSCALLS; i++)); do curl -s -o /dev/null "$fastcgi_plover"; done
  kill -INT "$tracer"
  wait "$tracer" || true
  echo
  echo "System calls of the FastCGI gateway per request (over $PLOVER_BENCH_SYSCALLS requests):"
  # Rows of strace's summary: % time, seconds, usecs/call, calls, [errors,] name ("total" last).
  awk -v n="$PLOVER_BENCH_SYSCALLS" '$1 ~ /^[0-9.]+$/ {printf "  %-16s %8.1f\n", $NF, $4 / n}' \
    "$run/syscalls.txt" | sort -k2 -g -r
fi
