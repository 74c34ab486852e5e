# Shell helpers of the Windows tests under wine64, on top of scripts/session.sh: source it
# with WINE64 and WINESERVER set.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/session.sh"

# restart_wine: ends the wine server and waits for it. A server started by another test
# has its desktop on no display or on another: each test on X starts its own.
restart_wine() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w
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
