# Shell helpers of the Windows tests under wine64, on top of scripts/session.sh: source it
# with WINE64 and WINESERVER set.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/session.sh"

# restart_wine: ends the wine server and waits for it. A server started by another test
# has its desktop on no display or on another: each test on X starts its own.
restart_wine() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w
}
