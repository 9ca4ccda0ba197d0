#!/usr/bin/env bash
# Runs the start-up and memory benchmark (bench/startup.mjs) under a display
# and a session bus of its own and prints the ratios against the bare window.
# Builds the release program first when it is missing (scripts/build).
# Usage: bash bench/startup.sh   (KESTRANE_BINARY, BENCH_RUNS, BENCH_SHOTS as in startup.mjs)
# It runs on cores 0 and 1 (BENCH_CORES), the cores kept free of builds; take
# their lock around it on a shared machine:
#   flock /tmp/bench-cores-0-1.lock bash bench/startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${KESTRANE_BINARY:-}" ] && [ ! -x build/kestrane ]; then
  taskset -c "${BENCH_BUILD_CORES:-2-7}" nice -n 5 bash scripts/build
fi
# The benchmark counts the CPU time of everything under this process (the
# display, the bus, the benchmark and what it starts) as its own.
export BENCH_TREE_ROOT=$$
exec taskset -c "${BENCH_CORES:-0,1}" xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/startup.mjs
