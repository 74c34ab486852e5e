#!/usr/bin/env bash
# Runs a Windows test program under wine64 on an X server of its own with openbox: wine
# makes no top-level window without a display. The wine server is ended before and after,
# so that its desktop is on this display and the next test starts its own.
# Usage: on-x.sh WINE64 WINESERVER PROGRAM [ARGS...]   (WINEPREFIX and the rest set)
set -euo pipefail
WINE64=$1
WINESERVER=$2
shift 2
source "$(dirname "$0")/wine-session.sh"
trap 'session_cleanup; restart_wine' EXIT
restart_wine
start_display
"$WINE64" "$@"
