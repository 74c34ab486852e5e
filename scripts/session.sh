# Shell helpers shared by the demo and the X11 end-to-end test: a loopback
# simulator, a private X server, and clicks on the main window.
# Source it; every helper cleans up through session_cleanup (trap it on EXIT).

SESSION_PIDS=()
SESSION_DIRS=()

session_cleanup() {
  local pid
  for pid in "${SESSION_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SESSION_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SESSION_PIDS=()
  [ ${#SESSION_DIRS[@]} -eq 0 ] || rm -rf "${SESSION_DIRS[@]}"
  SESSION_DIRS=()
}

# start_simulator BUILD_DIR LOG [OPTIONS...]: sets SIM_PORT; binds 127.0.0.1 only.
start_simulator() {
  local build=$1 log=$2
  shift 2
  local out
  out=$(mktemp)
  "$build/telvaro-plcsim" --bind 127.0.0.1 --port 0 "$@" >"$out" 2>"$log" &
  SESSION_PIDS+=($!)
  SIM_PORT=
  for _ in $(seq 100); do
    SIM_PORT=$(sed -n 's/^telvaro-plcsim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")
    [ -n "$SIM_PORT" ] && break
    sleep 0.1
  done
  rm -f "$out"
  [ -n "$SIM_PORT" ] || { echo "the simulator did not start" >&2; return 1; }
}

# write_loopback_ini FILE PORT: settings that point at the local simulator, never elsewhere.
write_loopback_ini() {
  printf '[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%s\r\nInterval=1\r\nTimeOut=500\r\nDeviceName=9\r\nDeviceStart=0\r\nDeviceNum=10\r\n' \
    "$2" >"$1"
}

# start_xvfb: a private X server that answers; sets DISPLAY. Tries a few times.
start_xvfb() {
  local attempt
  for attempt in 1 2 3; do
    start_xvfb_once && return 0
    echo "Xvfb attempt $attempt did not answer; trying again" >&2
  done
  echo "Xvfb did not start" >&2
  return 1
}

start_xvfb_once() {
  local fifo number pid
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # -noreset: by default the server starts afresh when its last client leaves, and a client
  # that connects meanwhile (openbox, just after the probe below) is refused.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
  pid=$!
  SESSION_PIDS+=("$pid")
  number=
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if [ -n "$number" ]; then
    for _ in $(seq 50); do
      if DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$number"
        # Whatever the caller's environment says, the program must use this server.
        export QT_QPA_PLATFORM=xcb
        if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
          XDG_RUNTIME_DIR=$(mktemp -d)
          export XDG_RUNTIME_DIR
          SESSION_DIRS+=("$XDG_RUNTIME_DIR")
        fi
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 1
}

# start_window_manager: openbox on the session's X server, with a home of its own so
# that no user configuration applies; waits until it manages windows (10 s at most).
# The theme draws disabled title-bar buttons dimmed, as they are.
start_window_manager() {
  local home pid
  home=$(mktemp -d)
  SESSION_DIRS+=("$home")
  mkdir -p "$home/config"
  sed 's|<name>Clearlooks</name>|<name>Clearlooks-3.4</name>|' /etc/xdg/openbox/rc.xml >"$home/config/rc.xml"
  HOME=$home XDG_CONFIG_HOME=$home XDG_CACHE_HOME=$home XDG_DATA_HOME=$home \
    openbox --sm-disable --config-file "$home/config/rc.xml" >"$home/openbox.log" 2>&1 &
  pid=$!
  SESSION_PIDS+=("$pid")
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the window manager did not start: $(cat "$home/openbox.log")" >&2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 1
}

# start_display: an X server of its own with openbox; tries a few times, since a loaded
# machine has been seen to refuse the manager a display that had just answered.
start_display() {
  local attempt
  for attempt in 1 2 3; do
    start_xvfb || continue
    start_window_manager && return 0
    echo "openbox attempt $attempt failed; a new X server" >&2
    kill "${SESSION_PIDS[-1]}" "${SESSION_PIDS[-2]}" 2>/dev/null || true
    sleep 0.5
  done
  return 1
}

# wait_window NAME: prints the id of the first window with that title (20 s at most).
wait_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# click WINDOW X Y: a left click at client coordinates.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# start_program COMMAND...: runs it in the background, ended with the session; sets APP_PID.
start_program() {
  "$@" &
  APP_PID=$!
  SESSION_PIDS+=("$APP_PID")
}

# wait_exit PID: true when the process ended within ten seconds.
wait_exit() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Centres of the main window's buttons, in client coordinates.
RUN_BUTTON=(194 56)
EXIT_BUTTON=(46 97)

# main_title BUILD_DIR: the main window's caption, with the version the build was made with.
main_title() {
  echo "Telvaro Ver $(cat "$1/version") 2004-01-03"
}

# e2e_begin BUILD_DIR: what every end-to-end script starts with: `build` (absolute), a work
# folder `work` removed at the end with everything the session started, `fail`, and
# MAIN_TITLE.
e2e_begin() {
  build=$(cd "$1" && pwd)
  work=$(mktemp -d)
  trap 'session_cleanup; rm -rf "$work"' EXIT
  MAIN_TITLE=$(main_title "$build")
}
fail() { echo "FAIL: $*" >&2; exit 1; }
