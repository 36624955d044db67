#!/usr/bin/env bash
# Runs corvmon hidden on the simulated board for a while and reports what it
# costs: CPU time as a share of one core (goal below 1 %), resident memory,
# and the worst delays its window thread's event loop showed while sampling
# (goal below 20 ms at the 99th percentile).
#
#   bench/measure_corvmon.sh [build directory] [seconds]     (defaults: build, 60)
#
# With Xvfb and trayer installed the program runs as it does on a desktop:
# hidden behind its tray icon in a private X server. Otherwise it runs on
# Qt's offscreen platform (no notification area: the window stays shown).
# The event-loop delays come from libcorvmon_loop_probe.so (bench/), loaded
# into the program with LD_PRELOAD; the program itself is unchanged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
bin=$build/bin/corvmon
probe=$build/bench/libcorvmon_loop_probe.so
[ -x "$bin" ] || { echo "measure: $bin is not built" >&2; exit 1; }
[ -f "$probe" ] || { echo "measure: $probe is not built" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid= trayer_pid= program_pid=
cleanup() {
  for pid in $program_pid $trayer_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$work/runtime"
: > "$work/board.profile"   # the healthy board, without jitter

platform=offscreen
if command -v Xvfb >/dev/null && command -v trayer >/dev/null; then
  for n in $(seq 170 230); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
      trayer_pid=$!
      sleep 1
      platform=xcb
      break
    fi
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=
  done
fi

XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=$platform CORVANE_BOARD=$work/board.profile \
  CORVMON_LOOP_PROBE_OUT=$work/loop.txt LD_PRELOAD=$probe "$bin" >"$work/out.txt" 2>&1 &
program_pid=$!

# Warm up (start-up, first ticks), then measure.
sleep 5
kill -0 "$program_pid" 2>/dev/null || { echo "measure: corvmon ended early:"; cat "$work/out.txt"; exit 1; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(cpu_ticks); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(cpu_ticks); s1=$(date +%s.%N)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$program_pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$program_pid/status")
threads=$(awk '/^Threads/ {print $2}' "/proc/$program_pid/status")
sleep 2.5   # one more probe summary
kill "$program_pid"; wait "$program_pid" 2>/dev/null || true; program_pid=

awk -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" -v rss="$rss" -v hwm="$hwm" \
    -v threads="$threads" -v platform="$platform" 'BEGIN {
  wall = s1 - s0; cpu = (t1 - t0) / hz
  printf "corvmon on the simulated board, platform %s, %.0f s measured\n", platform, wall
  printf "  CPU time        %.2f s = %.3f %% of one core (goal < 1 %%)\n", cpu, 100 * cpu / wall
  printf "  resident memory %.1f MiB (peak %.1f MiB), %d threads\n", rss / 1024, hwm / 1024, threads
}'
if [ -f "$work/loop.txt" ]; then
  awk '{v[$1] = $2} END {
    printf "  window-thread event-loop delay over %d probes: p50 %.2f ms, p99 %.2f ms (goal < 20 ms), max %.2f ms\n",
           v["samples"], v["p50_ms"], v["p99_ms"], v["max_ms"] }' "$work/loop.txt"
else
  echo "  event-loop probe wrote nothing"
fi
