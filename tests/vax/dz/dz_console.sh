# The console on its DZ line (3, or 0 on the Infoserver models): what the
# guest writes there is printed, what SEND types reaches the guest through
# the receive silo with the line's number, and the guest's echo comes back.
set -eu
. "$TEST_DIR/guest.bash"
line=$(console_line)
{
    deposit_guest
    console_round "$line" hello
} >test.do
"$TAVI_BIN" -q test.do </dev/null >out 2>&1 || fail "the guest failed (result word at 100004)"
has "DZ console on line $line"
has "> hello"
has "read: hello"
