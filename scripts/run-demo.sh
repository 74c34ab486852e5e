#!/usr/bin/env bash
# Starts Telvaro from run/ against the bundled simulator on 127.0.0.1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/session.sh"
trap session_cleanup EXIT

build=${TELVARO_BUILD:-$root/build}
run="$root/run"
mkdir -p "$run"
cp "$build/Telvaro" "$run/Telvaro"
interactive=false
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && interactive=true
lifetime=()
# Unattended, the simulator ends by itself even if this script is killed.
$interactive || lifetime=(--lifetime 120)
start_simulator "$build" "$run/plcsim.log" --verbose "${lifetime[@]}"
# Always rewritten: the demo must never poll anything but the local simulator.
write_loopback_ini "$run/Telvaro.ini" "$SIM_PORT"
cd "$run"
echo "Simulator on 127.0.0.1:$SIM_PORT; Telvaro runs in $run"

if $interactive; then
  echo "Press 実行 to start polling; the CSV file appears in $run."
  QT_QPA_PLATFORM=xcb ./Telvaro
  exit 0
fi

echo "No display: running under Xvfb for about ten seconds."
start_xvfb
start_program ./Telvaro
window=$(wait_window "$(main_title "$build")") || { echo "the main window did not appear" >&2; exit 1; }
click "$window" "${RUN_BUTTON[@]}"
printed=0
csv=
for _ in $(seq 10); do
  sleep 1
  # This run's log: the CSV file made after the INI file was written.
  csv=$(find . -maxdepth 1 -name '*.csv' -newer Telvaro.ini -printf '%f\n' | head -n 1)
  [ -n "$csv" ] || continue
  total=$(wc -l <"$csv")
  [ "$total" -gt "$printed" ] && tail -n "+$((printed + 1))" "$csv" | head -n "$((total - printed))" | tr -d '\r'
  printed=$total
done
import -window "$window" "$run/main-window.png" && echo "Screenshot: $run/main-window.png"
click "$window" "${EXIT_BUTTON[@]}"
wait_exit "$APP_PID" || echo "終了 did not end the program" >&2
echo "Logged $printed lines to $run/$csv; settings saved to $run/Telvaro.ini."
