#!/usr/bin/env bash
# The values window in the real program under a window manager (openbox on Xvfb),
# polling the simulator on loopback: opened from the main window's context menu,
# its trend while replies come (some dropped, so the line has gaps), an older log
# opened and a picture saved through the window's file dialogs, closed and opened
# again with Ctrl+D where it was. TELVARO_VALUES_SECONDS (default 5) is how long it
# watches before the picture, TELVARO_VALUES_DROP (default 4) which requests the
# simulator leaves unanswered, TELVARO_VALUES_PAUSE (default 0) for how many seconds
# it stops answering at all halfway through; with TELVARO_SCREENSHOT_DIR set, the framed window is
# saved there as values-window.png.
# Usage: values_e2e.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/session.sh"
e2e_begin "$1"
seconds=${TELVARO_VALUES_SECONDS:-5}
# The picture's folder as given, though the run changes folders.
[ -z "${TELVARO_SCREENSHOT_DIR:-}" ] || TELVARO_SCREENSHOT_DIR=$(cd "$TELVARO_SCREENSHOT_DIR" && pwd)
VALUES_TITLE="値 - $MAIN_TITLE"

property() { xprop -id "$1" "$2" | sed -n 's/^[^=]*= //p'; }
client() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() {
  for _ in $(seq 100); do viewable "$1" || return 0; sleep 0.1; done
  return 1
}
lines() { [ -f "$1" ] && grep -c . "$1" || echo 0; }
# Types a path into the file dialog that has the keyboard, and accepts it.
answer_dialog() {
  local dialog
  dialog=$(wait_window "^$1\$") || fail "the dialog '$1' did not open"
  sleep 0.5
  xdotool type --delay 20 "$2"
  xdotool key Return
  hidden "$dialog" || fail "the dialog '$1' stayed open"
}

cp "$build/Telvaro" "$work/Telvaro"
# Some requests unanswered: the trend breaks there.
pause=${TELVARO_VALUES_PAUSE:-0}
start_simulator "$build" "$work/plcsim.log" --drop-every "${TELVARO_VALUES_DROP:-4}" \
  --lifetime $((seconds + pause + 90))
sim_pid=${SESSION_PIDS[-1]}
write_loopback_ini "$work/Telvaro.ini" "$SIM_PORT"
# An older run's log: a day at one line a minute.
awk 'BEGIN { for (i = 0; i < 1440; i++)
  printf "2004-01-02,%02d:%02d:00,%d,%d,%d\r\n", i / 60, i % 60, 2000 * sin(i / 120) + 500,
    i % 90 * 20, (i / 240) % 2 * 800 - 400 }' >"$work/older.csv"
start_display
cd "$work"
start_program ./Telvaro
main=$(wait_window "$MAIN_TITLE") || fail "the main window did not appear"
sleep 0.5
click "$main" "${RUN_BUTTON[@]}"

# A right click on the client area; its menu's one entry opens the window.
xdotool mousemove --window "$main" 200 110 click 3
sleep 0.5
xdotool key Down Return
values=$(wait_window "^$VALUES_TITLE\$") || fail "値の表示 did not open the values window"
[ "$(property "$values" _NET_WM_NAME)" = "\"$VALUES_TITLE\"" ] ||
  fail "caption: $(property "$values" _NET_WM_NAME)"
read -r _ _ w h < <(client "$main")
[ "$w $h" = "324 124" ] || fail "the main window's client area became $w x $h"

# Polling goes on with it open; the second word is ticked from the keyboard, and
# again unticked when TELVARO_VALUES_ONE is set.
csv=$(ls -- 2*.csv | head -n 1)
before=$(lines "$csv")
xdotool windowactivate --sync "$values"
sleep 0.3
xdotool key Down space
[ -z "${TELVARO_VALUES_ONE:-}" ] || xdotool key space
sleep $((seconds / 2))
if [ "$pause" -gt 0 ]; then
  kill -STOP "$sim_pid"
  sleep "$pause"
  kill -CONT "$sim_pid"
fi
sleep $((seconds - seconds / 2))
[ "$(lines "$csv")" -gt "$before" ] || fail "no lines logged while the values window was open"
if [ -n "${TELVARO_SCREENSHOT_DIR:-}" ]; then
  read -r x y w h < <(client "$values")
  IFS=', ' read -r l r t b < <(property "$values" _NET_FRAME_EXTENTS)
  import -window root -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage \
    "$TELVARO_SCREENSHOT_DIR/values-window.png"
fi

# ファイルを開く… and 画像を保存… through their dialogs, from the keyboard.
xdotool windowactivate --sync "$values"
xdotool key Tab space
answer_dialog "ファイルを開く" "$work/older.csv"
sleep 1
xdotool key Tab space
answer_dialog "画像を保存" "$work/trend.png"
for _ in $(seq 50); do [ -s trend.png ] && break; sleep 0.1; done
[ "$(identify -format %m trend.png 2>/dev/null)" = PNG ] || fail "no picture saved: $(ls -l)"

# Closing only hides it; Ctrl+D on the main window shows it where it was.
where=$(client "$values")
xdotool windowactivate --sync "$values" key alt+F4
hidden "$values" || fail "the values window did not close"
kill -0 "$APP_PID" 2>/dev/null || fail "closing the values window ended the program"
xdotool windowactivate --sync "$main" key ctrl+d
values=$(wait_window "^$VALUES_TITLE\$") || fail "Ctrl+D did not show the values window again"
sleep 0.5
[ "$(client "$values")" = "$where" ] || fail "shown again at $(client "$values"), left at $where"

# The main window in front again, over the values window, for its 終了.
xdotool windowactivate --sync "$main"
sleep 0.3
click "$main" "${EXIT_BUTTON[@]}"
wait_exit "$APP_PID" || fail "終了 did not end the program"
wait "$APP_PID" || fail "the program exited with status $?"
echo "1 passed, 0 failed"
