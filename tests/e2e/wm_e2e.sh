#!/usr/bin/env bash
# The real program under a real window manager (openbox on Xvfb): what only a window
# manager shows. The main window cannot be maximized or resized; the dialogs open
# centred on the screen, then where they were left; the settings dialog is modal;
# the taskbar reads the application's title and icon while captions stay as designed.
# Run is never pressed. With TELVARO_SCREENSHOT_DIR set, pictures of the three
# framed windows are saved there.
# Usage: wm_e2e.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/session.sh"
e2e_begin "$1"

cp "$build/Telvaro" "$work/Telvaro"
# Nothing is polled here; the settings still point at loopback only.
write_loopback_ini "$work/Telvaro.ini" 5000
start_display
cd "$work"
# A name of its own in argv[0]: the window class must come from the title all the same.
start_program bash -c 'exec -a plc-monitor ./Telvaro'

# property WINDOW NAME: the property's value as xprop prints it after "= ".
property() { xprop -id "$1" "$2" | sed -n 's/^[^=]*= //p'; }
# client WINDOW: "x y width height" of the client area on the screen.
client() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
# framed WINDOW: "x y width height" of the window with the frame the manager gave it.
framed() {
  local x y w h l r t b
  read -r x y w h < <(client "$1")
  IFS=', ' read -r l r t b < <(property "$1" _NET_FRAME_EXTENTS)
  echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}
# managed WINDOW: waits until the window manager has framed the window.
managed() {
  for _ in $(seq 100); do
    [ -n "$(property "$1" _NET_FRAME_EXTENTS)" ] &&
      xprop -id "$1" WM_STATE | grep -q 'window state: Normal' && return 0
    sleep 0.1
  done
  return 1
}
# settled WINDOW: waits until the client area stops moving.
settled() {
  local before now
  before=$(client "$1")
  for _ in $(seq 20); do
    sleep 0.2
    now=$(client "$1")
    [ "$now" = "$before" ] && return 0
    before=$now
  done
}
# drag_title WINDOW DX DY: moves the window by its title bar, as a user does.
drag_title() {
  local x y w h l r t b
  read -r x y w h < <(client "$1")
  IFS=', ' read -r l r t b < <(property "$1" _NET_FRAME_EXTENTS)
  local px=$((x + w / 3)) py=$((y - t / 2))
  xdotool mousemove "$px" "$py" mousedown 1
  sleep 0.1
  xdotool mousemove $((px + 10)) $((py + 10))
  sleep 0.1
  xdotool mousemove $((px + $2)) $((py + $3))
  sleep 0.1
  xdotool mouseup 1
  settled "$1"
}
# closed WINDOW: waits until the window is no longer shown.
closed() {
  for _ in $(seq 100); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
    sleep 0.1
  done
  return 1
}
# centred WINDOW: true when the framed window's centre is within a pixel of the work area's.
centred() {
  local fx fy fw fh wx wy ww wh
  read -r fx fy fw fh < <(framed "$1")
  IFS=', ' read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed -n 's/^[^=]*= //p')
  local dx=$((2 * fx + fw - 2 * wx - ww)) dy=$((2 * fy + fh - 2 * wy - wh))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}
# shoot WINDOW NAME: the framed window as a picture, when pictures are asked for.
shoot() {
  [ -n "${TELVARO_SCREENSHOT_DIR:-}" ] || return 0
  local fx fy fw fh
  read -r fx fy fw fh < <(framed "$1")
  import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$TELVARO_SCREENSHOT_DIR/$2.png"
}
# taskbar_names WINDOW CAPTION: the class and icon names say the title, the caption its own.
taskbar_names() {
  local class
  class=$(property "$1" WM_CLASS)
  [[ "$class" == *', "Telvaro"' ]] || fail "window class of '$2': $class"
  [ "$(property "$1" _NET_WM_ICON_NAME)" = '"Telvaro"' ] || fail "icon name of '$2': $(property "$1" _NET_WM_ICON_NAME)"
  [ "$(property "$1" WM_ICON_NAME)" = '"Telvaro"' ] || fail "old icon name of '$2': $(property "$1" WM_ICON_NAME)"
  [ "$(property "$1" _NET_WM_NAME)" = "\"$2\"" ] || fail "caption: $(property "$1" _NET_WM_NAME)"
  xprop -id "$1" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32 x 32 icon on '$2'"
}
# fixed_frame WINDOW CAPTION: offered and allowed neither resizing nor maximizing.
fixed_frame() {
  local actions
  # Functions move, minimize, close; decorations border, title, menu, minimize.
  [ "$(property "$1" _MOTIF_WM_HINTS)" = "0x3, 0x2c, 0x3a, 0x0, 0x0" ] ||
    fail "Motif hints of '$2': $(property "$1" _MOTIF_WM_HINTS)"
  actions=$(property "$1" _NET_WM_ALLOWED_ACTIONS)
  [[ "$actions" == *_NET_WM_ACTION_MINIMIZE* && "$actions" == *_NET_WM_ACTION_CLOSE* ]] ||
    fail "'$2' cannot be minimized and closed: $actions"
  [[ "$actions" != *RESIZE* && "$actions" != *MAXIMIZE* ]] || fail "'$2' allows $actions"
}

main=$(wait_window "$MAIN_TITLE") || fail "the main window did not appear"
managed "$main" || fail "the window manager did not frame the main window"
settled "$main"
taskbar_names "$main" "$MAIN_TITLE"
fixed_frame "$main" "$MAIN_TITLE"
shoot "$main" main-window

# No maximize and no resize: a double click on the title bar, a drag with Alt and
# the right button, and a program's resize request leave the client area alone.
read -r x y w h < <(client "$main")
IFS=', ' read -r _ _ top _ < <(property "$main" _NET_FRAME_EXTENTS)
xdotool mousemove $((x + w / 3)) $((y - top / 2)) click --repeat 2 --delay 100 1
settled "$main"
xdotool mousemove $((x + w - 5)) $((y + h - 5)) keydown alt mousedown 3
sleep 0.1
xdotool mousemove $((x + w + 60)) $((y + h + 60))
sleep 0.1
xdotool mousemove $((x + w + 120)) $((y + h + 120)) mouseup 3 keyup alt
xdotool windowsize "$main" 600 400
settled "$main"
read -r _ _ w h < <(client "$main")
[ "$w $h" = "324 124" ] || fail "the main window's client area became $w x $h"
[[ "$(property "$main" _NET_WM_STATE)" != *MAXIMIZED* ]] || fail "maximized: $(property "$main" _NET_WM_STATE)"
# Out of the dialogs' way, so that a click on the main window lands on it.
drag_title "$main" -320 -280
read -r x y _ _ < <(client "$main")
[ "$x" -lt 100 ] && [ "$y" -lt 100 ] || fail "the main window did not move out of the way: $x, $y"

# dialog BUTTON_X BUTTON_Y CAPTION CLOSE_X CLOSE_Y PICTURE: opens a dialog twice from
# the main window, moving it in between; checks where it shows and that it is modal.
dialog() {
  local caption=$3 win first second moved opened
  click "$main" "$1" "$2"
  win=$(wait_window "$caption") || fail "'$caption' did not open"
  managed "$win" || fail "the window manager did not frame '$caption'"
  settled "$win"
  centred "$win" || fail "'$caption' opened at $(framed "$win"), not centred"
  taskbar_names "$win" "$caption"
  fixed_frame "$win" "$caption"
  shoot "$win" "$6"
  # Modal: 終了 on the main window does nothing while the dialog is open.
  click "$main" "${EXIT_BUTTON[@]}"
  sleep 0.5
  kill -0 "$APP_PID" 2>/dev/null || fail "終了 acted while '$caption' was open"
  xwininfo -id "$win" | grep -q 'IsViewable' || fail "'$caption' closed on a click on the main window"

  opened=$(client "$win")
  drag_title "$win" -150 -120
  first=$(client "$win")
  [ "$first" != "$opened" ] || fail "'$caption' did not move when dragged"
  click "$win" "$4" "$5"
  closed "$win" || fail "'$caption' did not close"
  click "$main" "$1" "$2"
  second=$(wait_window "$caption") || fail "'$caption' did not open again"
  settled "$second"
  moved=$(client "$second")
  [ "$moved" = "$first" ] || fail "'$caption' opened again at $moved, left at $first"
  click "$second" "$4" "$5"
  closed "$second" || fail "'$caption' did not close again"
}

# 設定 opens the settings dialog, キャンセル closes it; バージョン and OK the version dialog.
dialog 46 56 "設定" 220 236 settings-dialog
dialog 276 97 "Version" 197 132 version-dialog

click "$main" "${EXIT_BUTTON[@]}"
wait_exit "$APP_PID" || fail "終了 did not end the program"
wait "$APP_PID" || fail "the program exited with status $?"
echo "1 passed, 0 failed"
