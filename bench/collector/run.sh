#!/usr/bin/env bash
# The collector beside its floor (bench/collector/Floor.c), both against one mosquitto on
# loopback and one simulator serving every module: 1000 modules of 960 words at 1 Hz, then
# CPU and memory at 10, 100 and 1000 modules, then a broker outage's backlog delivered.
# Printed, never asserted. Usage: bench/collector/run.sh BUILD_DIR
# BENCH_COLLECTOR_SECONDS (default 60) is each 1000-module run, BENCH_TABLE_SECONDS
# (default 20) each smaller row, BENCH_BACKLOG_MODULES (100), BENCH_BACKLOG_SECONDS (3600): the
# outage whose readings are delivered when the broker returns.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${BENCH_COLLECTOR_SECONDS:-60}
table_seconds=${BENCH_TABLE_SECONDS:-20}
backlog_modules=${BENCH_BACKLOG_MODULES:-100}
backlog_seconds=${BENCH_BACKLOG_SECONDS:-3600}
words=960
most=1000
warmup=5
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${BENCH_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
hz=$(getconf CLK_TCK)

# A free loopback TCP port, from the system.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_broker: a mosquitto of this run's own, no persistence (nothing comes from its store),
# no limit on what it queues for the subscriber. Sets BROKER_PORT, BROKER_PID.
start_broker() {
  BROKER_PORT=$(free_port)
  cat >"$work/mosquitto.conf" <<CONF
listener $BROKER_PORT 127.0.0.1
allow_anonymous true
persistence false
max_queued_messages 0
max_inflight_messages 0
log_dest stderr
CONF
  mosquitto -c "$work/mosquitto.conf" 2>"$work/mosquitto.log" &
  BROKER_PID=$!
  pids+=("$BROKER_PID")
  for _ in $(seq 50); do
    mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -t probe -W 1 -C 1 2>/dev/null >/dev/null && break
    [ $? -eq 27 ] && break # timed out waiting for a message: the broker is up
    sleep 0.1
  done
}

# The simulator as $most modules on a free range below the ephemeral ports. Sets SIM_BASE.
start_simulator() {
  local out=$work/plcsim.out
  for _ in $(seq 20); do
    SIM_BASE=$((20000 + RANDOM % 10000))
    "$build/telvaro-plcsim" --modules "$most" --port "$SIM_BASE" --lifetime 7200 >"$out" 2>"$work/plcsim.err" &
    local pid=$!
    for _ in $(seq 100); do
      [ "$(grep -c listening "$out")" -eq "$most" ] && { pids+=("$pid"); return 0; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "the simulator did not start: $(cat "$work/plcsim.err")" >&2
  exit 1
}

# cpu_ticks PID: user and system time so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# start_subscriber TOPIC OUT [SEQ_MAX EXPECT]: sets SUB_PID once it has subscribed.
start_subscriber() {
  "$build/bench/telvaro_bench_subscriber" "$BROKER_PORT" "$1" "${@:3}" >"$2" &
  SUB_PID=$!
  for _ in $(seq 50); do
    grep -q subscribed "$2" && return 0
    sleep 0.1
  done
  echo "the subscriber did not start" >&2
  exit 1
}

# collector_config FILE MODULES PREFIX DIR: every module on the simulator, D0.. 960 words.
collector_config() {
  local file=$1 modules=$2 prefix=$3 dir=$4 i
  {
    printf '[Collector]\nLogFolder=%s/logs\nStateFolder=%s/state\n\n' "$dir" "$dir"
    printf '[MQTT]\nHost=127.0.0.1\nPort=%s\nClientId=bench-%s\nTopicPrefix=%s\nQoS=1\nQueueLimitMB=4096\nReconnectMax=1\n' \
      "$BROKER_PORT" "${prefix//\//-}" "$prefix"
    for ((i = 0; i < modules; i++)); do
      printf '\n[Module m%04d]\nIPAddress=127.0.0.1\nPortNo=%d\nInterval=1\nTimeOut=500\nDeviceName=9\nDeviceStart=0\nDeviceNum=%d\n' \
        "$i" $((SIM_BASE + i)) "$words"
    done
  } >"$file"
}

# measure NAME MODULES SECONDS: runs the floor or the collector, writes into $work/NAME.figures
# "cpu% peak_MB csv_lines lines_a_second_in_the_window cpu_us_per_line" and the subscriber's
# line into NAME.sub.
measure() {
  local name=$1 modules=$2 run=$3 dir=$work/$1 prefix=bench/$1 pid
  mkdir -p "$dir/csv"
  start_subscriber "$prefix/+/values" "$work/$name.sub"
  if [[ $name == floor* ]]; then
    "$build/bench/telvaro_bench_floor" "$modules" "$SIM_BASE" "$BROKER_PORT" "$words" \
      $((run + warmup + 30)) "$dir/csv" "$prefix" >"$dir/out" 2>"$dir/err" &
  else
    collector_config "$dir/collector.ini" "$modules" "$prefix" "$dir"
    "$build/collector/telvaro-collector" "$dir/collector.ini" >"$dir/out" 2>"$dir/err" &
  fi
  pid=$!
  sleep "$warmup"
  local t0 c0 t1 c1 peak
  local l0 l1
  l0=$(csv_lines "$dir")
  t0=$(date +%s.%N)
  c0=$(cpu_ticks "$pid")
  sleep "$run"
  c1=$(cpu_ticks "$pid")
  t1=$(date +%s.%N)
  l1=$(csv_lines "$dir")
  peak=$(peak_kb "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  # Whatever is still on its way to the subscriber.
  sleep 2
  kill -TERM "$SUB_PID"
  wait "$SUB_PID" || true
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v peak="$peak" \
    -v lines="$(csv_lines "$dir")" -v window=$((l1 - l0)) \
    'BEGIN { cpu = (c1 - c0) / hz; printf "%.1f %.1f %d %.0f %.1f\n", 100 * cpu / (t1 - t0), peak / 1024, lines,
             window / (t1 - t0), (window > 0 ? 1e6 * cpu / window : 0) }' >"$work/$name.figures"
}

csv_lines() { find "$1" -name '*.csv' -print0 | xargs -0 cat | wc -l; }

# count NAME FIELD: one of the collector's own counts from its line at the stop (due, sent,
# missed, awaited, logged, error, timeouts, late, strays), "-" where it has none (the floor).
count() {
  local line
  line=$(sed -n 's/^telvaro-collector: polls: //p' "$work/$1/err" 2>/dev/null | tail -n 1)
  [ -n "$line" ] || { echo -; return; }
  local fields=(due sent missed awaited logged error timeouts late strays) i
  for i in "${!fields[@]}"; do
    [ "${fields[$i]}" != "$2" ] || echo "$line" | grep -o '[0-9]\+' | sed -n "$((i + 1))p"
  done
}

# sim_unlogged NAME: requests the simulator counted (its D0 word, from each module's first to
# its last CSV line) that left no CSV line; "-" for the floor's flat files.
sim_unlogged() {
  [ -d "$work/$1/logs" ] || { echo -; return; }
  find "$work/$1/logs" -name '*.csv' -print0 | sort -z | xargs -0 awk -F, '
    { m = FILENAME; sub(/\/[^\/]*$/, "", m); if (!(m in n)) first[m] = $3; last[m] = $3; n[m]++ }
    END { for (m in n) s += (last[m] - first[m] + 65536) % 65536 + 1 - n[m]; print s + 0 }'
}

# unaccounted NAME GAPS: of those, the ones the collector counted neither as late nor in error.
unaccounted() {
  local late errors
  late=$(count "$1" late)
  errors=$(count "$1" error)
  [ "$2" != - ] && [ "$late" != - ] || { echo -; return; }
  echo $(($2 > late + errors ? $2 - late - errors : 0))
}

# sub_field NAME FIELD: one number from the subscriber's line.
sub_field() { tr ' ' '\n' <"$work/$1.sub" | grep -A1 -x "$2" | tail -n 1; }

# lost NAME: CSV lines that never arrived as a message (repeats counted once).
lost() {
  local lines distinct
  lines=$(cut -d' ' -f3 "$work/$1.figures")
  distinct=$(sub_field "$1" distinct)
  echo $((lines - distinct))
}
cpu() { cut -d' ' -f1 "$work/$1.figures"; }
rss() { cut -d' ' -f2 "$work/$1.figures"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() { printf '%-52s %12s %12s %7s  %s\n' "$@"; }

start_broker
start_simulator
echo "== the collector beside its floor: $most modules x $words words at 1 Hz, ${seconds} s each;"
echo "   one mosquitto and one simulator on loopback; latency from each message's own time (the"
echo "   reply's clock reading) to its arrival at a subscriber"
measure floor "$most" "$seconds"
measure collector "$most" "$seconds"
row figure collector floor ratio goal
row "CPU, share of one core (%)" "$(cpu collector)" "$(cpu floor)" "$(ratio "$(cpu collector)" "$(cpu floor)")" "within 1.3x the floor"
row "readings a second (CSV lines, in the window)" "$(cut -d' ' -f4 "$work/collector.figures")" \
  "$(cut -d' ' -f4 "$work/floor.figures")" "" "$most"
row "CPU per reading (microseconds)" "$(cut -d' ' -f5 "$work/collector.figures")" \
  "$(cut -d' ' -f5 "$work/floor.figures")" \
  "$(ratio "$(cut -d' ' -f5 "$work/collector.figures")" "$(cut -d' ' -f5 "$work/floor.figures")")" ""
row "peak RSS (MB)" "$(rss collector)" "$(rss floor)" "$(ratio "$(rss collector)" "$(rss floor)")" "under 64 MB"
for f in median_ms p99_ms max_ms; do
  row "reply -> subscriber latency, ${f%_ms} (ms)" "$(sub_field collector $f)" "$(sub_field floor $f)" "" \
    "$([ $f = p99_ms ] && echo 'under 50 ms')"
done
row "CSV lines" "$(cut -d' ' -f3 "$work/collector.figures")" "$(cut -d' ' -f3 "$work/floor.figures")" "" ""
row "messages received (repeats)" "$(sub_field collector messages) ($(sub_field collector repeats))" \
  "$(sub_field floor messages) ($(sub_field floor repeats))" "" ""
row "readings lost (CSV lines without a message)" "$(lost collector)" "$(lost floor)" "" "0"
row "gaps in seq" "$(sub_field collector gaps)" "$(sub_field floor gaps)" "" "0"
row "polls due (the collector's own count)" "$(count collector due)" "-" "" ""
row "requests sent" "$(count collector sent)" "-" "" ""
row "polls missed (a reply still awaited, or passed)" "$(count collector missed)" "-" "" "0"
row "replies taken / lines logged / in error" \
  "$(count collector awaited)/$(count collector logged)/$(count collector error)" "-" "" ""
row "timeouts / late replies / strays" \
  "$(count collector timeouts)/$(count collector late)/$(count collector strays)" "-" "" "0/0/0"
row "lines logged / polls due" "$(ratio "$(count collector logged)" "$(count collector due)")" "-" "" "0.999"
unlogged=$(sim_unlogged collector)
row "simulator's requests with no CSV line" "$unlogged" "-" "" ""
row "of them counted neither late nor in error" "$(unaccounted collector "$unlogged")" "-" "" "0"
echo "   the outside anchor, a published industrial gateway: 300 000 tags from 1000 connections"
echo "   in 300 MB at 90 % of a server core; here $((most * words)) words a second"

echo "== as the modules grow (${table_seconds} s a row; the $most row from above)"
printf '%-10s %16s %16s %16s %16s %16s\n' modules "collector CPU %" "collector MB" "floor CPU %" "floor MB" "collector lines/s"
for n in 10 100; do
  measure "floor$n" "$n" "$table_seconds"
  measure "collector$n" "$n" "$table_seconds"
  printf '%-10s %16s %16s %16s %16s %16s\n' "$n" "$(cpu "collector$n")" "$(rss "collector$n")" "$(cpu "floor$n")" "$(rss "floor$n")" "$(cut -d' ' -f4 "$work/collector$n.figures")"
done
printf '%-10s %16s %16s %16s %16s %16s\n' "$most" "$(cpu collector)" "$(rss collector)" "$(cpu floor)" "$(rss floor)" "$(cut -d' ' -f4 "$work/collector.figures")"
echo "   the collector's own counts per run: polls due, sent, missed; replies, lines; timeouts, late, strays"
for name in collector10 collector100 collector; do
  n=${name#collector}
  printf '%-10s %s due, %s sent, %s missed; %s replies, %s lines; %s timeouts, %s late, %s strays\n' \
    "${n:-$most}" "$(count "$name" due)" "$(count "$name" sent)" "$(count "$name" missed)" \
    "$(count "$name" awaited)" "$(count "$name" logged)" "$(count "$name" timeouts)" \
    "$(count "$name" late)" "$(count "$name" strays)"
done

echo "== a backlog: $backlog_seconds s of $backlog_modules modules (960 words at 1 Hz) in the journal,"
echo "   written there as the collector writes it while the broker is away; then the collector"
echo "   starts with the broker up and polls on meanwhile"
dir=$work/backlog
mkdir -p "$dir/state"
python3 - "$dir/state" "$backlog_modules" "$backlog_seconds" "$words" <<'PY'
import datetime, sys, zlib
folder, modules, seconds, words = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
start = datetime.datetime.now().astimezone() - datetime.timedelta(seconds=seconds)
segment_bytes = 4 << 20  # the collector's for QueueLimitMB=4096
def record(body):
    return f"{zlib.crc32(body.encode()):08x} {body}\n"
values = [", ".join(str((m * 7 + w) % 65536 - 32768) for w in range(words)) for m in range(modules)]
segment, out = 0, None
def roll(next_seq):
    global segment, out
    if out: out.close()
    segment += 1
    out = open(f"{folder}/{segment:016d}.journal", "w")
    for m in range(modules):
        out.write(record(f"s m{m:04d} {next_seq} {seconds + 257}"))
# One record per module per second, in the order the collector writes them.
for s in range(1, seconds + 1):
    if out is None or out.tell() >= segment_bytes: roll(s)
    for m in range(modules):
        t = start + datetime.timedelta(seconds=s - 1, milliseconds=m % 1000)
        payload = f'{{"seq": {s}, "time": "{t.isoformat(timespec="milliseconds")}", "head": "D0", "values": [{values[m]}]}}'
        out.write(record(f"r m{m:04d} {s} {payload}"))
out.close()
with open(f"{folder}/collector.state", "w") as state:
    state.write(f"stopped {segment}\n")
    for m in range(modules):
        state.write(f"module m{m:04d} acked 0 dropped 0 next {seconds + 1}\n")
PY
journal_mb=$(du -sm "$dir/state" | cut -f1)
collector_config "$dir/collector.ini" "$backlog_modules" bench/backlog "$dir"
start_subscriber "bench/backlog/+/values" "$work/backlog.sub" "$backlog_seconds" $((backlog_modules * backlog_seconds))
started=$(date +%s%3N)
"$build/collector/telvaro-collector" "$dir/collector.ini" >"$dir/out" 2>"$dir/err" &
pid=$!
c0=$(cpu_ticks "$pid")
# The broker and the subscriber in the same window: whichever is near a whole core limits.
b0=$(cpu_ticks "$BROKER_PID")
s0=$(cpu_ticks "$SUB_PID")
done_at=
for _ in $(seq $((backlog_seconds + 600))); do
  done_at=$(sed -n 's/^backlog_done //p' "$work/backlog.sub")
  [ -n "$done_at" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 1
done
c1=$(cpu_ticks "$pid" 2>/dev/null || echo "$c0")
b1=$(cpu_ticks "$BROKER_PID" 2>/dev/null || echo "$b0")
s1=$(cpu_ticks "$SUB_PID" 2>/dev/null || echo "$s0")
peak=$(peak_kb "$pid" 2>/dev/null || echo 0)
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
kill -TERM "$SUB_PID"
wait "$SUB_PID" || true
readings=$((backlog_modules * backlog_seconds))
if [ -n "$done_at" ]; then
  awk -v r="$readings" -v mb="$journal_mb" -v ms=$((done_at - started)) -v c=$((c1 - c0)) -v hz="$hz" -v peak="$peak" \
    -v b=$((b1 - b0)) -v s=$((s1 - s0)) \
    'BEGIN { printf "%d readings (%d MB of journal) delivered in %.1f s from the start: %.0f a second; CPU %.0f %% of a core, peak RSS %.1f MB\n", r, mb, ms / 1000, r / (ms / 1000), 100 * c / hz / (ms / 1000), peak / 1024
             printf "   beside it in the same window: mosquitto %.0f %% of a core, the subscriber %.0f %%\n", 100 * b / hz / (ms / 1000), 100 * s / hz / (ms / 1000) }'
else
  echo "the backlog was not delivered: $(cat "$work/backlog.sub")"
fi
