#!/usr/bin/env bash
# The service template as systemd reads it: instance 0 of the unit, with
# ExecStart pointed at the program built here, passes `systemd-analyze
# verify` (skipped, 77, where systemd-analyze is missing); the example
# instance file parses with the program's own options; and the unit lets a
# drain of the example's length finish before it kills (TimeoutStopSec
# above drain-seconds plus the 5 s the last BYEs may take).
#   systemd_unit_check.sh PROGRAM DEPLOY_SYSTEMD_DIR WORKDIR
set -uo pipefail
program=$1 dir=$2 work=$3
unit=corvane-answering-machine@.service

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
"$program" --config "$dir/example-instance.conf" --write-config "$work/written.conf" >"$work/parse.out" 2>&1 ||
  { cat "$work/parse.out"; fail "the example instance file does not parse"; }
drain=$(sed -n 's/^drain-seconds = \([0-9]*\)$/\1/p' "$dir/example-instance.conf")
stop=$(sed -n 's/^TimeoutStopSec=\([0-9]*\)$/\1/p' "$dir/$unit")
[ -n "$drain" ] && [ -n "$stop" ] || fail "no drain-seconds in the example or no TimeoutStopSec in the unit"
[ "$stop" -gt $((drain + 5)) ] || fail "TimeoutStopSec=$stop does not leave room for a $drain s drain"
for key in Type=notify KillSignal=SIGTERM NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths=/var/lib/corvane; do
  grep -qx "$key" "$dir/$unit" || fail "the unit lacks $key"
done
grep -q '^mailbox = "/var/lib/corvane/' "$dir/example-instance.conf" || fail "the example's mailbox is not where the unit may write"

command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing: not verified"; exit 77; }
sed "s|/usr/local/bin/answering_machine|$program|" "$dir/$unit" >"$work/corvane-answering-machine@0.service"
systemd-analyze verify --man=no "$work/corvane-answering-machine@0.service" >"$work/verify.out" 2>&1 ||
  { cat "$work/verify.out"; fail "systemd-analyze does not take the unit"; }
[ -s "$work/verify.out" ] && { cat "$work/verify.out"; fail "systemd-analyze warns about the unit"; }
echo "the unit verifies; the example instance parses; TimeoutStopSec=$stop > drain-seconds=$drain + 5"
