#!/usr/bin/env bash
# Runs telvaro-collector for about ten seconds on 127.0.0.1: mosquitto on a port of its
# own, the simulator as three modules, a subscriber; then shows what the subscriber
# received beside each module's CSV lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/session.sh"
trap session_cleanup EXIT

build=$(cd "${TELVARO_BUILD:-$root/build}" && pwd)
seconds=${RUN_SECONDS:-10}
run="$root/run/collector"
rm -rf "$run"
mkdir -p "$run"
cd "$run"

# The modules: one simulator answering as three, or one simulator each where it cannot.
modules=(press oven conveyor)
ports=()
lifetime=$((seconds + 30))
if "$build/telvaro-plcsim" --help | grep -q -- '--modules'; then
  "$build/telvaro-plcsim" --bind 127.0.0.1 --port 0 --modules "${#modules[@]}" \
    --lifetime "$lifetime" --set D2=100,-7 >plcsim.out 2>plcsim.log &
  SESSION_PIDS+=($!)
  for _ in $(seq 100); do
    mapfile -t ports < <(sed -n 's/^telvaro-plcsim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' plcsim.out)
    [ "${#ports[@]}" -eq "${#modules[@]}" ] && break
    sleep 0.1
  done
  [ "${#ports[@]}" -eq "${#modules[@]}" ] || { echo "the simulator did not start" >&2; exit 1; }
else
  for i in "${!modules[@]}"; do
    start_simulator "$build" "plcsim-${modules[$i]}.log" --lifetime "$lifetime" \
      --set "D2=$(((i + 1) * 100)),$(((i + 1) * -7))"
    ports+=("$SIM_PORT")
  done
fi

# The broker, on a free port below the system's ephemeral range; no persistence.
broker_port=
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 10000))
  printf 'user %s\npersistence false\nlistener %s 127.0.0.1\nallow_anonymous true\n' \
    "$(id -un)" "$port" >mosquitto.conf
  mosquitto -c mosquitto.conf 2>mosquitto.log &
  pid=$!
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then broker_port=$port; break; fi
    sleep 0.05
  done
  if [ -n "$broker_port" ]; then SESSION_PIDS+=("$pid"); break; fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
[ -n "$broker_port" ] || { echo "mosquitto did not start" >&2; cat mosquitto.log >&2; exit 1; }

# Always written afresh: the collector must never poll anything but the local simulator.
{
  printf '[Collector]\nLogFolder = logs\nStateFolder = state\n\n'
  printf '[MQTT]\nHost = 127.0.0.1\nPort = %s\nClientId = run-collector\nTopicPrefix = telvaro\n' \
    "$broker_port"
  for i in "${!modules[@]}"; do
    printf '\n[Module %s]\nIPAddress = 127.0.0.1\nPortNo = %s\nInterval = 1\nTimeOut = 500\n' \
      "${modules[$i]}" "${ports[$i]}"
    printf 'DeviceName = 9\nDeviceStart = 0\nDeviceNum = 4\n'
  done
} >collector.ini

mosquitto_sub -h 127.0.0.1 -p "$broker_port" -q 1 -t 'telvaro/#' -F '%t %r %p' >received.txt &
sub=$!
SESSION_PIDS+=("$sub")
sleep 0.3

echo "mosquitto on 127.0.0.1:$broker_port; simulators on ${ports[*]}; the collector runs in $run for ${seconds} s"
"$build/collector/telvaro-collector" collector.ini 2>collector.log &
collector=$!
SESSION_PIDS+=("$collector")
sleep "$seconds"
kill -TERM "$collector"
status=0
wait "$collector" || status=$?
sleep 0.5
kill "$sub" 2>/dev/null || true
wait "$sub" 2>/dev/null || true

echo
echo "The collector's own lines (exit status $status):"
sed 's/^/  /' collector.log
for m in "${modules[@]}"; do
  mapfile -t csvs < <(find "logs/$m" -name '*.csv' 2>/dev/null | sort)
  echo
  echo "== $m: ${csvs[*]:-no CSV file} | telvaro/$m/values"
  paste -d '|' <(cat "${csvs[@]}" /dev/null | tr -d '\r' | awk '{ printf "%-36s\n", $0 }') \
    <(awk -v t="telvaro/$m/values" '$1 == t { $1 = ""; $2 = ""; sub(/^  /, ""); print }' received.txt) |
    sed 's/|/ | /; s/^/  /'
  awk -v t="telvaro/$m/status" '$1 == t { $1 = ""; $2 = ""; sub(/^  /, ""); print "  status: " $0 }' received.txt
done
echo
awk '$1 ~ /^telvaro\/collector\// { print "Presence " $1 ": " $3 }' received.txt
[ "$status" -eq 0 ] || { echo "the collector ended with status $status" >&2; exit 1; }
