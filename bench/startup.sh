#!/usr/bin/env bash
# Runs the start-up and memory benchmark (bench/startup.mjs) under a display
# and a session bus of its own and prints the ratios against the bare window.
# Builds the release program first when it is missing (scripts/build).
# Usage: bash bench/startup.sh   (KESTRANE_BINARY, BENCH_RUNS, BENCH_SHOTS as in startup.mjs)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${KESTRANE_BINARY:-}" ] && [ ! -x build/kestrane ]; then bash scripts/build; fi
# The benchmark counts the CPU time of everything under this process (the
# display, the bus, the benchmark and what it starts) as its own.
export BENCH_TREE_ROOT=$$
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/startup.mjs
