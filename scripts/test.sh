#!/usr/bin/env bash
# The whole test suite: first the demo, as a newcomer runs it before the tests (what it leaves
# behind must not matter), then a normal build with its browser tests, then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target briefly, then the plain
# build a user types (default generator and compiler). Warnings are errors in all but the plain
# build. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh test

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DPLOVER_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j2
  (cd "$dir" && ctest -j2 --output-on-failure)
}

# The order a newcomer follows: the demo first, serving pages that leave its page-state keys,
# registry records and database behind, then the tests, which must not depend on any of it.
echo "=== the demo, as a newcomer runs it before the tests ==="
scripts/demo.sh
for page in Bookshop/Main.pv Bookshop/Orders.pv Hello/Main.pv Hello/Notes.pv; do
  curl -fsS -o /dev/null -m 60 "http://127.0.0.1:${PLOVER_DEMO_PORT:-8080}/cgi-bin/Plover/$page"
done
scripts/demo-stop.sh

echo "=== normal build ==="
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOVER_BENCH=OFF

echo "=== browser tests (chromium through playwright-core) ==="
if scripts/deps.sh browser; then
  tests/browser/run.sh build/release
else
  echo "browser tests skipped: chromium, node or npm could not be installed"
fi

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build ==="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DPLOVER_SANITIZE=ON -DPLOVER_BENCH=OFF

echo "=== fuzz targets (brief) ==="
fuzz/run.sh

echo "=== plain Release build ==="
cmake -S "$root" -B build/plain -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/plain -j2
