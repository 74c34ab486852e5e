#!/usr/bin/env bash
# Every headline figure beside its reference, measured in one run: `make bench`.
# Usage: bench/run-bench.sh BUILD_DIR
# Quick run: BENCH_CPU_SECONDS=5 BENCH_CYCLES=10000 BENCH_ROUNDS=1 BENCH_STARTS=3 make bench
set -euo pipefail
build=$(cd "$1" && pwd)
cpu_seconds=${BENCH_CPU_SECONDS:-60}
cycles=${BENCH_CYCLES:-1000000}
rounds=${BENCH_ROUNDS:-5}
samples=${BENCH_SAMPLES:-200}
starts=${BENCH_STARTS:-10}
source "$(dirname "$0")/../scripts/session.sh"
work=$(mktemp -d)
trap 'session_cleanup; rm -rf "$work"' EXIT

printf '%-58s %14s %14s %7s\n' figure Telvaro reference ratio
echo "== memory as the run grows (real cycle and log, hand-driven timers)"
"$build/bench/telvaro_memory_bench" --cycles "$cycles"

start_xvfb
echo "== reply arrival -> CSV line on disk (loopback, Xvfb $DISPLAY)"
"$build/bench/telvaro_latency_bench" --rounds "$rounds" --samples "$samples" 2>"$work/latency.err" ||
  { cat "$work/latency.err" >&2; exit 1; }

echo "== the program on Xvfb: start-up, peak memory, CPU at 1 Hz"
# The simulator outlives every use of it here, and still ends by itself.
start_simulator "$build" "$work/plcsim.log" --lifetime $((cpu_seconds + 4 * starts + 60))
sim_pid=${SESSION_PIDS[-1]}
"$build/bench/telvaro_app_bench" --telvaro "$build/Telvaro" --bare "$build/bench/telvaro_bare_window" \
  --sim-port "$SIM_PORT" --sim-pid "$sim_pid" --starts "$starts" --cpu-seconds "$cpu_seconds"
