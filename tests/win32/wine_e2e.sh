#!/usr/bin/env bash
# The real Telvaro.exe under wine64 on an X server of its own with openbox: it polls the
# Windows simulator on loopback, logs the exact CSV bytes into a Japanese-named working
# folder and saves the exact INI bytes beside the executable; its dialogs open and keep
# their keyboard rules while polling goes on; then the same windows at 144 dpi. Saves
# pictures of every window into SHOTS.
# Usage: wine_e2e.sh BUILD_DIR WINE64 WINESERVER SHOTS   (WINEPREFIX and the rest set)
set -euo pipefail
WINE64=$2
WINESERVER=$3
shots=$4
here=$(dirname "$0")
source "$here/wine-session.sh"
e2e_begin "$1"
wine64=$WINE64
trap 'session_cleanup; "$here/../../cmake/wine-dpi.sh" "$wine64" 96; restart_wine; rm -rf "$work"' EXIT
restart_wine
mkdir -p "$shots"

program="$work/テルバロ"
logs="$work/計測ログ"
mkdir -p "$program" "$logs"
cp "$build/Telvaro.exe" "$build/telvaro-plcsim.exe" "$program/"

start_display
export DISPLAY

# The simulator, as a Windows user starts it, through the launcher the other tests use: on
# loopback, a port of its own. The console writes CR LF; the launcher reads lines.
mkdir -p "$work/sim"
printf '#!/bin/sh\n"%s" "%s" "$@" | sed -u "s/\\r$//"\n' "$wine64" "$program/telvaro-plcsim.exe" \
  >"$work/sim/telvaro-plcsim"
chmod +x "$work/sim/telvaro-plcsim"
# The wine server's first start takes seconds: before the launcher's wait begins.
"$wine64" "$program/telvaro-plcsim.exe" --help >/dev/null
start_simulator "$work/sim" "$work/sim.log" --verbose --lifetime 120 --set D100=11,-22,33 ||
  fail "the simulator did not start: $(cat "$work/sim.log")"
port=$SIM_PORT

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

# scaled N: a designed length at the DPI of this pass, rounded as MulDiv rounds.
scaled() { echo $((($1 * dpi + 48) / 96)); }

# pass DPI: the program at that DPI. At 96 dpi it also polls and checks the log and the INI;
# at any DPI both dialogs open at their scaled sizes, Escape presses nothing, nor does Enter in
# a field, and Enter on the focused button closes each.
pass() {
  dpi=$1
  cd "$logs"
  start_program "$wine64" "$program/Telvaro.exe"
  main=$(wait_window "$MAIN_TITLE") || fail "the main window did not appear at $dpi dpi"
  [ "$(size "$main")" = "$(scaled 324) $(scaled 124)" ] || fail "main window at $dpi dpi: $(size "$main")"
  sleep 0.5
  shot "$main" "main-window-${dpi}dpi"
  [ "$dpi" -ne 96 ] || poll

  click "$main" "$(scaled 46)" "$(scaled 56)"
  settings=$(wait_window "^設定$") || fail "the settings dialog did not open at $dpi dpi"
  [ "$(size "$settings")" = "$(scaled 325) $(scaled 258)" ] || fail "settings at $dpi dpi: $(size "$settings")"
  before=$(csv_lines)
  shot "$settings" "settings-dialog-${dpi}dpi"
  press Escape
  press Return
  xdotool search --onlyvisible --name "^設定$" >/dev/null || fail "Escape or Enter in a field closed the dialog"
  if [ "$dpi" -eq 96 ]; then
    wait_lines $((before + 2)) || fail "polling stopped while the settings dialog was open"
  fi
  # The device list dropped down (F4): eight rows, as wide as its longest name. Escape
  # closes the list only.
  for _ in $(seq 4); do press Tab; done
  press F4
  sleep 0.5
  import -window root "$shots/device-list-${dpi}dpi.png"
  press Escape
  xdotool search --onlyvisible --name "^設定$" >/dev/null || fail "Escape in the device list closed the dialog"
  for _ in $(seq 4); do press Tab; done
  press Return
  closed "^設定$" || fail "Enter on キャンセル did not close the dialog at $dpi dpi"

  click "$main" "$(scaled 277)" "$(scaled 97)"
  version=$(wait_window "^Version$") || fail "the version dialog did not open at $dpi dpi"
  [ "$(size "$version")" = "$(scaled 247) $(scaled 154)" ] || fail "version at $dpi dpi: $(size "$version")"
  shot "$version" "version-dialog-${dpi}dpi"
  press Escape
  xdotool search --onlyvisible --name "^Version$" >/dev/null || fail "Escape closed the version dialog"
  press Return
  closed "^Version$" || fail "Enter did not close the version dialog at $dpi dpi"

  click "$main" "$(scaled 46)" "$(scaled 97)"
  wait_exit "$APP_PID" || fail "終了 did not end the program at $dpi dpi"
  wait "$APP_PID" || fail "the program exited with status $? at $dpi dpi"
}

# poll: 実行, the exact CSV lines and request, then a picture of the running window.
poll() {
  click "$main" "${RUN_BUTTON[@]}"
  wait_lines 2 || fail "expected two CSV lines, found $(csv_lines)"
  csv=$(ls -- *.csv)
  [[ "$csv" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}-[0-9]{2}-[0-9]{2}\.csv$ ]] || fail "log name '$csv'"
  bad=$(grep -c -v -E $'^[0-9]{4}-[0-9]{2}-[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2},11,-22,33\r$' "$csv" || true)
  [ "$bad" -eq 0 ] || fail "unexpected CSV lines: $(cat -A "$csv")"
  grep -q '^request 127\.0\.0\.1:[0-9]* 50 00 00 FF FF 03 00 0C 00 01 00 01 04 00 00 64 00 00 A8 03 00 ' \
    "$work/sim.log" || fail "the simulator saw no exact request: $(head -n 3 "$work/sim.log")"
  shot "$main" main-window-running
}

pass 96
printf '; line 3\r\n[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%s\r\nTimeOut=1000\r\nDeviceStart=100\r\nDeviceNum=3\r\nInterval=1\r\nDeviceName=9\r\n' \
  "$port" >"$work/expected.ini"
cmp -s "$work/expected.ini" "$program/Telvaro.ini" || fail "INI after exit: $(cat -A "$program/Telvaro.ini")"

# At 150 %: every window scaled by 144 / 96; Run is not pressed.
restart_wine
"$here/../../cmake/wine-dpi.sh" "$wine64" 144
pass 144
echo "1 passed, 0 failed"
