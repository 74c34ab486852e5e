#!/usr/bin/env bash
# The real Telvaro.exe under wine64 on an X server of its own with openbox: it polls the
# Windows simulator on loopback, logs the exact CSV bytes into a Japanese-named working
# folder and saves the exact INI bytes beside the executable; its dialogs open and keep
# their keyboard rules while polling goes on; the values window opens by Ctrl+D and the
# menu, shows the simulator's words, opens a small log and saves pictures through the
# system's dialogs; then the same windows at 144 dpi, from an INI file in UTF-16 that the
# close writes back in UTF-16 with one section. Saves pictures of every window into SHOTS.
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
VALUES_TITLE="値 - $MAIN_TITLE"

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

# position WINDOW: where its client area is on the screen.
position() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'; }
# win PATH: the path as a Windows program takes it, on wine's drive for the root.
win() { echo "Z:${1//\//\\}"; }
# answer TITLE TEXT: types into the file dialog of that title and accepts it. Under wine the
# activation then goes to the main window, not back to the values window that asked.
answer() {
  local dialog
  dialog=$(wait_window "^$1\$") || fail "the dialog '$1' did not open"
  sleep 0.5
  xdotool type --delay 10 "$2"
  press Return
  closed "^$1\$" || fail "the dialog '$1' stayed open"
  xdotool windowactivate --sync "$values"
  sleep 0.3
}
# rows COLOUR PICTURE: the top and bottom row of that colour in the saved plot, below the
# legend's swatches; nothing when it has none.
rows() {
  convert "$2" -crop +0+20 +repage txt:- | awk -v c="$1" 'index($0, c) { split($1, p, "[,:]"); y = p[2]
    if (n++ == 0 || y < top) top = y; if (y > bottom) bottom = y } END { if (n) print top, bottom }'
}
# picture FILE TICKED: a PNG file of the live plot of D100 at 11 as a level line, and, when
# TICKED is 2, of D101 at -22 as a level line below it.
picture() {
  file "$1" | grep -q 'PNG image data' || fail "$1 is no PNG file: $(file "$1")"
  identify -format '%m %w %h' "$1" | grep -Eq '^PNG [0-9]+ [0-9]+$' || fail "identify: $(identify "$1")"
  read -r top bottom < <(rows '#1F77B4' "$1")
  [ -n "${top:-}" ] && [ "$top" = "$bottom" ] || fail "$1: D100's trend is no level line: ${top:-none} to ${bottom:-none}"
  red=$(rows '#D62728' "$1")
  if [ "$2" -eq 2 ]; then
    read -r redTop redBottom <<<"$red"
    [ -n "${redTop:-}" ] && [ "$redTop" = "$redBottom" ] && [ "$redTop" -gt "$top" ] ||
      fail "$1: D101's trend is not a level line below D100's: ${red:-none}, D100 at $top"
  else
    [ -z "$red" ] || fail "$1: D101 still drawn after ライブ表示"
  fi
}

# values: the values window while polling goes on. Ctrl+D opens it beside the main window,
# the table has the keyboard, Down and Space tick D101; closing hides it and the menu shows
# it again where it was; 画像を保存… and ファイルを開く… through the system's dialogs, in
# folders of their own, with the CSV log growing in the working folder meanwhile; then
# ライブ表示 and a picture of the live plot with its first word alone.
values() {
  mkdir -p "$work/older" "$work/pictures"
  awk 'BEGIN { for (i = 0; i < 60; i++)
    printf "2004-01-02,10:%02d:00,%d,%d,%d\r\n", i, 1000 * sin(i / 6), i * 10, -i }' >"$work/older/older.csv"
  xdotool windowactivate --sync "$main"
  press ctrl+d
  values=$(wait_window "^$VALUES_TITLE\$") || fail "Ctrl+D did not open the values window"
  [ "$(size "$values")" = "760 480" ] || fail "values window: $(size "$values")"
  xdotool windowactivate --sync "$values"
  press Down
  press space
  sleep 2
  shot "$values" values-window-live
  where=$(position "$values")
  press alt+F4
  closed "^$VALUES_TITLE\$" || fail "Alt+F4 did not close the values window"
  kill -0 "$APP_PID" 2>/dev/null || fail "closing the values window ended the program"
  xdotool mousemove --window "$main" 200 110 click 3
  sleep 0.5
  press Down
  press Return
  values=$(wait_window "^$VALUES_TITLE\$") || fail "値の表示 did not show the values window again"
  [ "$(position "$values")" = "$where" ] || fail "shown again at $(position "$values"), left at $where"

  before=$(csv_lines)
  xdotool windowactivate --sync "$values"
  press Tab
  press Tab
  press space
  answer "画像を保存" "$(win "$work/pictures/live")"
  picture "$work/pictures/live.png" 2
  press shift+Tab
  press space
  answer "ファイルを開く" "$(win "$work/older/older.csv")"
  sleep 0.5
  shot "$values" values-window-log
  press Tab
  press Tab
  press space
  press shift+Tab
  press space
  answer "画像を保存" "$(win "$work/pictures/back.png")"
  picture "$work/pictures/back.png" 1
  wait_lines $((before + 2)) || fail "no CSV lines in the working folder while the values window was in use"
}

# scaled N: a designed length at the DPI of this pass, rounded as MulDiv rounds.
scaled() { echo $((($1 * dpi + 48) / 96)); }
# colours PICTURE X Y W H: the number of colours in that designed rectangle of the settings
# dialog's client area (at dx, dy on the screen) and the first of them.
colours() {
  convert "$1" -crop "$(scaled "$4")x$(scaled "$5")+$((dx + $(scaled "$2")))+$((dy + $(scaled "$3")))" \
    +repage -format '%k %[pixel:p{0,0}]' info:
}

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
  # Tab through the address and three spin fields to the device list, dropped down by
  # Alt+Down: eight rows, as wide as its longest name, over the face below the field.
  # Escape closes the list only.
  read -r dx dy < <(position "$settings")
  for _ in $(seq 4); do press Tab; done
  press alt+Down
  sleep 0.5
  import -window root "$shots/device-list-${dpi}dpi.png"
  face=$(colours "$shots/device-list-${dpi}dpi.png" 300 140 8 8)
  [ "${face%% *}" = 1 ] || fail "no plain face beside the device list: $face"
  [ "$(colours "$shots/device-list-${dpi}dpi.png" 95 156 130 5)" != "$face" ] ||
    fail "Alt+Down dropped no list down at $dpi dpi"
  press Escape
  import -window root "$shots/device-list-closed-${dpi}dpi.png"
  [ "$(colours "$shots/device-list-closed-${dpi}dpi.png" 95 156 130 5)" = "$face" ] ||
    fail "the device list stayed open after Escape at $dpi dpi"
  xdotool search --onlyvisible --name "^設定$" >/dev/null || fail "Escape in the device list closed the dialog"
  # On through the last two spin fields to OK: every field's up and down buttons are still
  # drawn (their arrows dark on the buttons' face) after the field had the focus.
  for _ in $(seq 3); do press Tab; done
  import -window root "$shots/spin-buttons-${dpi}dpi.png"
  for top in 44 73 103 163 192; do
    darkest=$(convert "$shots/spin-buttons-${dpi}dpi.png" -crop "$(scaled 12)x$(scaled 13)+$((dx + $(scaled 214)))+$((dy + $(scaled $((top + 4)))))" \
      +repage -colorspace Gray -format '%[fx:minima]' info:)
    awk -v d="$darkest" 'BEGIN { exit !(d < 0.3) }' ||
      fail "the spin field at $top has no buttons drawn at $dpi dpi (darkest $darkest)"
  done
  press Tab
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

  if [ "$dpi" -eq 96 ]; then
    values
  else
    # Larger than designed, though no larger than the screen; closed again, as it covers
    # the main window here.
    xdotool windowactivate --sync "$main"
    press ctrl+d
    values=$(wait_window "^$VALUES_TITLE\$") || fail "Ctrl+D did not open the values window at $dpi dpi"
    read -r w h < <(size "$values")
    [ "$w" -gt 760 ] && [ "$h" -gt 480 ] || fail "values window at $dpi dpi: $w x $h"
    shot "$values" "values-window-${dpi}dpi"
    xdotool windowactivate --sync "$values"
    press alt+F4
    closed "^$VALUES_TITLE\$" || fail "Alt+F4 did not close the values window at $dpi dpi"
  fi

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

# utf16 TEXT: TEXT as Notepad saves it as "Unicode": UTF-16 LE behind its byte-order mark.
utf16() { printf '\xFF\xFE'; printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
# Read, or the close would add a second section with the defaults.
printf -v ini '; 第2ライン\r\n[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%s\r\nDeviceNum=3\r\n' "$port"
utf16 "$ini" >"$program/Telvaro.ini"

# At 150 %: every window scaled by 144 / 96; Run is not pressed.
restart_wine
"$here/../../cmake/wine-dpi.sh" "$wine64" 144
pass 144
printf -v saved '%sInterval=1\r\nTimeOut=100\r\nDeviceName=9\r\nDeviceStart=0\r\n' "$ini"
utf16 "$saved" >"$work/expected.ini"
cmp -s "$work/expected.ini" "$program/Telvaro.ini" ||
  fail "UTF-16 INI after exit: $(od -c "$program/Telvaro.ini" | head -n 20)"
echo "1 passed, 0 failed"
