#!/usr/bin/env bash
# Soak of the gateway (a figure, not a test): 100,000 requests (PLOVER_SOAK_REQUESTS) through
# lighttpd and the gateway, kept running as a FastCGI server (PLOVER_SOAK_MODE=fastcgi, the
# default) or started per request (cgi), to the example application, 10% of them malformed, at 4
# connections. Reports whether every good request was answered byte-identical to a quiet run,
# whether the instance kept running (same process throughout), and the resident memory of the
# instance and of the FastCGI gateway before and after.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
requests=${PLOVER_SOAK_REQUESTS:-100000}
connections=${PLOVER_SOAK_CONNECTIONS:-4}
mode=${PLOVER_SOAK_MODE:-fastcgi}
port=${PLOVER_BENCH_PORT:-8082}
build=${PLOVER_BENCH_BUILD:-$root/build/bench-gateway}
run=$build/soak
htdocs=$run/htdocs

scripts/deps.sh demo bench >/dev/null
if [[ -z ${PLOVER_BENCH_SKIP_BUILD:-} ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOVER_TESTS=OFF -DPLOVER_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target Plover Rundle > "$build/build.log" 2>&1 || { tail -n 30 "$build/build.log"; exit 1; }
fi

stop() {
  [[ -f $run/lighttpd.pid ]] && kill "$(cat "$run/lighttpd.pid")" 2>/dev/null
  [[ -f $run/instance.pid ]] && kill "$(cat "$run/instance.pid")" 2>/dev/null
  rm -f "$run/lighttpd.pid" "$run/instance.pid"
}
stop || true
trap 'stop || true' EXIT

rm -rf "$run"
mkdir -p "$htdocs/cgi-bin"
cp -r examples/Plover "$htdocs/Plover"
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
install -m 755 "$build/Rundle" "$htdocs/Plover/Hello/Hello"
if [[ $mode == fastcgi ]]; then
  sed -e "s|@DOCROOT@|$htdocs|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$run|g" -e "s|@GATEWAY@|$htdocs/cgi-bin/Plover|g" \
      -e "s|@USERLINES@||" -e "s|@EXTRA@||" examples/lighttpd/lighttpd-fastcgi.conf.in > "$run/lighttpd.conf"
else
  sed -e "s|@DOCROOT@|$htdocs|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$run|g" \
      -e "s|@USERLINES@||" -e "s|@EXTRA@||" examples/lighttpd/lighttpd.conf.in > "$run/lighttpd.conf"
fi
lighttpd -f "$run/lighttpd.conf"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

# Registry records are 1,032 bytes: name (1024, NUL-padded), port, process id.
instance_pid() {
  local size offset pid=""
  size=$(stat -c %s /tmp/Plover.conf 2>/dev/null || echo 0)
  for ((offset = 0; offset + 1032 <= size; offset += 1032)); do
    if [[ $(dd if=/tmp/Plover.conf bs=1 skip=$offset count=1024 2>/dev/null | tr -d '\0') == Hello ]]; then
      pid=$(od -An -t d4 -j $((offset + 1028)) -N 4 /tmp/Plover.conf | tr -d ' ')
    fi
  done
  echo "$pid"
}
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo "?"; }

curl -s -o /dev/null -m 60 "http://127.0.0.1:$port/cgi-bin/Plover/Hello/Main.pv"
first=$(instance_pid)
echo "$first" > "$run/instance.pid"
gateway=""
[[ $mode == fastcgi ]] && gateway=$(cat "/proc/$(cat "$run/lighttpd.pid")/task/$(cat "$run/lighttpd.pid")/children" | awk '{print $1}')
echo "instance $first: $(rss "$first") kB resident before"
[[ -n $gateway ]] && echo "gateway $gateway (FastCGI): $(rss "$gateway") kB resident before"
python3 bench/gateway/soak.py "$port" Hello "$requests" "$connections" 10
last=$(instance_pid)
echo "instance $last: $(rss "$last") kB resident after ($([[ $first == "$last" ]] && kill -0 "$last" 2>/dev/null && echo "same process, never restarted" || echo "RESTARTED"))"
[[ -n $gateway ]] && echo "gateway $gateway (FastCGI): $(rss "$gateway") kB resident after, $(ls "/proc/$gateway/fd" | wc -l) descriptors"
