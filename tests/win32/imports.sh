#!/usr/bin/env bash
# Every function that each executable imports is one that Windows 7 SP1 offers: the
# committed list ALLOWED holds them as "library!function", the library in lower case.
# Usage: imports.sh OBJDUMP ALLOWED EXE...
set -euo pipefail
objdump=$1
allowed=$2
shift 2
status=0
for exe in "$@"; do
  found=$("$objdump" -p "$exe" | awk '
    /^[[:space:]]*DLL Name:/ { dll = tolower($3); next }
    /^[[:space:]]*$/ { dll = ""; next }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 && $2 ~ /^[0-9]+$/ { print dll "!" $3 }' | sort -u)
  [ -n "$found" ] || { echo "$exe: no imports read"; status=1; continue; }
  extra=$(comm -23 <(echo "$found") <(grep -v '^#' "$allowed" | sed '/^$/d' | sort -u))
  if [ -n "$extra" ]; then
    echo "$(basename "$exe") imports what Windows 7 SP1 may not offer:"
    echo "$extra"
    status=1
  else
    echo "$(basename "$exe"): $(echo "$found" | wc -l) imports, all offered by Windows 7 SP1"
  fi
done
exit $status
