# corlen boots a ROM of our own (board_rom.c) from ka42a.bin (galdin and
# istrel from their ROM files): it takes the clock interrupt through its own
# SCB vector and checks the SID, the unmapped addresses, the network address
# ROM, the watch chip and the NVR.
# Its result word is 0 when every check passed.  The NVR location it writes
# survives EXIT and a new start in an attached NVR file.
#   KA42_BOARD_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
case $(basename "$TAVI_BIN") in
galdin) rom=ka411.bin ;;
istrel) rom=ka412.bin ;;
*) rom=ka42a.bin ;;
esac
cp "$KA42_BOARD_ROM" "$rom"
cat > boot.do <<'DO'
attach nvr nvr.bin
; the ROM's self-timed loops run without the calibrated delay here
set rom nodelay
boot -q
examine -l 100000/8
assert 100000==2
assert 100004==0
examine nvr 50
exit
DO
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "the boot ROM's checks failed (result word at 100004)"
grep -qx "Loading boot code from $rom" out || fail "BOOT did not load $rom"
grep -qx '50:	00000042' out || fail "the guest's NVR write is missing"
bytes=$(od -An -tx1 -j 80 -N 4 nvr.bin | tr -d ' ')
[ "$bytes" = 42000000 ] || fail "location 20 in nvr.bin: $bytes"

# A new start with the same NVR file sees what the guest wrote; with the
# calibrated ROM delay the ROM still passes.
cat > again.do <<'DO'
attach nvr nvr.bin
examine nvr 50
boot -q
assert 100000==2
assert 100004==0
DO
"$TAVI_BIN" -q again.do </dev/null >out 2>&1 || fail "the second boot failed"
grep -qx '50:	00000042' out || fail "the NVR file did not keep the guest's byte"
