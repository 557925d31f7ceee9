# Sourced by the benchmarks that serve the examples through lighttpd and the gateway. It works in
# the checkout's top directory and sets
#   root    the checkout
#   build   PLOVER_BENCH_BUILD, or build/bench-gateway: a Release build of the programs
# and, through bench_init, run (one benchmark's run directory), htdocs (its document root) and
# port (PLOVER_BENCH_PORT, or the benchmark's own).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=${PLOVER_BENCH_BUILD:-$root/build/bench-gateway}

# bench_init NAME PORT: what an earlier run left running in $build/NAME is stopped, and what
# this run starts there is stopped when it exits.
bench_init() {
  run=$build/$1
  htdocs=$run/htdocs
  port=${PLOVER_BENCH_PORT:-$2}
  bench_stop
  trap bench_stop EXIT
}

# Ends every process whose id a file $run/*.pid holds (lighttpd, an instance, a sampler …).
bench_stop() {
  local file
  for file in "$run"/*.pid; do
    [[ -f $file ]] || continue
    kill "$(cat "$file")" 2>/dev/null || true
    rm -f "$file"
  done
}

# bench_build TESTS TARGET...: installs what the benchmarks need and builds the targets in
# Release, with the tests' own programs when TESTS is ON. PLOVER_BENCH_SKIP_BUILD=1 measures the
# binaries already in the build directory.
bench_build() {
  local tests=$1
  shift
  scripts/deps.sh demo bench >/dev/null
  if [[ -z ${PLOVER_BENCH_SKIP_BUILD:-} ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOVER_TESTS="$tests" -DPLOVER_BENCH=OFF >/dev/null
    cmake --build "$build" -j2 --target "$@" > "$build/build.log" 2>&1 || { tail -n 30 "$build/build.log"; exit 1; }
  fi
}

# bench_lighttpd NAME [EXTRA [USERLINES]]: (re)starts lighttpd with examples/lighttpd/NAME.conf.in
# on $port serving $htdocs, whose gateway is $htdocs/cgi-bin/Plover, EXTRA and USERLINES put in
# for @EXTRA@ and @USERLINES@; returns once it answers.
bench_lighttpd() {
  if [[ -f $run/lighttpd.pid ]]; then
    local old
    old=$(cat "$run/lighttpd.pid")
    kill "$old" 2>/dev/null || true
    while kill -0 "$old" 2>/dev/null; do sleep 0.1; done
  fi
  printf '%s\n' "${2:-}" > "$run/extra.conf"
  printf '%s\n' "${3:-}" > "$run/user.conf"
  sed -e "s|@DOCROOT@|$htdocs|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$run|g" \
      -e "s|@GATEWAY@|$htdocs/cgi-bin/Plover|g" \
      -e "/@EXTRA@/{
r $run/extra.conf
d
}" \
      -e "/@USERLINES@/{
r $run/user.conf
d
}" "examples/lighttpd/$1.conf.in" > "$run/lighttpd.conf"
  lighttpd -f "$run/lighttpd.conf"
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
}

# bench_instance_pids NAME: the process ids the instance registry records under NAME.
bench_instance_pids() { scripts/instances.sh "$1" | cut -f3; }

# bench_rss PID: its resident memory in kB ("?" once it has ended).
bench_rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo "?"; }
