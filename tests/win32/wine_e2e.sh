#!/usr/bin/env bash
# The real Telvaro.exe under wine64 on an X server of its own with openbox: it polls the
# Windows simulator on loopback, logs the exact CSV bytes into a Japanese-named working
# folder and saves the exact INI bytes beside the executable; its dialogs open and keep
# their keyboard rules while polling goes on; then the same windows at 144 dpi. Saves
# pictures of every window into SHOTS.
# Usage: wine_e2e.sh BUILD_DIR WINE64 WINESERVER SHOTS   (WINEPREFIX and the rest set)
set -euo pipefail
build=$(cd "$1" && pwd)
WINE64=$2
WINESERVER=$3
shots=$4
here=$(dirname "$0")
source "$here/wine-session.sh"
wine64=$WINE64
work=$(mktemp -d)
trap 'session_cleanup; "$here/../../cmake/wine-dpi.sh" "$wine64" 96; restart_wine; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
restart_wine
mkdir -p "$shots"

program="$work/テルバロ"
logs="$work/計測ログ"
mkdir -p "$program" "$logs"
cp "$build/Telvaro.exe" "$build/telvaro-plcsim.exe" "$program/"

start_display
export DISPLAY

# The simulator, as a Windows user starts it: on loopback, a port of its own.
"$wine64" "$program/telvaro-plcsim.exe" --bind 127.0.0.1 --port 0 --verbose --lifetime 120 \
  --set D100=11,-22,33 >"$work/sim.out" 2>"$work/sim.log" &
SESSION_PIDS+=($!)
port=
for _ in $(seq 200); do
  port=$(sed -n 's/^telvaro-plcsim listening on 127\.0\.0\.1:\([0-9]*\)\r\{0,1\}$/\1/p' "$work/sim.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the simulator did not start: $(cat "$work/sim.out" "$work/sim.log")"

# Interval and DeviceName are left out: the close must write them, and keep the comment.
printf '; line 3\r\n[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%s\r\nTimeOut=1000\r\nDeviceStart=100\r\nDeviceNum=3\r\n' \
  "$port" >"$program/Telvaro.ini"

# shot WINDOW NAME: a picture of the window with its frame.
shot() {
  sleep 0.3
  import -window "$1" -frame "$shots/$2.png" || fail "no picture $2"
}
# size WINDOW: the client area's "width height".
size() { xwininfo -id "$1" | awk '/^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w, h}'; }
# press KEY: a key press and its release, also when the press closed the window.
press() { xdotool key "$1"; xdotool keyup "$1"; sleep 0.3; }
# csv_lines: the number of lines of the log, 0 before it exists.
csv_lines() {
  local csv
  csv=$(ls -- "$logs"/*.csv 2>/dev/null | head -n 1 || true)
  if [ -n "$csv" ]; then grep -c . "$csv" || true; else echo 0; fi
}
wait_lines() {
  for _ in $(seq 150); do
    [ "$(csv_lines)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# closed NAME: the window of that title has gone (5 s at most).
closed() {
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

cd "$logs"
start_program "$wine64" "$program/Telvaro.exe"
main=$(wait_window "$MAIN_TITLE") || fail "the main window did not appear"
[ "$(size "$main")" = "324 124" ] || fail "main window client area $(size "$main")"
sleep 0.5
shot "$main" main-window-96dpi

click "$main" "${RUN_BUTTON[@]}"
wait_lines 2 || fail "expected two CSV lines, found $(csv_lines)"
csv=$(ls -- *.csv)
[[ "$csv" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}-[0-9]{2}-[0-9]{2}\.csv$ ]] || fail "log name '$csv'"
bad=$(grep -c -v -E $'^[0-9]{4}-[0-9]{2}-[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2},11,-22,33\r$' "$csv" || true)
[ "$bad" -eq 0 ] || fail "unexpected CSV lines: $(cat -A "$csv")"
grep -q '^request 127\.0\.0\.1:[0-9]* 50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 64 00 00 A8 03 00 ' \
  "$work/sim.log" || fail "the simulator saw no exact request: $(head -n 3 "$work/sim.log")"
shot "$main" main-window-running

# The settings dialog: modal, and polling goes on behind it. Escape presses nothing, nor
# does Enter in a field; Enter on the focused キャンセル closes it.
click "$main" 46 56
settings=$(wait_window "^設定$") || fail "the settings dialog did not open"
[ "$(size "$settings")" = "325 258" ] || fail "settings client area $(size "$settings")"
before=$(csv_lines)
shot "$settings" settings-dialog-96dpi
press Escape
press Return
xdotool search --onlyvisible --name "^設定$" >/dev/null || fail "Escape or Enter in a field closed the dialog"
wait_lines $((before + 2)) || fail "polling stopped while the settings dialog was open"
for _ in $(seq 8); do press Tab; done
press Return
closed "^設定$" || fail "Enter on キャンセル did not close the dialog"

# The version dialog: OK has the focus, so Enter closes it; Escape does nothing.
click "$main" 277 97
version=$(wait_window "^Version$") || fail "the version dialog did not open"
[ "$(size "$version")" = "247 154" ] || fail "version client area $(size "$version")"
shot "$version" version-dialog-96dpi
press Escape
xdotool search --onlyvisible --name "^Version$" >/dev/null || fail "Escape closed the version dialog"
press Return
closed "^Version$" || fail "Enter did not close the version dialog"

click "$main" "${EXIT_BUTTON[@]}"
wait_exit "$APP_PID" || fail "終了 did not end the program"
wait "$APP_PID" || fail "the program exited with status $?"
printf '; line 3\r\n[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%s\r\nTimeOut=1000\r\nDeviceStart=100\r\nDeviceNum=3\r\nInterval=1\r\nDeviceName=9\r\n' \
  "$port" >"$work/expected.ini"
cmp -s "$work/expected.ini" "$program/Telvaro.ini" || fail "INI after exit: $(cat -A "$program/Telvaro.ini")"

# At 150 %: every window scaled by 144 / 96. Run is not pressed.
restart_wine
"$here/../../cmake/wine-dpi.sh" "$wine64" 144
start_program "$wine64" "$program/Telvaro.exe"
main=$(wait_window "$MAIN_TITLE") || fail "the main window did not appear at 144 dpi"
[ "$(size "$main")" = "486 186" ] || fail "main window at 144 dpi: $(size "$main")"
sleep 0.5
shot "$main" main-window-144dpi
click "$main" 69 84
settings=$(wait_window "^設定$") || fail "the settings dialog did not open at 144 dpi"
[ "$(size "$settings")" = "488 387" ] || fail "settings at 144 dpi: $(size "$settings")"
shot "$settings" settings-dialog-144dpi
press Escape
for _ in $(seq 8); do press Tab; done
press Return
closed "^設定$" || fail "the settings dialog did not close at 144 dpi"
click "$main" 415 145
version=$(wait_window "^Version$") || fail "the version dialog did not open at 144 dpi"
[ "$(size "$version")" = "371 231" ] || fail "version at 144 dpi: $(size "$version")"
shot "$version" version-dialog-144dpi
press Return
closed "^Version$" || fail "the version dialog did not close at 144 dpi"
click "$main" 69 145
wait_exit "$APP_PID" || fail "終了 did not end the program at 144 dpi"
echo "1 passed, 0 failed"
