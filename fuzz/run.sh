#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer under AddressSanitizer and runs each one.
# A crash, leak, hang or timeout fails the run.
#
# By default every target replays its seeds and then makes FUZZ_RUNS inputs from a fixed
# seed into a fresh corpus, so a run is reproducible: a slower machine stops early at
# FUZZ_SECONDS and so covers a prefix of the same inputs. FUZZ_EXPLORE=1 instead fuzzes for
# FUZZ_SECONDS from a random seed, keeping the corpus under build/fuzz between runs; commit
# any input it finds to fuzz/seeds/<target>/ once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-120}
runs=${FUZZ_RUNS:-60000}
explore=${FUZZ_EXPLORE:-0}
dir=build/fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLOVER_FUZZ=ON -DPLOVER_TESTS=OFF -DPLOVER_BENCH=OFF -DPLOVER_WERROR=ON >/dev/null
cmake --build "$dir" -j2

shopt -s nullglob
targets=("$dir"/fuzz/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  name=$(basename "$t")
  seeds=()
  [[ -d fuzz/seeds/${name#fuzz_} ]] && seeds=(fuzz/seeds/${name#fuzz_})
  if [[ $explore == 1 ]]; then
    corpus=$dir/corpus-$name
    limits=(-max_total_time="$seconds")
  else
    corpus=$scratch/$name
    limits=(-seed=1 -runs="$runs" -max_total_time="$seconds")
  fi
  mkdir -p "$corpus"
  echo "--- $name: ${limits[*]}"
  ASAN_OPTIONS=detect_leaks=1 "$t" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/$name-" "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
  echo "--- $name: clean"
done
