#!/usr/bin/env bash
# Makes the build's wine prefix: wineboot, then the Japanese faces the forms ask for mapped
# to the IPA P Gothic face (without it wine picks the fixed-width IPA Gothic, which cuts
# labels, and message boxes show boxes), and the DPI at 96.
# Usage: wine-prefix.sh WINE64   (WINEPREFIX set)
set -euo pipefail
wine64=$1
"$wine64" wineboot --init
reg=$(mktemp --suffix=.reg)
trap 'rm -f "$reg"' EXIT
# regedit reads a version 5 file as UTF-16 with its byte order mark.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
  for face in 'ＭＳ Ｐゴシック' 'MS PGothic' 'MS Shell Dlg' 'MS Shell Dlg 2' 'MS UI Gothic'; do
    printf '"%s"="IPAPGothic"\r\n' "$face"
  done
  printf '\r\n'
} | { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$reg"
"$wine64" regedit /S "Z:${reg//\//\\}"
"$(dirname "$0")/wine-dpi.sh" "$wine64" 96
