# deliverables: bressel
# bressel's RD is always there: SET RD DISABLED is refused, its help says
# so (corlen's says it can be disabled), and it has corlen's drives.
set -eu
fail() { echo "$1"; cat out; exit 1; }
printf 'set rd disabled\nshow rd\nhelp rd\n' >rd.do
"$TAVI_BIN" -q rd.do </dev/null >out 2>&1 || fail "bressel failed"
grep -qx 'Command not allowed' out || fail "SET RD DISABLED was not refused"
grep -qx 'RD	3 units' out || fail "RD is not enabled"
grep -qx '	RX33, AUTO format' out || fail "RD2 is not the floppy"
grep -qx 'The RD controller cannot be disabled.' out || fail "the help does not say it"
if grep -q 'set RD DISABLE' out; then fail "the help offers SET RD DISABLE"; fi
printf 'help rd\n' >help.do
"$(dirname "$TAVI_BIN")/corlen" -q help.do </dev/null >out 2>&1
grep -qx 'Initially the RD controller is disabled.' out || fail "corlen's help differs"
