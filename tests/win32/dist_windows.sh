#!/usr/bin/env bash
# The portable archive holds what a Windows user needs and nothing else: the program, the
# simulator, README-Windows.txt, and the guides as web pages with their pictures inside,
# which README-Windows.txt names.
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
done
echo "$found"
