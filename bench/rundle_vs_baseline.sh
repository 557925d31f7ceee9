#!/usr/bin/env bash
# Rundle answering its fixed 2 KB test page, as a ratio to the baseline server, measured in the
# same run with the same load client. Rounds alternate between the two servers so that load
# from other processes on the machine falls on both.
#
#   bench/rundle_vs_baseline.sh BUILD_DIR [SECONDS=5] [CONCURRENCY=4] [ROUNDS=2]
#
# BUILD_DIR holds Rundle and the tools (a build with PLOVER_BENCH=ON). Rundle runs with -n and -p,
# so it records nothing in /tmp/Plover.conf.
#
# On a machine shared with other work, throughput swings with everybody else's load; the script
# therefore also reports each server's own CPU time per answered request (from /proc), which
# other processes do not inflate, and the ratio of those.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-5}
concurrency=${3:-4}
rounds=${4:-2}
# The test host: Rundle with the test fixtures picked by program name.
rundle=$(find "$build" -name RundleTestHost -type f -perm -u+x | head -n1)
client=$(find "$build" -name tool_loadclient -type f -perm -u+x | head -n1)
baseline=$(find "$build" -name tool_baseline_server -type f -perm -u+x | head -n1)
base_port=$((20000 + RANDOM % 20000))
rundle_port=$((base_port + 1))

"$baseline" "$base_port" 2048 & base_pid=$!
( exec -a RundleTestPage "$rundle" -n 1 -p "$rundle_port" Bench ) 2>/dev/null & rundle_pid=$!
trap 'kill $base_pid $rundle_pid 2>/dev/null || true' EXIT
sleep 0.5

rps() { sed -n 's/.*rps=\([0-9.]*\).*/\1/p'; }
requests() { sed -n 's/.*requests=\([0-9]*\).*/\1/p'; }
# user + system CPU time of a process, in clock ticks
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
base_total=0
rundle_total=0
base_requests=0
rundle_requests=0
base_ticks=0
rundle_ticks=0
for ((r = 1; r <= rounds; r++)); do
  t0=$(ticks $base_pid)
  b=$("$client" --port "$base_port" --seconds "$seconds" --concurrency "$concurrency")
  base_ticks=$((base_ticks + $(ticks $base_pid) - t0))
  echo "baseline: $b"
  t0=$(ticks $rundle_pid)
  d=$("$client" --port "$rundle_port" --seconds "$seconds" --concurrency "$concurrency")
  rundle_ticks=$((rundle_ticks + $(ticks $rundle_pid) - t0))
  echo "rundle:   $d"
  base_total=$(echo "$base_total + $(echo "$b" | rps)" | bc -l)
  rundle_total=$(echo "$rundle_total + $(echo "$d" | rps)" | bc -l)
  base_requests=$((base_requests + $(echo "$b" | requests)))
  rundle_requests=$((rundle_requests + $(echo "$d" | requests)))
done
base_cpu=$(echo "$base_ticks * 1000000 / $hz / $base_requests" | bc -l)
rundle_cpu=$(echo "$rundle_ticks * 1000000 / $hz / $rundle_requests" | bc -l)
printf 'server CPU per request: baseline %.1f us, rundle %.1f us; ratio baseline/rundle = %.3f\n' \
  "$base_cpu" "$rundle_cpu" "$(echo "$base_cpu / $rundle_cpu" | bc -l)"
printf 'throughput ratio rundle/baseline = %.3f (goal >= 0.8)\n' "$(echo "$rundle_total / $base_total" | bc -l)"
