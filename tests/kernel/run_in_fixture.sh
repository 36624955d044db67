#!/usr/bin/env bash
# Runs a command where libsensors sees a fixture sensor tree: a private
# mount namespace with empty tmpfs mounts over /sys/class and /sys/devices,
# filled from tests/kernel/trees/<tree>. Exit status 77 (skipped), with the
# reason, where that is not permitted (not root, or no namespaces).
#   run_in_fixture.sh <tree> <command> [arguments...]
set -u
tree=$(cd "$(dirname "$0")/trees/$1" && pwd) || exit 1
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "run_in_fixture: fixture sensor trees need root (a private mount namespace); skipping" >&2
  exit 77
fi
if ! reason=$(unshare -m --propagation private true 2>&1); then
  echo "run_in_fixture: a private mount namespace is not permitted here ($reason); skipping" >&2
  exit 77
fi
exec unshare -m --propagation private sh -c '
  tree=$1; shift
  for dir in /sys/class /sys/devices; do mount -t tmpfs corvane-fixture "$dir" || exit 1; done
  cp -a "$tree/class/." /sys/class/ && cp -a "$tree/devices/." /sys/devices/ || exit 1
  exec "$@"' fixture "$tree" "$@"
