#!/usr/bin/env bash
# Rundle answering its fixed 2 KB test page, as a ratio to the baseline server, measured in the
# same run with the same load client. Rounds alternate between the two servers so that load
# from other processes on the machine falls on both.
#
#   bench/rundle_vs_baseline.sh BUILD_DIR [SECONDS=5] [CONCURRENCY=4] [ROUNDS=2]
#
# BUILD_DIR holds Rundle and the tools (a build with PLOVER_BENCH=ON). Rundle runs with -n and -p,
# so it records nothing in /tmp/Plover.conf.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-5}
concurrency=${3:-4}
rounds=${4:-2}
rundle=$build/Rundle
[[ -x $rundle ]] || rundle=$(find "$build" -name Rundle -type f -perm -u+x | head -n1)
client=$(find "$build" -name tool_loadclient -type f -perm -u+x | head -n1)
baseline=$(find "$build" -name tool_baseline_server -type f -perm -u+x | head -n1)
base_port=$((20000 + RANDOM % 20000))
rundle_port=$((base_port + 1))

"$baseline" "$base_port" 2048 & base_pid=$!
( exec -a RundleTestPage "$rundle" -n 1 -p "$rundle_port" Bench ) 2>/dev/null & rundle_pid=$!
trap 'kill $base_pid $rundle_pid 2>/dev/null || true' EXIT
sleep 0.5

rps() { sed -n 's/.*rps=\([0-9.]*\).*/\1/p'; }
base_total=0
rundle_total=0
for ((r = 1; r <= rounds; r++)); do
  b=$("$client" --port "$base_port" --seconds "$seconds" --concurrency "$concurrency")
  echo "baseline: $b"
  d=$("$client" --port "$rundle_port" --seconds "$seconds" --concurrency "$concurrency")
  echo "rundle:   $d"
  base_total=$(echo "$base_total + $(echo "$b" | rps)" | bc -l)
  rundle_total=$(echo "$rundle_total + $(echo "$d" | rps)" | bc -l)
done
printf 'ratio rundle/baseline = %.3f (goal >= 0.8)\n' "$(echo "$rundle_total / $base_total" | bc -l)"
