#!/usr/bin/env bash
# The portable archive holds what a Windows user needs and nothing else: the program, the
# simulator, README-Windows.txt (with a byte-order mark and Windows line ends, so that every
# Notepad shows its Japanese), and the guides as web pages with their pictures inside, which
# README-Windows.txt names: every link of theirs resolves inside the archive, they give the
# Windows steps for the simulator and not the Linux ones, leave out the Linux collector, and
# keep the words of their tables whole.
# Usage: dist_windows.sh BUILD_DIR OUT_DIR NAME
set -euo pipefail
build=$1
out=$2
name=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$build"
cpack -G ZIP -C Release -B "$out" >/dev/null
zip="$out/$name.zip"
found=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
expected="$name/README-Windows.txt $name/Telvaro.exe $name/docs/ $name/docs/guide-ja.html $name/docs/guide.html $name/telvaro-plcsim.exe "
[ "$found" = "$expected" ] || fail "the archive holds: $found"
for guide in guide guide-ja; do
  page=$(unzip -p "$zip" "$name/docs/$guide.html")
  [[ "$page" == "<!DOCTYPE html>"* ]] || fail "$guide.html is no web page"
  # The guide's first heading, as HTML writes it.
  heading=$(grep -m 1 '^# ' "$(dirname "$0")/../../docs/$guide.md" | sed "s/^# //; s/'/\&#39;/g")
  grep -qF ">$heading</h1>" <<<"$page" || fail "$guide.html lacks its heading '$heading'"
  # Every picture inside the page: nothing it shows is looked for beside it.
  if grep -oE '<img [^>]*src="[^"]*"' <<<"$page" | grep -v 'src="data:' | grep -q .; then
    fail "$guide.html shows a picture from outside itself"
  fi
  unzip -p "$zip" "$name/README-Windows.txt" | grep -qF "docs\\$guide.html" ||
    fail "README-Windows.txt does not name docs\\$guide.html"
  # The page's own text, without its markup and its pictures.
  text=$(sed 's/<[^>]*>//g' <<<"$page" | grep -v '^data:')
  grep -qF "telvaro-plcsim.exe --port 5000 --verbose" <<<"$text" ||
    fail "$guide.html lacks the Windows simulator's command"
  for linux in "build/telvaro-plcsim" "run/main-window.png"; do
    ! grep -qF "$linux" <<<"$text" || fail "$guide.html tells Windows users \"$linux\""
  done
  ! grep -E '<h[1-3][^>]*>[^<]*telvaro-collector' <<<"$page" | grep -q . ||
    fail "$guide.html holds the Linux collector's chapters"
  grep -qF "th:first-child, td:first-child { word-break: keep-all; }" <<<"$page" ||
    fail "$guide.html lets its tables break words"
done
unpacked="$out/unpacked"
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
python3 "$(dirname "$0")/archive_links.py" "$unpacked/$name" || fail "a link of the guides goes nowhere"
readme="$unpacked/$name/README-Windows.txt"
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "README-Windows.txt has no byte-order mark"
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] ||
  fail "README-Windows.txt has a line without CRLF"
echo "$found"
