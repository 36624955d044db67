#!/usr/bin/env bash
# Runs a test program in a private X server with a notification area:
# Xvfb on a display number it chooses itself, then trayer. With
# RUN_IN_XVFB_SESSION_BUS=1 also a private session bus (dbus-daemon
# --session, its address in DBUS_SESSION_BUS_ADDRESS). All are stopped
# again however the test ends. Exit status 77 (skipped) when Xvfb, trayer,
# xdotool or (asked for) dbus-daemon are not installed.
#   run_in_xvfb.sh <test program> <build directory> [test arguments...]
set -u
program=$1
build_dir=$2  # kept for the caller's convenience
shift 2
tools="Xvfb trayer xdotool"
[ "${RUN_IN_XVFB_SESSION_BUS:-}" = 1 ] && tools="$tools dbus-daemon"
for tool in $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_in_xvfb: $tool is not installed; skipping" >&2
    exit 77
  fi
done

xvfb_pid=
trayer_pid=
bus_pid=
program_pid=
runtime_dir=$(mktemp -d)
cleanup() {
  # The program first (it may have children of its own to stop), then the
  # bus, the tray and the X server; a process that is gone already is fine.
  local pid
  for pid in $program_pid $bus_pid $trayer_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  program_pid= bus_pid= trayer_pid= xvfb_pid=
  rm -rf "$runtime_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb chooses the display itself: it takes the first number whose lock it
# wins and writes that number to the descriptor given. Choosing it here
# from the lock files raced with a test starting beside this one, and the
# loser then ran on the winner's server and lost it when that test ended.
chmod 700 "$runtime_dir"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$runtime_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 1 100); do
  if [ -s "$runtime_dir/display" ]; then
    display=":$(head -n 1 "$runtime_dir/display")"
    break
  fi
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$display" ] || [ "$display" = ":" ]; then
  echo "run_in_xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=$display
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
trayer_pid=$!

if [ "${RUN_IN_XVFB_SESSION_BUS:-}" = 1 ]; then
  # The bus prints its address once it listens; it knows this X display, so
  # a service it starts on demand (a notification daemon) can show itself.
  dbus-daemon --session --nofork --nopidfile --print-address=1 >"$runtime_dir/bus-address" 2>/dev/null &
  bus_pid=$!
  for _ in $(seq 1 50); do
    [ -s "$runtime_dir/bus-address" ] && break
    kill -0 "$bus_pid" 2>/dev/null || break
    sleep 0.1
  done
  address=$(head -n 1 "$runtime_dir/bus-address")
  if [ -z "$address" ]; then
    echo "run_in_xvfb: the session bus did not start" >&2
    exit 1
  fi
  export DBUS_SESSION_BUS_ADDRESS=$address
fi
# In the background, so a signal to this script is handled at once (and
# stops the program) instead of after the program ends.
XDG_RUNTIME_DIR=$runtime_dir QT_QPA_PLATFORM=xcb "$program" "$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=
exit "$status"
