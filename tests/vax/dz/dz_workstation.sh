# The workstation roles: the keyboard on DZ line 0 answers the guest's
# power-up, ID and mode commands, the mouse on line 1 its self-test and
# poll; an unknown keyboard command is reported on the console.  After the
# server model comes back, line 3 is the console again.
set -eu
. "$TEST_DIR/guest.bash"
{
    echo 'set cpu model=vaxstation'
    echo 'show lk'
    deposit_guest
    guest_params 4 0
    echo 'run 1000'
    guest_passed
    echo 'set cpu model=microvax'
    echo 'show vs'
    console_round 3 back
} >test.do
"$TAVI_BIN" -q test.do </dev/null >out 2>&1 || fail "the guest failed (result word at 100004)"
has "LK"
has "lk: unknown cmd 81"
has "VS	disabled"
has "read: back"
