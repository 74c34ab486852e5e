#!/usr/bin/env bash
# The Windows figures under wine, each beside its bare Win32 reference in the same run.
# Usage: bench/windows/run-bench.sh BUILD_WINDOWS BUILD_NATIVE
# BENCH_STARTS, BENCH_CPU_SECONDS, BENCH_WINE_TURNS (default 30, one a second) and
# BENCH_FLOOD_SECONDS (default 10) shorten it; BENCH_WINE_ONLY=flood runs the stray floods alone.
set -euo pipefail
# BENCH_ONLY=windows runs this part alone; another part leaves it out.
[ -z "${BENCH_ONLY:-}" ] || [ "$BENCH_ONLY" = windows ] || exit 0
windows=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
here=$(dirname "$0")
WINE64=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$windows/CMakeCache.txt")
WINESERVER=$(sed -n 's/^TELVARO_WINESERVER:[A-Z]*=//p' "$windows/CMakeCache.txt")
[ -n "$WINE64" ] || WINE64=$(sed -n 's/^TELVARO_WINE64:[A-Z]*=//p' "$windows/CMakeCache.txt")
export WINEPREFIX=$windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
source "$here/../../tests/win32/wine-session.sh"
work=$(mktemp -d)
trap 'session_cleanup; restart_wine; rm -rf "$work"' EXIT
starts=${BENCH_STARTS:-10}
cpu_seconds=${BENCH_CPU_SECONDS:-60}
turns=${BENCH_WINE_TURNS:-30}

[ -d "$WINEPREFIX/drive_c" ] || "$here/../../cmake/wine-prefix.sh" "$WINE64"
restart_wine
start_display
# One wine server for the whole run, ours to measure and to end.
"$WINESERVER" -f -p >/dev/null 2>&1 &
SESSION_PIDS+=($!)
server=$!
start_simulator "$native" "$work/plcsim.log" --lifetime $((cpu_seconds * 2 + 6 * starts + 120))
echo "== Telvaro.exe under wine (Xvfb $DISPLAY, openbox) against bare Win32 programs"
"$native/bench/windows/telvaro_wine_bench" --wine64 "$WINE64" --telvaro "$windows/Telvaro.exe" \
  --title "$(main_title "$windows")" \
  --bare "$windows/bench/windows/telvaro_win_bare.exe" --poll "$windows/bench/windows/telvaro_win_poll.exe" \
  --sim-port "$SIM_PORT" --server-pid "$server" --starts "$starts" --cpu-seconds "$cpu_seconds" \
  --turns "$turns" --flood-seconds "${BENCH_FLOOD_SECONDS:-10}" ${BENCH_WINE_ONLY:+--only "$BENCH_WINE_ONLY"}
