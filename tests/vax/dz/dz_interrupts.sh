# The DZ's receive and transmit requests reach the guest at the vectors the
# boot ROM image gives for their request bits (the longwords at 0x20 + 4 *
# bit), with nothing through any other vector: the guest sends a line and
# receives what SEND types, both by interrupts only.
set -eu
. "$TEST_DIR/guest.bash"
line=$(console_line)
{
    deposit_guest
    guest_params 2 "$line" 7 6
    # The vectors of bits 7 (receive) and 6 (transmit) in the ROM image.
    echo 'deposit rom 3c 2f0'
    echo 'deposit rom 38 2f4'
    echo 'send "typed\r"'
    echo 'run 1000'
    guest_passed
} >test.do
"$TAVI_BIN" -q test.do </dev/null >out 2>&1 || fail "the guest failed (result word at 100004)"
has "interrupts on the console line"
has "received by interrupts: typed"
