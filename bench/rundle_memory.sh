#!/usr/bin/env bash
# Resident size of Rundle serving the 100-row component page (bench/apps) many times: the
# size after the first 1,000 requests against the size after all of them, with caching off
# and on. Requests go one at a time, each on its own connection, as the gateway sends them.
#
#   bench/rundle_memory.sh BUILD_DIR [REQUESTS=100000]
#
# Goal: growth after the first 1,000 requests stays within 5%.
set -euo pipefail
build=${1:?build directory}
total=${2:-100000}
here=$(cd "$(dirname "$0")" && pwd)
# The test host: Rundle with the test fixtures picked by program name.
rundle=$(find "$build" -name RundleTestHost -type f -perm -u+x | head -n1)
for mode in off on; do
  port=$((20000 + RANDOM % 20000))
  flags=(-n 1 -p "$port" -d "$here/apps")
  [[ $mode == on ]] && flags=(-c "${flags[@]}")
  ( exec -a RundleTestComponents "$rundle" "${flags[@]}" Bench ) 2>/dev/null & pid=$!
  sleep 0.5
  python3 - "$port" "$pid" "$total" "$mode" <<'PY'
import socket, sys
port, pid, total, mode = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
request = b"GET /cgi-bin/Plover/Bench/TestTable.pv HTTP/1.0\ncontent-length: 0\n\n"
def rss():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
def one():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    out = b""
    while True:
        d = s.recv(65536)
        if not d: break
        out += d
    s.close()
    if b"Plover Application Error" in out or out.count(b"<tr>") != 100:
        raise SystemExit("unexpected answer: %r" % out[:300])
for i in range(1000): one()
first = rss()
for i in range(total - 1000): one()
last = rss()
print("caching %-3s: RSS after 1,000 requests %d kB, after %d requests %d kB, growth %.2f%% (goal <= 5%%)"
      % (mode, first, total, last, 100.0 * (last - first) / first))
PY
  kill $pid
  wait $pid 2>/dev/null || true
done
