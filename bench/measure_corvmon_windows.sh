#!/usr/bin/env bash
# What corvmon.exe costs under Wine, beside the Linux program:
#
#   - the device time of one tick (the program's library calls through
#     sensgate.dll -> chipmod.dll -> the GenPort service -> the simulated
#     board) against the floor its waits set on the clock they use
#     (GetTickCount; goal: at most 1.05 times the floor);
#   - corvmon.exe hidden behind its icon on the healthy board: the window
#     thread's event-loop delay while it samples (goal: p99 at most 20 ms),
#     its CPU share of one core and its resident memory, and those of Wine's
#     device host, which runs the driver image;
#   - then bench/measure_corvmon.sh for the Linux program (CPU, memory,
#     event-loop delay), when the Linux build has it.
#
#   bench/measure_corvmon_windows.sh [windows build] [seconds] [linux build]
#                                     (defaults: build-win64, 60, build)
#
# It uses the Windows build's Wine prefix and, when none runs, starts and
# ends a session of its own (with its private X display, which the program
# needs for its window and icon).
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win64}" && pwd)
seconds=${2:-60}
linux=${3:-$root/build}
bench=$build/bench/corvmon_bench.exe
wine_run=$root/tests/windows/wine-run
prefix=$build/wine-prefix
[ -f "$bench" ] || { echo "measure: $bench is not built" >&2; exit 1; }
[ -x /usr/lib/wine/wine64 ] || { echo "measure: wine64 is not installed" >&2; exit 1; }

started=0
if [ ! -f "$prefix.session" ]; then
  "$wine_run" --start "$prefix"
  started=1
fi
cleanup() { if [ $started = 1 ]; then "$wine_run" --stop "$prefix"; fi; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== corvmon.exe under Wine ($(/usr/lib/wine/wine64 --version))"
(cd "$build/bench" && "$wine_run" "$prefix" corvmon_bench.exe tick 10)
(cd "$build/bench" && "$wine_run" --display "$prefix" corvmon_bench.exe program "$seconds")

if [ -x "$linux/bin/corvmon" ] && [ -f "$linux/bench/libcorvmon_loop_probe.so" ]; then
  echo "== the Linux program (bench/measure_corvmon.sh)"
  "$root/bench/measure_corvmon.sh" "$linux" "$seconds"
else
  echo "== the Linux program: $linux has no corvmon and loop probe; run bench/measure_corvmon.sh there"
fi
