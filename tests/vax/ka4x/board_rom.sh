# The KA4x deliverables boot a ROM of our own (board_rom.c) from their ROM
# files: its checks of the DMA map window, the system registers, the I/O
# reset, the storage windows and the processor registers pass (result word
# 0), and it sees the deliverable's SID and the configuration register's
# memory bits for two memory sizes.
#   KA4X_BOARD_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
case $(basename "$TAVI_BIN") in
jessot) rom=ka48a.bin sid=1400000E cfg16=0000010F cfg104=00007FFF ;;
kelvar) rom=ka46a.bin sid=1200000E cfg16=00000103 cfg104=00007F3F ;;
lornet) rom=ka47a.bin sid=1200000E cfg16=00000103 cfg104=00007F3F ;;
*) echo "not a KA4x deliverable: $TAVI_BIN"; exit 1 ;;
esac
cp "$KA4X_BOARD_ROM" "$rom"
for size in 16 104; do
    cat > boot.do <<DO
set cpu ${size}m
set rom nodelay
boot -q
examine -l 100000/8
examine -l e0000/8
DO
    "$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "exit status $? with ${size} MB"
    grep -qx "100000:	00000002" out || fail "the ROM did not return with ${size} MB"
    grep -qx "100004:	00000000" out || fail "the ROM's checks failed with ${size} MB (result word at 100004)"
    grep -qx "Loading boot code from $rom" out || fail "BOOT did not load $rom"
    grep -qx "E0000:	$sid" out || fail "the SID the ROM saw differs"
    [ $size = 16 ] && cfg=$cfg16 || cfg=$cfg104
    grep -qx "E0004:	$cfg" out || fail "the configuration register with ${size} MB differs"
done
