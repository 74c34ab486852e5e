#!/usr/bin/env bash
# The real program in a real X window: click 実行, see the simulator's values
# in the CSV file, click 終了, find the settings written.
# Usage: x11_e2e.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/session.sh"
e2e_begin "$1"

cp "$build/Telvaro" "$work/Telvaro"
start_simulator "$build" "$work/plcsim.log" --verbose --lifetime 60 --set D100=11,-22,33
# Interval and DeviceName are left out: the close must write them, and keep the comment.
printf '; line 3\r\n[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%s\r\nTimeOut=1000\r\nDeviceStart=100\r\nDeviceNum=3\r\n' \
  "$SIM_PORT" >"$work/Telvaro.ini"
start_xvfb
cd "$work"
start_program ./Telvaro
window=$(wait_window "$MAIN_TITLE") || fail "the main window did not appear"
click "$window" "${RUN_BUTTON[@]}"

lines=0
for _ in $(seq 100); do
  csv=$(ls -- *.csv 2>/dev/null | head -n 1 || true)
  [ -n "$csv" ] && lines=$(grep -c . "$csv" || true)
  [ "$lines" -ge 2 ] && break
  sleep 0.1
done
[ "$lines" -ge 2 ] || fail "expected at least two CSV lines, found $lines"
[[ "$csv" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}-[0-9]{2}-[0-9]{2}\.csv$ ]] || fail "log name '$csv'"
bad=$(grep -c -v -E $'^[0-9]{4}-[0-9]{2}-[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2},11,-22,33\r$' "$csv" || true)
[ "$bad" -eq 0 ] || fail "unexpected CSV lines: $(cat -A "$csv")"
grep -q '^request 127\.0\.0\.1:[0-9]* 50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 64 00 00 A8 03 00 ' \
  plcsim.log || fail "the simulator saw no exact request: $(head -n 3 plcsim.log)"

click "$window" "${EXIT_BUTTON[@]}"
wait_exit "$APP_PID" || fail "終了 did not end the program"
wait "$APP_PID" || fail "the program exited with status $?"
expected=$(printf '; line 3\r\n[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%s\r\nTimeOut=1000\r\nDeviceStart=100\r\nDeviceNum=3\r\nInterval=1\r\nDeviceName=9\r' "$SIM_PORT")
[ "$(cat Telvaro.ini)" = "$expected" ] || fail "INI after exit: $(cat -A Telvaro.ini)"
echo "1 passed, 0 failed"
