#!/usr/bin/env bash
# systemd-analyze verify on the exporter's service unit, with its ExecStart
# pointed at a corvsense that exists here and its manual page where man
# finds it (the unit names both).
#   verify_unit.sh <unit file> <corvsense> <corvsense.1 or corvsense.1.gz>
set -euo pipefail
unit=$1 corvsense=$2 page=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/man/man1"
cp "$page" "$dir/man/man1/"
sed "s|/usr/bin/corvsense|$corvsense|g" "$unit" > "$dir/$(basename "$unit")"
grep -q "^ExecStart=$corvsense --listen" "$dir/$(basename "$unit")" || {
  echo "verify_unit: no ExecStart running /usr/bin/corvsense --listen in $unit" >&2; exit 1; }
out=$(MANPATH="$dir/man" systemd-analyze verify "$dir/$(basename "$unit")" 2>&1) || {
  echo "$out" >&2; exit 1; }
# verify also reports problems it does not fail on.
if [ -n "$out" ]; then echo "$out" >&2; exit 1; fi
echo "verify_unit: $(basename "$unit") passes systemd-analyze verify"
