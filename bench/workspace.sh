#!/usr/bin/env bash
# Runs the workspace benchmarks (rope documents, project search) from one
# command. Their inputs (a 200 MB manuscript, projects of 1,000, 10,000 and
# 50,000 files) are generated on the first run into the work folder and kept
# for later runs.
# Usage: bench/workspace.sh [build-dir] [work-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/kestrane-bench-workspace}
cmake --build "$build" --target kestrane_bench_rope kestrane_bench_search >/dev/null
"$build/kestrane_bench_rope" "$work"
"$build/kestrane_bench_search" "$work"
