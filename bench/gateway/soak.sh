#!/usr/bin/env bash
# Soak of the gateway (a figure, not a test): 100,000 requests (PLOVER_SOAK_REQUESTS) through
# lighttpd and the gateway, kept running as a FastCGI server (PLOVER_SOAK_MODE=fastcgi, the
# default) or started per request (cgi), to the example application, 10% of them malformed, at 4
# connections. Reports whether every good request was answered byte-identical to a quiet run,
# whether the instance kept running (same process throughout), and the resident memory of the
# instance and of the FastCGI gateway before and after.
source "$(dirname "$0")/../lib.sh"
requests=${PLOVER_SOAK_REQUESTS:-100000}
connections=${PLOVER_SOAK_CONNECTIONS:-4}
mode=${PLOVER_SOAK_MODE:-fastcgi}
bench_build OFF Plover Rundle
bench_init soak 8082

rm -rf "$run"
mkdir -p "$htdocs/cgi-bin"
cp -r examples/Plover "$htdocs/Plover"
install -m 755 "$build/Plover" "$htdocs/cgi-bin/Plover"
# The instance seals page state with a key of its own: the one in the key directory may belong
# to the web server's user (the demo's instances), which an instance of another user refuses.
install -m 755 "$build/Rundle" "$run/Rundle"
printf '#!/bin/sh\nexec %s/Rundle --page-state-key=%s/Hello.key "$@"\n' "$run" "$run" > "$htdocs/Plover/Hello/Hello"
chmod 755 "$htdocs/Plover/Hello/Hello"
if [[ $mode == fastcgi ]]; then
  bench_lighttpd lighttpd-fastcgi
else
  bench_lighttpd lighttpd
fi

curl -s -o /dev/null -m 60 "http://127.0.0.1:$port/cgi-bin/Plover/Hello/Main.pv"
first=$(bench_instance_pids Hello | tail -n 1)
echo "$first" > "$run/instance.pid"
gateway=""
[[ $mode == fastcgi ]] && gateway=$(cat "/proc/$(cat "$run/lighttpd.pid")/task/$(cat "$run/lighttpd.pid")/children" | awk '{print $1}')
echo "instance $first: $(bench_rss "$first") kB resident before"
[[ -n $gateway ]] && echo "gateway $gateway (FastCGI): $(bench_rss "$gateway") kB resident before"
python3 bench/gateway/soak.py "$port" Hello "$requests" "$connections" 10
last=$(bench_instance_pids Hello | tail -n 1)
echo "instance $last: $(bench_rss "$last") kB resident after ($([[ $first == "$last" ]] && kill -0 "$last" 2>/dev/null && echo "same process, never restarted" || echo "RESTARTED"))"
[[ -n $gateway ]] && echo "gateway $gateway (FastCGI): $(bench_rss "$gateway") kB resident after, $(ls "/proc/$gateway/fd" | wc -l) descriptors"
