#!/usr/bin/env bash
# Sets the DPI that wine gives its programs: wine-dpi.sh WINE64 DPI (WINEPREFIX set). The
# wine server must not be running with another DPI: end it first.
set -euo pipefail
wine64=$1
dpi=$2
"$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
"$wine64" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
