#!/usr/bin/env bash
# Every headline figure beside its reference, measured in one run: `make bench`.
# Usage: bench/run-bench.sh BUILD_DIR
# Quick run: BENCH_CPU_SECONDS=5 BENCH_CYCLES=10000 BENCH_TURNS=50 BENCH_STARTS=3 make bench
# One part only: BENCH_ONLY=memory, values, collector, latency, app or windows (the Windows
# figures, bench/windows/run-bench.sh); `make bench` then builds only that part's programs
# (the CMake target bench_PART). BENCH_VALUES_SECONDS (default 30) is each phase of the values
# window's CPU figure.
set -euo pipefail
build=$(cd "$1" && pwd)
cpu_seconds=${BENCH_CPU_SECONDS:-60}
cycles=${BENCH_CYCLES:-1000000}
turns=${BENCH_TURNS:-600}
starts=${BENCH_STARTS:-10}
only=${BENCH_ONLY:-}
source "$(dirname "$0")/../scripts/session.sh"
work=$(mktemp -d)
trap 'session_cleanup; rm -rf "$work"' EXIT

printf '%-58s %14s %14s %7s\n' figure Telvaro reference ratio
part() { [ -z "$only" ] || [ "$only" = "$1" ]; }

if part memory; then
  echo "== memory as the run grows (real cycle and log, hand-driven timers)"
  "$build/bench/telvaro_memory_bench" --cycles "$cycles"
fi

if part values; then
  echo "== the values window (offscreen): a 10^6-line log, CPU at 1 Hz with 960 words"
  QT_QPA_PLATFORM=offscreen "$build/bench/telvaro_values_bench" "${BENCH_VALUES_SECONDS:-30}"
  echo "== its QPainter plot against Qt Charts (when installed), a 10^6-point log"
  for plot in telvaro_plot_painter "telvaro_plot_painter --live" \
    "telvaro_plot_charts --envelope" telvaro_plot_charts; do
    [ ! -x "$build/bench/${plot%% *}" ] || QT_QPA_PLATFORM=offscreen "$build/bench/"$plot
  done
fi

if part collector && [ -x "$build/collector/telvaro-collector" ]; then
  echo "== telvaro-collector (BENCH_COLLECTOR_SECONDS, BENCH_TABLE_SECONDS, BENCH_BACKLOG_SECONDS)"
  "$(dirname "$0")/collector/run.sh" "$build"
fi

part latency || part app || exit 0
start_xvfb
if part latency; then
  echo "== reply arrival -> CSV line on disk (loopback, Xvfb $DISPLAY)"
  "$build/bench/telvaro_latency_bench" --turns "$turns" 2>"$work/latency.err" ||
    { cat "$work/latency.err" >&2; exit 1; }
fi

part app || exit 0
echo "== the program on Xvfb: start-up, peak memory, CPU at 1 Hz"
# The simulator outlives every use of it here, and still ends by itself.
start_simulator "$build" "$work/plcsim.log" --lifetime $((cpu_seconds + 4 * starts + 60))
sim_pid=${SESSION_PIDS[-1]}
sim_port=$SIM_PORT
# A second one for the bare poll loop, so the first serves Telvaro alone.
start_simulator "$build" "$work/plcsim2.log" --lifetime $((cpu_seconds + 4 * starts + 60))
"$build/bench/telvaro_app_bench" --telvaro "$build/Telvaro" --bare "$build/bench/telvaro_bare_window" \
  --sim-port "$sim_port" --sim-pid "$sim_pid" --other-sim-port "$SIM_PORT" --starts "$starts" --cpu-seconds "$cpu_seconds"
