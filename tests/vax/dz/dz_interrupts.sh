# The DZ's receive and transmit requests reach the guest at the vectors the
# boot ROM image gives for their request bits (the longwords at 0x20 + 4 *
# bit), with nothing through any other vector: the guest sends a line and
# receives what SEND types, both by interrupts only.
set -eu
. "$TEST_DIR/guest.bash"
line=$(console_line)
{
    deposit_guest
    # The request bits and their vectors in the ROM image: receive and
    # transmit are bits 7 and 6, on the KA4x boards 5 and 4.
    case $(basename "$TAVI_BIN") in
    jessot | kelvar | lornet)
        guest_params 2 "$line" 5 4
        echo 'deposit rom 34 2f0'
        echo 'deposit rom 30 2f4'
        ;;
    *)
        guest_params 2 "$line" 7 6
        echo 'deposit rom 3c 2f0'
        echo 'deposit rom 38 2f4'
        ;;
    esac
    echo 'send "typed\r"'
    echo 'run 1000'
    guest_passed
} >test.do
"$TAVI_BIN" -q test.do </dev/null >out 2>&1 || fail "the guest failed (result word at 100004)"
has "interrupts on the console line"
has "received by interrupts: typed"
