#!/usr/bin/env bash
# Builds the collector's .deb into a scratch folder, unpacks it with dpkg -x and checks what it
# holds: the files and their modes, the control fields, the unit's key lines, the conffile, and
# that the packaged program runs and accepts the packaged configuration.
# Usage: debian_package.sh BUILD_DIR CPACK
set -uo pipefail
build=$1
cpack=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  exit 1
fi
debs=("$scratch"/out/telvaro-collector_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "telvaro-collector_0.1_$arch.deb" ] || fail "file name $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = telvaro-collector ] || fail "Package: $(field Package)"
[ "$(field Version)" = 0.1 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
grep -Eq '(^|, )libmosquitto1( |,|$)' <<<"$(field Depends)" || fail "Depends without libmosquitto1: $(field Depends)"
grep -q 'libstdc++6' <<<"$(field Depends)" || fail "Depends without libstdc++6: $(field Depends)"
for script in conffiles postinst prerm postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +[*]? *$script" <<<"$info" || fail "control member $script missing"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$scratch" ./conffiles
[ "$(cat "$scratch/conffiles")" = /etc/telvaro/collector.ini ] || fail "conffiles: $(cat "$scratch/conffiles")"

# Every file and folder root's, and nothing more than these files.
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
[ "$owners" = root/root ] || fail "owners: $owners"
root=$scratch/root
dpkg -x "$deb" "$root"
expected="./etc/telvaro/collector.ini 644
./usr/bin/telvaro-collector 755
./usr/lib/systemd/system/telvaro-collector.service 644
./usr/share/doc/telvaro-collector/changelog.gz 644
./usr/share/doc/telvaro-collector/copyright 644
./usr/share/doc/telvaro-collector/guide-ja.md 644
./usr/share/doc/telvaro-collector/guide.md 644
./usr/share/doc/telvaro-collector/windows-main-window.png 644
./usr/share/doc/telvaro-collector/windows-settings-dialog.png 644
./usr/share/doc/telvaro-collector/windows-values-window.png 644
./usr/share/man/man8/telvaro-collector.8.gz 644"
actual=$(cd "$root" && find . -type f -printf '%p %m\n' | sort)
[ "$actual" = "$expected" ] || fail "files:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"

unit=$root/usr/lib/systemd/system/telvaro-collector.service
for line in 'ExecStart=/usr/bin/telvaro-collector /etc/telvaro/collector.ini' 'Restart=on-failure' \
  'RestartPreventExitStatus=2 3' 'Type=notify' 'WatchdogSec=30' 'ExecReload=/bin/kill -HUP $MAINPID' \
  'StartLimitBurst=5' 'DynamicUser=yes' 'StateDirectory=telvaro' 'LogsDirectory=telvaro' \
  'StandardError=journal' 'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ProtectHome=yes' \
  'WantedBy=multi-user.target'; do
  grep -qxF "$line" "$unit" || fail "unit without the line $line"
done
if command -v systemd-analyze >/dev/null; then
  # The unit's own words only: its program is not installed on this machine.
  sed 's|^ExecStart=/usr/bin/telvaro-collector|ExecStart='"$root"'/usr/bin/telvaro-collector|' "$unit" \
    >"$scratch/telvaro-collector.service"
  verify=$(systemd-analyze verify "$scratch/telvaro-collector.service" 2>&1) || fail "systemd-analyze verify: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify says: $verify"
fi

config=$root/etc/telvaro/collector.ini
# Only loopback targets in the example, for the module and for the broker.
grep -Eq '^Host=127\.0\.0\.1$' "$config" || fail "the example's broker is not 127.0.0.1"
addresses=$(grep -Ei '^ *IPAddress *=' "$config" | sed 's/.*= *//' | sort -u)
[ "$addresses" = 127.0.0.1 ] || fail "the example's modules: $addresses"
version=$("$root/usr/bin/telvaro-collector" --version 2>&1) || fail "--version exit status"
[ "$version" = "telvaro-collector 0.1" ] || fail "--version says: $version"
check=$("$root/usr/bin/telvaro-collector" --check "$config" 2>&1) || fail "--check of the example: $check"

for guide in guide guide-ja; do
  grep -Eq '^## [0-9]+\. telvaro-collector$' "$root/usr/share/doc/telvaro-collector/$guide.md" ||
    fail "$guide.md without the collector's chapter"
done
# The manual page is the chapter: its sections and its messages, under a NAME line.
man=$(zcat "$root/usr/share/man/man8/telvaro-collector.8.gz")
for want in '^\.TH "TELVARO-COLLECTOR" "8"' '^\.SH NAME' '^telvaro-collector \\?- ' '^\.SH MESSAGES' \
  'RestartPreventExitStatus=2'; do
  grep -Eq "$want" <<<"$man" || fail "manual page without $want"
done
zcat "$root/usr/share/doc/telvaro-collector/changelog.gz" | head -n 1 | grep -q '^telvaro-collector (0\.1)' ||
  fail "changelog.gz does not start with this version"
grep -q '^License: Expat' "$root/usr/share/doc/telvaro-collector/copyright" || fail "copyright without its licence"
if command -v lintian >/dev/null; then
  # As root lintian says so on standard error; its findings go to standard output.
  findings=$(lintian --no-tag-display-limit "$deb" 2>/dev/null)
  [ -z "$findings" ] || fail "lintian:"$'\n'"$findings"
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi
grep -q 'dist-debian' "$root/usr/share/doc/telvaro-collector/guide.md" || fail "guide.md: no installation"

[ "$failures" -eq 0 ] || exit 1
echo "telvaro-collector package: $(basename "$deb"), Depends: $(field Depends)"
