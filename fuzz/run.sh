#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer under AddressSanitizer and runs each
# for FUZZ_SECONDS (default 30). A crash, leak, hang or timeout fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-30}
dir=build/fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLOVER_FUZZ=ON -DPLOVER_TESTS=OFF -DPLOVER_BENCH=OFF >/dev/null
cmake --build "$dir" -j2

shopt -s nullglob
targets=("$dir"/fuzz/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets"
  exit 0
fi
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus=$dir/corpus-$name
  mkdir -p "$corpus"
  seeds=()
  [[ -d fuzz/seeds/${name#fuzz_} ]] && seeds=(fuzz/seeds/${name#fuzz_})
  echo "--- $name: ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/$name-" "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
  echo "--- $name: clean"
done
