#!/usr/bin/env bash
# One client's latency against an instance while other connections send their requests one
# byte a second, as a ratio to the same client's latency against the quiet instance, measured
# in the same run. The instance reads every connection as its bytes arrive and hands only whole
# requests to the application, so the slow ones should cost the client next to nothing.
#
#   bench/rundle_slow_clients.sh BUILD_DIR [SECONDS=5] [SLOW_CONNECTIONS=50] [ROUNDS=3] [RATE=500]
#
# BUILD_DIR holds Rundle and tool_loadclient (a build with PLOVER_BENCH=ON). Rundle answers its
# fixed 2 KB test page with -n and -p, so it records nothing in /tmp/Plover.conf. Rounds alternate
# quiet and busy so that load from other processes falls on both; the figure is the median of
# the per-round ratios of the 99th percentile (goal: at most 2). The client sends RATE requests a
# second on a fixed schedule and counts each latency from the moment the request was due, so a
# stalled instance shows in the percentile instead of merely getting fewer requests.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-5}
slow=${3:-50}
rounds=${4:-3}
rate=${5:-500}
# The test host: Rundle with the test fixtures picked by program name.
rundle=$(find "$build" -name RundleTestHost -type f -perm -u+x | head -n1)
client=$(find "$build" -name tool_loadclient -type f -perm -u+x | head -n1)
port=$((20000 + RANDOM % 20000))

( exec -a RundleTestPage "$rundle" -n 1 -p "$port" Bench ) 2>/dev/null & rundle_pid=$!
trickle_pid=
trap 'kill $rundle_pid $trickle_pid 2>/dev/null || true' EXIT
sleep 0.5

# Keeps SLOW connections open, each sending the next byte of a request once a second, and
# opens a fresh one whenever the instance drops one (or could not take it); stops by itself
# after the given seconds.
trickle() {
  python3 - "$port" "$slow" "$1" <<'PY'
import socket, sys, time
port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
request = b"GET /cgi-bin/Plover/Bench/Main.pv HTTP/1.0\nx-plover-documentroot: /var/www\ncontent-length: 0\n\n"
slots = [None] * count  # [socket, bytes sent] or None while not connected
end = time.monotonic() + seconds
while time.monotonic() < end:
    for i, c in enumerate(slots):
        try:
            if c is None:
                s = socket.create_connection(("127.0.0.1", port), timeout=0.2)
                s.setblocking(False)
                c = slots[i] = [s, 0]
            c[0].send(request[c[1] % len(request):c[1] % len(request) + 1])
            c[1] += 1
        except OSError:
            if c is not None:
                c[0].close()
            slots[i] = None
    time.sleep(1)
PY
}

p99() { sed -n 's/.*p99_us=\([0-9.]*\).*/\1/p'; }
ratios=()
for ((r = 1; r <= rounds; r++)); do
  quiet=$("$client" --port "$port" --seconds "$seconds" --concurrency 1 --rate "$rate" --url /cgi-bin/Plover/Bench/Main.pv)
  echo "quiet: $quiet"
  trickle $((seconds + 3)) & trickle_pid=$!
  sleep 2
  busy=$("$client" --port "$port" --seconds "$seconds" --concurrency 1 --rate "$rate" --url /cgi-bin/Plover/Bench/Main.pv)
  echo "busy ($slow slow connections): $busy"
  wait $trickle_pid || true
  trickle_pid=
  ratios+=("$(echo "$(echo "$busy" | p99) / $(echo "$quiet" | p99)" | bc -l)")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
printf 'p99 busy/quiet per round: %s\n' "$(printf '%.2f ' "${ratios[@]}")"
printf 'p99 ratio busy/quiet (median) = %.2f (goal <= 2)\n' "$median"
