#!/usr/bin/env bash
# The sensor set's programs against their peers on the Intel desktop
# fixture tree, side by side in one run, inside a private mount namespace
# whose /sys holds the tree (tests/kernel/run_in_fixture.sh; needs root):
#
#   - exporter_load: corvsense --listen beside node_exporter's hwmon
#     collector (no client, 50 clients at 1 s kept alive and one request per
#     connection, one client every 15 s, flat out; corvsense under attack);
#   - start_to_exit: corvsense and `sensors -j` from start to exit,
#     alternating rounds, the median.
#
#   bench/measure_sensors.sh [build directory] [seconds a phase] [runs]
#                                               (defaults: build, 30, 200)
# Every process the benches start is stopped before they end.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-30}
runs=${3:-200}
node_exporter=$(command -v prometheus-node-exporter) || {
  echo "measure_sensors: prometheus-node-exporter is not installed" >&2; exit 1; }
for program in "$build/bin/corvsense" "$build/bench/exporter_load" "$build/bench/start_to_exit"; do
  [ -x "$program" ] || { echo "measure_sensors: $program is not built" >&2; exit 1; }
done
command -v sensors > /dev/null || { echo "measure_sensors: lm-sensors is not installed" >&2; exit 1; }

fixture="$root/tests/kernel/run_in_fixture.sh"
echo "== corvsense from start to exit against sensors -j ($runs runs each, the Intel desktop tree)"
"$fixture" desktop "$build/bench/start_to_exit" "$runs" \
  -- "$build/bin/corvsense" -- "$build/bin/corvsense" --json -- sensors -j -- sensors
echo
echo "== corvsense --listen beside node_exporter (hwmon collector only), the Intel desktop tree"
"$fixture" desktop "$build/bench/exporter_load" --corvsense "$build/bin/corvsense" \
  --node-exporter "$node_exporter" --seconds "$seconds" --attack
