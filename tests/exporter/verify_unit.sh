#!/usr/bin/env bash
# systemd-analyze verify on the exporter's service unit, with its ExecStart
# pointed at a corvsense that exists here and its manual page where man
# finds it (the unit names both); then the unit again with the real-ports
# drop-in its comment gives (the last "#   [Service]" block) in its .d
# directory: verify passes, and systemd's own offline analysis finds raw I/O
# granted with it and taken away without it. The unit must bound the
# service's memory and tasks.
#   verify_unit.sh <unit file> <corvsense> <corvsense.1 or corvsense.1.gz>
set -euo pipefail
unit=$1 corvsense=$2 page=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
name=$(basename "$unit")
mkdir -p "$dir/man/man1"
cp "$page" "$dir/man/man1/"
sed "s|/usr/bin/corvsense|$corvsense|g" "$unit" > "$dir/$name"
grep -q "^ExecStart=$corvsense --listen" "$dir/$name" || {
  echo "verify_unit: no ExecStart running /usr/bin/corvsense --listen in $unit" >&2; exit 1; }

verify() {
  local out
  out=$(MANPATH="$dir/man" systemd-analyze verify "$dir/$name" 2>&1) || {
    echo "$out" >&2; return 1; }
  # verify also reports problems it does not fail on.
  if [ -n "$out" ]; then echo "$out" >&2; return 1; fi
}

# Each line of what systemd-analyze security says about raw I/O: the
# bounding set, the device access and the system-call filter.
RAW_IO_CHECKS=("CapabilityBoundingSet=~CAP_SYS_RAWIO" "PrivateDevices=" "SystemCallFilter=~@raw-io")
raw_io_marks() {  # the mark of each check (+ kept away, - granted), on one line
  local report check mark
  # The C locale marks each check with + or - (a UTF-8 one with symbols).
  report=$(LC_ALL=C systemd-analyze security --offline=true --no-pager "$dir/$name" 2>&1) || true
  for check in "${RAW_IO_CHECKS[@]}"; do
    mark=$(grep -F " $check " <<<"$report" | awk '{print $1}')
    printf '%s ' "${mark:-?}"
  done
}

verify
# The service is bounded in memory and tasks whatever the exporter does.
for bound in MemoryMax TasksMax; do
  grep -Eq "^$bound=[0-9]+[KMG]?$" "$dir/$name" || {
    echo "verify_unit: $name sets no $bound=" >&2; exit 1; }
done
hardened=$(raw_io_marks)
[ "$hardened" = "+ + + " ] || {
  echo "verify_unit: raw I/O is not taken away by $name (${RAW_IO_CHECKS[*]}: $hardened)" >&2; exit 1; }

mkdir "$dir/$name.d"
awk '/^#   \[Service\]$/ { block = "" ; inside = 1 }
     inside && /^#   / { block = block substr($0, 5) "\n"; next }
     { inside = 0 }
     END { printf "%s", block }' "$unit" > "$dir/$name.d/real-ports.conf"
grep -q CAP_SYS_RAWIO "$dir/$name.d/real-ports.conf" || {
  echo "verify_unit: no real-ports drop-in in the comment of $unit" >&2; exit 1; }
verify
granted=$(raw_io_marks)
[ "$granted" = "- - - " ] || {
  echo "verify_unit: the real-ports drop-in does not grant raw I/O (${RAW_IO_CHECKS[*]}: $granted):" >&2
  cat "$dir/$name.d/real-ports.conf" >&2; exit 1; }
echo "verify_unit: $name passes systemd-analyze verify, alone and with its real-ports drop-in"
