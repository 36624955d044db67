#!/usr/bin/env bash
# Runs corvmon hidden behind its tray icon on the simulated board and reports
# what it costs, beside psensor (when installed) with its window open under
# the same X server:
#
#   - CPU time as a share of one core (goal: corvmon at most 0.15 %), from
#     the scheduler's per-thread run time (/proc/<pid>/task/*/schedstat),
#     with corvmon's window and device threads apart;
#   - resident memory at the end and its peak (goal: at most 39.9 MiB: the
#     31.9 MiB it took before it kept a day of history, and at most 8 MiB
#     for the history, whose rings are filled from the start);
#   - in a second run of the same length, the window thread's event-loop
#     delay (goal: p99 at most 20 ms), measured by libcorvmon_loop_probe.so
#     (bench/loop_probe.cpp) preloaded into the program. The probe wakes the
#     window thread twenty times a second, so it is kept out of the CPU run;
#   - in a third run of the same length, the CPU share with the alerts on
#     (goal: at most 0.5 %): a processor over its temperature limit the
#     whole time (the warning icon and tip, one desktop notification shown
#     by dunst on a private session bus when both are installed, the alarm
#     command `true` once), and the lasting-warning shutdown switched on for
#     a row that stays healthy. Power-off requests are refused throughout
#     (CORVANE_FORBID_POWEROFF).
#
#   - on the Intel desktop fixture tree (tests/kernel/trees/desktop, in a
#     private mount namespace: root only, else said and left out), the
#     Sensors window's program (no board chosen: the kernel's 48 sensors)
#     beside psensor reading the same tree through libsensors, both every
#     second (psensor's sensor-update-interval and graph-update-interval set
#     to 1 through its GSettings keyfile): corvmon hidden behind its icon
#     (goal: CPU at most half of psensor's, resident at most 45 MiB), its
#     event-loop delay hidden (goal: p99 at most 20 ms), and corvmon with
#     the Sensors window open (goal: CPU at most psensor's).
#
#   bench/measure_corvmon.sh [build directory] [seconds]     (defaults: build, 60)
#
# With Xvfb, trayer and xdotool installed the programs run as on a desktop,
# in a private X server with a notification area and (with dbus-daemon) a
# private session bus, started and stopped by tests/app/ui/run_in_xvfb.sh. Otherwise corvmon runs on Qt's
# offscreen platform (no notification area: its window stays shown) and
# psensor is left out. Every process the script starts is stopped before it
# ends, however it ends.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
warmup=5
bin=$build/bin/corvmon
probe=$build/bench/libcorvmon_loop_probe.so
[ -x "$bin" ] || { echo "measure: $bin is not built" >&2; exit 1; }
[ -f "$probe" ] || { echo "measure: $probe is not built" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  # Stop everything started here; a process that is gone already is fine.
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

mkdir -m 700 "$work/runtime" "$work/home" "$work/config" "$work/alerts-config"
: > "$work/board.profile"   # the healthy board, without jitter
echo "temp.cpu = 72" > "$work/hot.profile"   # over the 60 C limit
mkdir -m 700 "$work/alerts-config/corvane"
cat > "$work/alerts-config/corvane/corvmon.conf" <<'CONF'
[alerts]
notifications=true
alarmCommand=true
alarmOnClear=true

[shutdown]
enabled=true
rows=cpu1-fan
delaySeconds=60
countdownSeconds=30
CONF
export CORVANE_FORBID_POWEROFF=1

# The present-day run, inside the fixture tree's mount namespace (the script
# runs itself again there, through tests/kernel/run_in_fixture.sh).
fixture_run() {
  local seconds=$1
  unset CORVANE_BOARD
  mkdir -m 700 -p "$work/fx-config/corvane" "$work/fx-shown/corvane" "$work/ps-home/.config/glib-2.0/settings"
  printf '[sensors]\nwindowShown=false\n' > "$work/fx-config/corvane/corvmon.conf"
  printf '[sensors]\nwindowShown=true\n' > "$work/fx-shown/corvane/corvmon.conf"
  printf '[apps/psensor]\nsensor-update-interval=1\ngraph-update-interval=1\n' \
    > "$work/ps-home/.config/glib-2.0/settings/keyfile"
  start_sensors() {  # start_sensors <configuration home> [LD_PRELOAD value]
    env XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$1" HOME="$work/home" QT_QPA_PLATFORM=xcb \
      CORVMON_LOOP_PROBE_OUT="$work/fx-loop.txt" LD_PRELOAD="${2:-}" "$bin" >"$work/fx-corvmon.txt" 2>&1 &
    corvmon_pid=$!
    pids+=("$corvmon_pid")
  }
  measure() {  # measure <pid> <name>: CPU share over $seconds, then resident KiB
    run_times "$1" > "$work/$2.0"
    local a b
    a=$(date +%s.%N)
    pause "$seconds"
    run_times "$1" > "$work/$2.1"
    b=$(date +%s.%N)
    share "$work/$2.0" "$work/$2.1" "$(awk -v a="$a" -v b="$b" 'BEGIN {print b - a}')" | cut -d' ' -f1
  }
  local psensor_cpu="" psensor_rss="" version
  start_sensors "$work/fx-config"
  if command -v psensor >/dev/null; then
    HOME="$work/ps-home" XDG_CONFIG_HOME="$work/ps-home/.config" GSETTINGS_BACKEND=keyfile \
      psensor >"$work/psensor.txt" 2>&1 &
    psensor_pid=$!
    pids+=("$psensor_pid")
  fi
  pause "$warmup"
  kill -0 "$corvmon_pid" 2>/dev/null || { echo "measure: corvmon ended early:"; cat "$work/fx-corvmon.txt"; return 1; }
  # Both processes measured over the same seconds.
  run_times "$corvmon_pid" > "$work/fx.0"
  [ -n "${psensor_pid:-}" ] && run_times "$psensor_pid" > "$work/ps.0"
  local a b wall
  a=$(date +%s.%N)
  pause "$seconds"
  run_times "$corvmon_pid" > "$work/fx.1"
  [ -n "${psensor_pid:-}" ] && run_times "$psensor_pid" > "$work/ps.1"
  b=$(date +%s.%N)
  wall=$(awk -v a="$a" -v b="$b" 'BEGIN {print b - a}')
  local hidden_cpu hidden_threads
  read -r hidden_cpu hidden_threads <<<"$(share "$work/fx.0" "$work/fx.1" "$wall")"
  local hidden_rss hidden_hwm
  hidden_rss=$(kib "$corvmon_pid" VmRSS) hidden_hwm=$(kib "$corvmon_pid" VmHWM)
  if [ -n "${psensor_pid:-}" ] && kill -0 "$psensor_pid" 2>/dev/null; then
    psensor_cpu=$(share "$work/ps.0" "$work/ps.1" "$wall" | cut -d' ' -f1)
    psensor_rss=$(kib "$psensor_pid" VmRSS)
  fi
  stop "$corvmon_pid"

  start_sensors "$work/fx-shown"
  pause "$warmup"
  local shown_cpu
  shown_cpu=$(measure "$corvmon_pid" fx-shown)
  stop "$corvmon_pid"

  rm -f "$work/fx-loop.txt"
  start_sensors "$work/fx-config" "$probe"
  pause $((warmup + seconds))
  pause 2.5
  stop "$corvmon_pid"
  [ -n "${psensor_pid:-}" ] && stop "$psensor_pid"

  printf '  corvmon on the Intel desktop fixture tree (the Sensors window'"'"'s program, 48 kernel sensors, %.0f s):\n' "$wall"
  printf '    hidden behind its icon: CPU %s %% of one core (goal <= half of psensor'"'"'s), resident %.1f MiB (peak %.1f, goal <= 45)\n' \
    "$hidden_cpu" "$(awk -v k="$hidden_rss" 'BEGIN {print k / 1024}')" "$(awk -v k="$hidden_hwm" 'BEGIN {print k / 1024}')"
  printf '      by thread (%% of one core): %s\n' "$hidden_threads"
  printf '    the Sensors window open: CPU %s %% of one core (goal <= psensor'"'"'s)\n' "$shown_cpu"
  if [ -f "$work/fx-loop.txt" ]; then
    awk '{v[$1] = $2} END {
      printf "    hidden, window-thread event-loop delay (%d probes): p50 %.2f ms, p99 %.2f ms (goal <= 20 ms), max %.2f ms\n",
             v["samples"], v["p50_ms"], v["p99_ms"], v["max_ms"] }' "$work/fx-loop.txt"
  fi
  if [ -n "$psensor_cpu" ]; then
    version=$(dpkg-query -W -f='${Version}' psensor 2>/dev/null)
    printf '  psensor %s on the same tree, window open, sensors and graph every second:\n    CPU %s %% of one core, resident %.1f MiB\n' \
      "$version" "$psensor_cpu" "$(awk -v k="$psensor_rss" 'BEGIN {print k / 1024}')"
    awk -v c="$hidden_cpu" -v s="$shown_cpu" -v p="$psensor_cpu" 'BEGIN {
      printf "    corvmon hidden / psensor: %.2f (goal <= 0.5); window open / psensor: %.2f (goal <= 1)\n", c / p, s / p }'
  else
    echo "  psensor is not installed or ended early: no comparison"
  fi
}

# A private X server with a notification area: the script runs itself again
# inside tests/app/ui/run_in_xvfb.sh, which starts Xvfb and trayer and stops
# them when the script ends.
platform=offscreen
if [ -n "${CORVMON_MEASURE_IN_X:-}" ]; then
  platform=xcb
  pause 1   # trayer takes about a second to offer its notification area
elif command -v Xvfb >/dev/null && command -v trayer >/dev/null && command -v xdotool >/dev/null; then
  rm -rf "$work"
  trap - EXIT
  command -v dbus-daemon >/dev/null && export RUN_IN_XVFB_SESSION_BUS=1
  CORVMON_MEASURE_IN_X=1 exec "$root/tests/app/ui/run_in_xvfb.sh" "$root/bench/$(basename "$0")" "$build" "$build" "$seconds"
fi

# start_corvmon [LD_PRELOAD value] [configuration home] [board profile]:
# the program with a configuration home of its own (no user's preferences).
start_corvmon() {
  env XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="${2:-$work/config}" QT_QPA_PLATFORM=$platform \
    CORVANE_BOARD="${3:-$work/board.profile}" CORVMON_LOOP_PROBE_OUT="$work/loop.txt" LD_PRELOAD="${1:-}" \
    "$bin" >"$work/corvmon.txt" 2>&1 &
  corvmon_pid=$!
  pids+=("$corvmon_pid")
}

# Run time in nanoseconds of every thread of a process, one "tid name ns"
# line each, and the process's resident memory.
run_times() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${task##*/}" "$(tr ' ' '_' < "$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")"
  done 2>/dev/null
}
kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }

# Per-thread CPU share: threads alive at both ends (a thread's own name).
share() {  # share <before> <after> <wall seconds>
  join <(sort "$1") <(sort "$2") | awk -v wall="$3" '
    { ns = $5 - $3; total += ns; by[$2] += ns }
    END {
      printf "%.3f", 100 * total / 1e9 / wall
      for (n in by) printf " %s=%.3f", n, 100 * by[n] / 1e9 / wall
    }'
}

# Inside the fixture tree's namespace: the present-day run alone.
if [ -n "${CORVMON_MEASURE_FIXTURE:-}" ]; then
  fixture_run "$seconds"
  exit $?
fi

load=$(cut -d' ' -f1-3 /proc/loadavg)
start_corvmon ""
psensor_pid=
if [ "$platform" = xcb ] && command -v psensor >/dev/null; then
  # Its own home, so no settings of the user are read or written.
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GSETTINGS_BACKEND=memory \
    psensor >"$work/psensor.txt" 2>&1 &
  psensor_pid=$!
  pids+=("$psensor_pid")
fi

pause "$warmup"
kill -0 "$corvmon_pid" 2>/dev/null || { echo "measure: corvmon ended early:"; cat "$work/corvmon.txt"; exit 1; }
state="hidden"
if [ "$platform" = xcb ]; then
  # Hidden: its only visible window is the tray icon (a few pixels wide).
  state="hidden behind its tray icon"
  for id in $(xdotool search --onlyvisible --pid "$corvmon_pid" 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | awk -F= '$1 == "WIDTH" {print $2}')
    [ "${width:-0}" -gt 100 ] && state="SHOWN (no notification area?)"
  done
else
  state="shown (offscreen: no notification area)"
fi
s0=$(date +%s.%N)
run_times "$corvmon_pid" > "$work/corvmon.0"
[ -n "$psensor_pid" ] && run_times "$psensor_pid" > "$work/psensor.0"
pause "$seconds"
run_times "$corvmon_pid" > "$work/corvmon.1"
[ -n "$psensor_pid" ] && run_times "$psensor_pid" > "$work/psensor.1"
s1=$(date +%s.%N)
corvmon_rss=$(kib "$corvmon_pid" VmRSS) corvmon_hwm=$(kib "$corvmon_pid" VmHWM)
if [ -n "$psensor_pid" ]; then
  if kill -0 "$psensor_pid" 2>/dev/null; then
    psensor_rss=$(kib "$psensor_pid" VmRSS) psensor_hwm=$(kib "$psensor_pid" VmHWM)
  else
    echo "measure: psensor ended early:"; cat "$work/psensor.txt"; psensor_pid=
  fi
fi
stop "$corvmon_pid"
[ -n "$psensor_pid" ] && stop "$psensor_pid"

wall=$(awk -v a="$s0" -v b="$s1" 'BEGIN {print b - a}')
read -r corvmon_cpu corvmon_threads <<<"$(share "$work/corvmon.0" "$work/corvmon.1" "$wall")"

printf 'Measured %.0f s after %d s of warm-up, platform %s; load average at the start %s (%d cores)\n' \
  "$wall" "$warmup" "$platform" "$load" "$(nproc)"
printf '  corvmon, %s, simulated board:\n    CPU %s %% of one core (goal <= 0.15 %%), resident %.1f MiB (peak %.1f, goal <= 39.9)\n' \
  "$state" "$corvmon_cpu" "$(awk -v k="$corvmon_rss" 'BEGIN {print k / 1024}')" "$(awk -v k="$corvmon_hwm" 'BEGIN {print k / 1024}')"
printf '    by thread (%% of one core): %s\n' "$corvmon_threads"
if [ -n "$psensor_pid" ]; then
  read -r psensor_cpu _ <<<"$(share "$work/psensor.0" "$work/psensor.1" "$wall")"
  printf '  psensor %s, window open:\n    CPU %s %% of one core, resident %.1f MiB (peak %.1f)\n' \
    "$(psensor --version 2>/dev/null | awk 'NR == 1 {print $2}')" "$psensor_cpu" \
    "$(awk -v k="$psensor_rss" 'BEGIN {print k / 1024}')" "$(awk -v k="$psensor_hwm" 'BEGIN {print k / 1024}')"
elif [ "$platform" = xcb ]; then
  echo "  psensor is not installed: no comparison"
fi

# The event loop, with the probe preloaded.
rm -f "$work/loop.txt"
start_corvmon "$probe"
pause $((warmup + seconds))
pause 2.5   # the probe's next summary
stop "$corvmon_pid"
if [ -f "$work/loop.txt" ]; then
  awk -v s="$seconds" '{v[$1] = $2} END {
    printf "  corvmon window-thread event-loop delay (second run, %d s, %d probes): p50 %.2f ms, p99 %.2f ms (goal <= 20 ms), max %.2f ms\n",
           s, v["samples"], v["p50_ms"], v["p99_ms"], v["max_ms"] }' "$work/loop.txt"
else
  echo "  the event-loop probe wrote nothing:"; cat "$work/corvmon.txt"
fi

# The alerts on: a lasting warning behind the warning icon, its notification
# on the desktop's notification daemon.
dunst_pid=
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dunst >/dev/null; then
  : > "$work/dunstrc"
  dunst -config "$work/dunstrc" >"$work/dunst.txt" 2>&1 &
  dunst_pid=$!
  pids+=("$dunst_pid")
  pause 1
fi
start_corvmon "" "$work/alerts-config" "$work/hot.profile"
pause "$warmup"
kill -0 "$corvmon_pid" 2>/dev/null || { echo "measure: corvmon ended early:"; cat "$work/corvmon.txt"; exit 1; }
s0=$(date +%s.%N)
run_times "$corvmon_pid" > "$work/alerts.0"
pause "$seconds"
run_times "$corvmon_pid" > "$work/alerts.1"
s1=$(date +%s.%N)
alerts_rss=$(kib "$corvmon_pid" VmRSS)
stop "$corvmon_pid"
[ -n "$dunst_pid" ] && stop "$dunst_pid"
wall=$(awk -v a="$s0" -v b="$s1" 'BEGIN {print b - a}')
read -r alerts_cpu alerts_threads <<<"$(share "$work/alerts.0" "$work/alerts.1" "$wall")"
printf '  corvmon with the alerts on (third run, %.0f s; a processor over its limit, %s):\n' "$wall" \
  "$([ -n "$dunst_pid" ] && echo "notifications to dunst on a private session bus" || echo "no notification daemon")"
printf '    CPU %s %% of one core (goal <= 0.5 %%), resident %.1f MiB\n' "$alerts_cpu" \
  "$(awk -v k="$alerts_rss" 'BEGIN {print k / 1024}')"
printf '    by thread (%% of one core): %s\n' "$alerts_threads"

# The present-day run: the same X server, the Intel desktop tree in a
# private mount namespace (root only).
if [ "$platform" = xcb ]; then
  CORVMON_MEASURE_FIXTURE=1 "$root/tests/kernel/run_in_fixture.sh" desktop bash "$root/bench/$(basename "$0")" "$build" "$seconds"
  status=$?
  if [ "$status" = 77 ]; then
    echo "  the fixture tree's run needs root (a private mount namespace): left out"
  elif [ "$status" != 0 ]; then
    exit "$status"
  fi
fi
