#!/usr/bin/env bash
# The same page of 100 nested component occurrences with native controllers (TestTable,
# TestRow: C++ classes of the test host) and with script controllers (ScriptTable, ScriptRow:
# the same templates and declarations, the controllers' variables and actions in .pvs files),
# served by one Rundle with caching off (the default) and, in a second instance, on. Reports
# Rundle's CPU time per request for each page and the ratio scripted / native, measured in the
# same run with the same load client; rounds alternate between the pages. Goal: <= 1.5.
#
#   bench/rundle_scripted.sh BUILD_DIR [SECONDS=5] [CONCURRENCY=2] [ROUNDS=3]
set -euo pipefail
build=${1:?build directory}
seconds=${2:-5}
concurrency=${3:-2}
rounds=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
# The test host: Rundle with the test fixtures picked by program name.
rundle=$(find "$build" -name RundleTestHost -type f -perm -u+x | head -n1)
client=$(find "$build" -name tool_loadclient -type f -perm -u+x | head -n1)
port0=$((20000 + RANDOM % 20000))
off_port=$((port0 + 1))
on_port=$((port0 + 2))

( exec -a RundleTestComponents "$rundle" -n 1 -p "$off_port" -d "$here/apps" Bench ) 2>/dev/null & off_pid=$!
( exec -a RundleTestComponents "$rundle" -c -n 1 -p "$on_port" -d "$here/apps" Bench ) 2>/dev/null & on_pid=$!
trap 'kill $off_pid $on_pid 2>/dev/null || true' EXIT
sleep 0.5
# Both pages as served: the same table, not an error page.
python3 - "$off_port" <<'PY'
import socket, sys
def get(path):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    s.sendall(("GET %s HTTP/1.0\ncontent-length: 0\n\n" % path).encode())
    out = b""
    while True:
        d = s.recv(65536)
        if not d: break
        out += d
    return out.partition(b"\n\n")[2]
native = get("/cgi-bin/Plover/Bench/TestTable.pv")
scripted = get("/cgi-bin/Plover/Bench/ScriptTable.pv")
assert native.count(b"<tr>") == 100 and b"Plover Application Error" not in native, native[:400]
assert scripted.replace(b"Script", b"Test") == native, scripted[:400]
print("pages: %d bytes each, 100 rows" % len(native))
PY

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
declare -A req_sum tick_sum
for mode in off on; do
  for page in TestTable ScriptTable; do req_sum[$mode$page]=0; tick_sum[$mode$page]=0; done
done
for ((r = 1; r <= rounds; r++)); do
  for mode in off on; do
    case $mode in off) port=$off_port pid=$off_pid ;; on) port=$on_port pid=$on_pid ;; esac
    for page in TestTable ScriptTable; do
      t0=$(ticks $pid)
      out=$("$client" --port "$port" --seconds "$seconds" --concurrency "$concurrency" --url "/cgi-bin/Plover/Bench/$page.pv")
      tick_sum[$mode$page]=$((tick_sum[$mode$page] + $(ticks $pid) - t0))
      req_sum[$mode$page]=$((req_sum[$mode$page] + $(echo "$out" | field requests)))
      printf 'caching %-3s %-12s %s\n' "$mode" "$page:" "$out"
    done
  done
done
for mode in off on; do
  native=$(echo "${tick_sum[${mode}TestTable]} * 1000000 / $hz / ${req_sum[${mode}TestTable]}" | bc -l)
  scripted=$(echo "${tick_sum[${mode}ScriptTable]} * 1000000 / $hz / ${req_sum[${mode}ScriptTable]}" | bc -l)
  printf 'caching %-3s: native %.1f us/request, scripted %.1f us/request of Rundle CPU; scripted / native = %.2f (goal <= 1.5)\n' \
    "$mode" "$native" "$scripted" "$(echo "$scripted / $native" | bc -l)"
done
