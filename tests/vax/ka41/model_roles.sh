# The DZ line roles that the model word gives the KA41 deliverables: on
# ferrow and hollan the VAXserver puts the keyboard on line 0 and the mouse
# on line 1 (no line is the console; an unknown keyboard command is
# reported), and MicroVAX brings the console back to line 3.  On the
# Infoserver models the word changes nothing: the console stays on line 0.
#   DZ_GUEST: the DZ guest (../dz/dz_guest.c)
set -eu
. "$TEST_DIR/../dz/guest.bash"
case $(basename "$TAVI_BIN") in
ferrow | hollan)
    {
        echo 'set cpu model=vaxserver'
        deposit_guest
        guest_params 4 0
        echo 'run 1000'
        guest_passed
        echo 'set cpu model=microvax'
        console_round 3 back
    } >test.do
    "$TAVI_BIN" -q test.do </dev/null >out 2>&1 || fail "the guest failed (result word at 100004)"
    has "lk: unknown cmd 81"
    has "DZ console on line 3"
    has "read: back"
    ;;
galdin | istrel)
    {
        echo 'set cpu model=vaxserver'
        deposit_guest
        console_round 0 still
    } >test.do
    "$TAVI_BIN" -q test.do </dev/null >out 2>&1 || fail "the guest failed (result word at 100004)"
    has "DZ console on line 0"
    has "read: still"
    ;;
*) echo "not a KA41 deliverable: $TAVI_BIN"; exit 1 ;;
esac
