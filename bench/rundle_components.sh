#!/usr/bin/env bash
# Rundle serving a page of 100 table rows, each a nested component occurrence with a binding
# to the page's controller, with caching off (templates, declarations and controllers made
# anew for every request) and on (-c), each as a ratio to the baseline server answering a
# fixed page of the same size, measured in the same run with the same load client. Rounds
# alternate between the servers so that load from other processes falls on all of them.
#
#   bench/rundle_components.sh BUILD_DIR [SECONDS=5] [CONCURRENCY=4] [ROUNDS=2]
#
# BUILD_DIR holds Rundle and the tools (a build with PLOVER_BENCH=ON). Rundle runs under the
# test program name RundleTestComponents (its native test controllers) with -n and -p, so it
# records nothing in /tmp/Plover.conf. Also reports each server's CPU time per request.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-5}
concurrency=${3:-4}
rounds=${4:-2}
here=$(cd "$(dirname "$0")" && pwd)
# The test host: Rundle with the test fixtures picked by program name.
rundle=$(find "$build" -name RundleTestHost -type f -perm -u+x | head -n1)
client=$(find "$build" -name tool_loadclient -type f -perm -u+x | head -n1)
baseline=$(find "$build" -name tool_baseline_server -type f -perm -u+x | head -n1)
url=/cgi-bin/Plover/Bench/TestTable.pv
port0=$((20000 + RANDOM % 20000))
off_port=$((port0 + 1))
on_port=$((port0 + 2))
base_port=$port0

( exec -a RundleTestComponents "$rundle" -n 1 -p "$off_port" -d "$here/apps" Bench ) 2>/dev/null & off_pid=$!
( exec -a RundleTestComponents "$rundle" -c -n 1 -p "$on_port" -d "$here/apps" Bench ) 2>/dev/null & on_pid=$!
trap 'kill $off_pid $on_pid ${base_pid:-} 2>/dev/null || true' EXIT
sleep 0.5
# The page as served (checked to be the table, not an error page) sets the baseline's size.
bytes=$(python3 - "$off_port" "$url" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(("GET %s HTTP/1.0\ncontent-length: 0\n\n" % sys.argv[2]).encode())
out = b""
while True:
    d = s.recv(65536)
    if not d: break
    out += d
head, _, body = out.partition(b"\n\n")
assert body.count(b"<tr>") == 100 and b"Plover Application Error" not in body, out[:400]
print(len(body))
PY
)
echo "page: $bytes bytes, 100 rows"
"$baseline" "$base_port" "$bytes" & base_pid=$!
sleep 0.3

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
declare -A rps_sum req_sum tick_sum p99_max
for name in base off on; do rps_sum[$name]=0; req_sum[$name]=0; tick_sum[$name]=0; p99_max[$name]=0; done
for ((r = 1; r <= rounds; r++)); do
  for name in base off on; do
    case $name in base) port=$base_port pid=$base_pid ;; off) port=$off_port pid=$off_pid ;; on) port=$on_port pid=$on_pid ;; esac
    t0=$(ticks $pid)
    out=$("$client" --port "$port" --seconds "$seconds" --concurrency "$concurrency" --url "$url")
    tick_sum[$name]=$((tick_sum[$name] + $(ticks $pid) - t0))
    printf '%-8s %s\n' "$name:" "$out"
    rps_sum[$name]=$(echo "${rps_sum[$name]} + $(echo "$out" | field rps)" | bc -l)
    req_sum[$name]=$((req_sum[$name] + $(echo "$out" | field requests)))
    p=$(echo "$out" | field p99_us)
    (( ${p%.*} > ${p99_max[$name]} )) && p99_max[$name]=${p%.*}
  done
done
for name in off on; do
  cpu=$(echo "${tick_sum[$name]} * 1000000 / $hz / ${req_sum[$name]}" | bc -l)
  printf 'caching %-3s: %.1f requests/s, worst p99 %d us, CPU %.1f us/request; throughput ratio to baseline = %.3f\n' \
    "$name" "$(echo "${rps_sum[$name]} / $rounds" | bc -l)" "${p99_max[$name]}" "$cpu" \
    "$(echo "${rps_sum[$name]} / ${rps_sum[base]}" | bc -l)"
done
printf 'baseline   : %.1f requests/s, worst p99 %d us\n' "$(echo "${rps_sum[base]} / $rounds" | bc -l)" "${p99_max[base]}"
