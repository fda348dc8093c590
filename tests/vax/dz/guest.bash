# Shared by the DZ guest tests: the guest image as DEPOSIT commands (every
# board has EXAMINE and DEPOSIT, not every one LOAD yet), its parameter
# block, and the checks of a finished run.
#   DZ_GUEST: the guest image, linked at 0x1000

# deposit_guest: the image at 0x1000, longword by longword.
deposit_guest() {
    od -An -tx4 -v "$DZ_GUEST" | tr -s ' ' '\n' | grep -v '^$' |
        awk '{ printf "deposit -l %x %s\n", 4096 + 4 * (NR - 1), $1 }'
}

# guest_params <mode> <console line> <rx bit> <tx bit>: the parameter block.
guest_params() {
    printf 'deposit -l e0000 %x\ndeposit -l e0004 %x\ndeposit -l e0008 %x\ndeposit -l e000c %x\n' \
        "$1" "$2" "${3:-0}" "${4:-0}"
}

# The guest ended through main's return with result 0.
guest_passed() {
    printf 'assert 100000==2\nassert 100004==0\n'
}

# console_round <line> <text>: a run of the polled console guest on <line>,
# with <text> and a CR typed by SEND.
console_round() {
    guest_params 1 "$1"
    printf 'send "%s\\r"\nrun 1000\n' "$2"
    guest_passed
}

fail() { echo "$1"; tr -d '\r' < out; exit 1; }

# has <text>: a whole line of the console output (carriage returns dropped).
has() { tr -d '\r' < out | grep -qxF -- "$1" || fail "missing line: $1"; }

# The console line of the deliverable on the server model.
console_line() {
    case $(basename "$TAVI_BIN") in
    galdin | istrel) echo 0 ;;
    *) echo 3 ;;
    esac
}
