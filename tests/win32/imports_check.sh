#!/usr/bin/env bash
# The import check cannot be fooled: it refuses an import by ordinal, a delay import and a
# list line newer than Windows 7 SP1, or without a version, and takes an ordinal or a delay
# import that the list names.
# Usage: imports_check.sh CHECK LIST CLEAN_EXE BY_ORDINAL_EXE DELAYED_EXE
set -euo pipefail
check=$1 list=$2 clean=$3 byOrdinal=$4 delayed=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# with_lines NAME LINE...: the list with these lines added, as $work/NAME.
with_lines() {
  local name=$1
  shift
  { cat "$list"; printf '%s\n' "$@"; } >"$work/$name"
  echo "$work/$name"
}

# expect NAME pass|fail TEXT LIST EXE: the check's verdict on EXE with LIST, and TEXT in what
# it says (empty: anything).
expect() {
  local name=$1 verdict=$2 text=$3 with=$4 exe=$5 out status=0
  out=$(python3 "$check" "$with" "$exe" 2>&1) || status=$?
  if [ "$verdict" = pass ] && [ $status -ne 0 ]; then
    echo "FAIL $name: refused: $out"
    failures=$((failures + 1))
  elif [ "$verdict" = fail ] && [ $status -eq 0 ]; then
    echo "FAIL $name: passed: $out"
    failures=$((failures + 1))
  elif [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: no \"$text\" in: $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "a program of the list's imports passes" pass "" "$list" "$clean"
expect "an import by ordinal is refused" fail "user32.dll!#2005 (by ordinal)" "$list" "$byOrdinal"
expect "an ordinal that the list names passes" pass "" \
  "$(with_lines ordinal 'user32.dll!#2005  Windows 7')" "$byOrdinal"
expect "a delay import is refused" fail \
  "delay kernel32.dll!GetSystemTimePreciseAsFileTime (a delay import)" "$list" "$delayed"
expect "a delay import named as an import is refused" fail "(a delay import)" \
  "$(with_lines named 'kernel32.dll!GetSystemTimePreciseAsFileTime  Windows 7')" "$delayed"
# What the delay-load helper itself imports.
helper=('kernel32.dll!FreeLibrary  Windows 2000' 'kernel32.dll!LoadLibraryA  Windows 2000'
  'kernel32.dll!LocalAlloc  Windows 2000')
expect "a delay import that the list names passes" pass "" \
  "$(with_lines delayed 'delay kernel32.dll!GetSystemTimePreciseAsFileTime  Windows 7' "${helper[@]}")" \
  "$delayed"
expect "a line of Windows 8 is refused" fail "needs Windows 8, newer than Windows 7 SP1" \
  "$(with_lines windows8 'kernel32.dll!GetSystemTimePreciseAsFileTime  Windows 8')" "$clean"
expect "a line of Windows 10 is refused" fail "needs Windows 10" \
  "$(with_lines windows10 'user32.dll!GetDpiForWindow  Windows 10')" "$clean"
expect "a line without a version is refused" fail "names no Windows version" \
  "$(with_lines bare 'user32.dll!GetDpiForWindow')" "$clean"
expect "a file that is no program is refused" fail "cannot read its imports" "$list" "$list"
[ $failures -eq 0 ] || { echo "$failures of the import check's cases failed"; exit 1; }
