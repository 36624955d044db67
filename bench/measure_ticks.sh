#!/usr/bin/env bash
# How many of corvmon's sampling ticks are lost while another reader shares
# the chip. corvmon runs on the simulated board with its CSV log on (one row
# per evaluated tick) for the given time, first alone, then with the
# Prometheus exporter (`corvsense --listen`) reading beside it. Reported per
# run: the rows logged in the measured seconds and the ticks lost (a gap of
# n seconds between two rows lost n - 1; goal: none beside the exporter),
# the longest gap, and for the exporter its readings, their failures, how
# long the last one took and its age at the end.
#
#   bench/measure_ticks.sh [build directory] [seconds]     (defaults: build, 60)
#
# The machine-wide chip lock is made private to this run: in a mount
# namespace of its own with an empty /run/lock where that is permitted
# (root), else through CORVANE_LOCK_DIR, so other programs' and test runs'
# chip sequences on this machine neither slow the run down nor are slowed
# down by it. corvmon runs on Qt's offscreen platform. Every process the
# script starts is stopped before it ends, however it ends.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
warmup=4
corvmon=$build/bin/corvmon
corvsense=$build/bin/corvsense
for program in "$corvmon" "$corvsense"; do
  [ -x "$program" ] || { echo "measure: $program is not built" >&2; exit 1; }
done

if [ -z "${CORVANE_TICKS_PRIVATE:-}" ] && [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  export CORVANE_TICKS_PRIVATE="a mount namespace with its own /run/lock"
  exec unshare -m sh -c 'mount -t tmpfs -o mode=1777 none /run/lock && exec "$@"' sh "$0" "$build" "$seconds"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
pause() {  # pause <seconds>: a sleep that a signal ends at once
  sleep "$1" &
  pids+=("$!")
  wait "$!"
  stop "$!"
}
stop() {  # stop <pid>: end one started process and forget it
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

if [ -z "${CORVANE_TICKS_PRIVATE:-}" ]; then
  mkdir -m 700 "$work/locks"
  export CORVANE_LOCK_DIR="$work/locks"
  CORVANE_TICKS_PRIVATE="CORVANE_LOCK_DIR"
fi
mkdir -m 700 "$work/runtime" "$work/config" "$work/config/corvane"
: > "$work/board.profile"   # the healthy board, without jitter
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" CORVANE_BOARD="$work/board.profile"
export CORVANE_FORBID_POWEROFF=1 QT_QPA_PLATFORM=offscreen

# run <name> <with exporter: 0/1>: corvmon for warm-up + seconds, its log
# rows counted over the measured seconds.
run() {
  local name=$1 exporter=$2 log="$work/log-$1"
  mkdir -m 700 "$log"
  printf '[log]\nenabled=true\ndirectory=%s\nkeepDays=2\n' "$log" > "$work/config/corvane/corvmon.conf"
  local exporter_pid=
  if [ "$exporter" = 1 ]; then
    "$corvsense" --listen 127.0.0.1:0 >"$work/exporter-$name.txt" 2>&1 &
    exporter_pid=$!
    pids+=("$exporter_pid")
  fi
  "$corvmon" >"$work/corvmon-$name.txt" 2>&1 &
  local corvmon_pid=$!
  pids+=("$corvmon_pid")
  pause "$warmup"
  kill -0 "$corvmon_pid" 2>/dev/null || { echo "measure: corvmon ended early:"; cat "$work/corvmon-$name.txt"; exit 1; }
  local t0 t1
  t0=$(date +%s.%N)
  pause "$seconds"
  t1=$(date +%s.%N)
  local scrape=
  if [ -n "$exporter_pid" ]; then
    local address
    address=$(sed -n 's|.*serving http://\([^/]*\)/metrics.*|\1|p' "$work/exporter-$name.txt" | head -n 1)
    [ -n "$address" ] && command -v curl >/dev/null &&
      scrape=$(curl -s --max-time 5 "http://$address/metrics")
  fi
  stop "$corvmon_pid"
  [ -n "$exporter_pid" ] && stop "$exporter_pid"
  python3 - "$log" "$t0" "$t1" "$name" "$scrape" <<'PY'
import datetime, glob, sys
log, t0, t1, name, scrape = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
times = []
for path in sorted(glob.glob(log + "/corvmon-*.csv")):
    with open(path) as f:
        next(f, None)
        for line in f:
            stamp = line.split(",", 1)[0]
            try:
                times.append(datetime.datetime.fromisoformat(stamp).timestamp())
            except ValueError:
                pass
inside = sorted(t for t in times if t0 <= t < t1)
gaps = [b - a for a, b in zip(inside, inside[1:])]
# A tick is one second: a gap of n seconds (rounded) between two rows lost
# n - 1 ticks; a tick held back and run late shows as a longer gap followed
# by a shorter one, and loses none.
lost = sum(max(0, round(g) - 1) for g in gaps)
print(f"  {name}: {len(inside)} rows in {t1 - t0:.1f} s, {lost} ticks lost (goal 0); "
      f"longest gap {max(gaps) if gaps else 0:.2f} s, gaps over 1.5 s: {sum(g > 1.5 for g in gaps)}")
if scrape:
    values = {}
    for line in scrape.splitlines():
        if line and not line.startswith("#"):
            key, _, value = line.rpartition(" ")
            values[key] = value
    def get(key):
        return float(values.get(key, "nan"))
    age = t1 - get("corvane_last_read_timestamp_seconds")
    print(f"    exporter: {get('corvane_reads_total'):.0f} readings ({get('corvane_read_failures_total'):.0f} failed), "
          f"up {get('corvane_up'):.0f}, last reading {get('corvane_last_read_duration_seconds'):.2f} s long "
          f"and {age:.1f} s old at the end")
PY
}

printf 'Measured %d s after %d s of warm-up; simulated board; offscreen; lock kept private by %s; load average at the start %s (%d cores)\n' \
  "$seconds" "$warmup" "$CORVANE_TICKS_PRIVATE" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
run "corvmon alone" 0
run "corvmon beside the exporter" 1
