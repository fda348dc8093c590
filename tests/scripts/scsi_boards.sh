# The NCR 5380 controllers of the other boards: the KA41 and KA43 boards
# have RZ and RZB, both enabled and always there; the KA410 has RZ alone,
# whose unit 0 is the initiator's.
set -eu
fail() { echo "$1"; cat out; exit 1; }
bin=$(dirname "$TAVI_BIN")
printf 'show rz\nshow rzb\nset rzb disabled\nhelp rzb\n' >two.do
for deliverable in dunmar ferrow galdin hollan istrel; do
    "$bin/$deliverable" -q two.do </dev/null >out 2>&1 || fail "$deliverable failed"
    grep -qx 'RZ	7 units' out || fail "$deliverable: RZ is not there"
    grep -qx 'RZB	7 units' out || fail "$deliverable: RZB is not enabled"
    grep -qx '  RZB7	104MB, not attached, write enabled' out || fail "$deliverable: no RZB7"
    if grep -q '^  RZ6	' out; then fail "$deliverable: RZ6 is the initiator's"; fi
    grep -qx 'Command not allowed' out || fail "$deliverable: SET RZB DISABLED was not refused"
    grep -qx 'The RZB controller cannot be disabled.' out || fail "$deliverable: help"
done
printf 'show rz\nshow rzb\nset rz disabled\nhelp rz\nshow devices\n' >one.do
"$bin/bressel" -q one.do </dev/null >out 2>&1 || fail "bressel failed"
grep -qx 'RZ	7 units' out || fail "bressel: RZ is not there"
grep -qx '  RZ6	104MB, not attached, write enabled' out || fail "bressel: RZ6 is a target"
if grep -q '^  RZ0	' out; then fail "bressel: RZ0 is the initiator's"; fi
grep -qx 'Non-existent device' out || fail "bressel has an RZB"
grep -qx 'SCSI target device RZ0 is reserved for the initiator and cannot' out ||
    fail "bressel: help"
