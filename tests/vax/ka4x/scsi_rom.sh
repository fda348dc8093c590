# A KA4x deliverable boots a ROM of our own (scsi_rom.c) that drives the
# 53C94: RZ0 is an RZ23 on a plain image, RZ1 has no medium, RZ3 is
# disabled.  The guest's checks end in its result word; then the image must
# hold what it wrote at lba 17, and nothing else changed.
#   KA4X_SCSI_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
case $(basename "$TAVI_BIN") in
jessot) rom=ka48a.bin ;;
kelvar) rom=ka46a.bin ;;
lornet) rom=ka47a.bin ;;
*) echo "not a KA4x deliverable: $TAVI_BIN"; exit 1 ;;
esac
cp "$KA4X_SCSI_ROM" "$rom"
# Block k holds 0x5C000000 | k << 8 | i in its longword i.
python3 - <<'PY'
import struct
with open("rz23.dsk", "wb") as f:
    for k in range(40):
        f.write(b"".join(struct.pack("<I", 0x5C000000 | k << 8 | i) for i in range(128)))
PY
cat > boot.do <<'DO'
set rom nodelay
attach rz0 rz23.dsk
set rz3 disabled
set debug rz.log
set rz debug=CMD;SCMD;SBUS
boot -q
examine -l 100000/8
assert 100000==2
assert 100004==0
exit
DO
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "the SCSI ROM's checks failed (result word at 100004)"
for line in 'CMD: SCSI reset' 'CMD: select with atn' 'SBUS: Select target 0 with attention' \
            'SCMD: Inquiry' 'SCMD: Read(6) lba 3 blks 2' 'SCMD: Write(6) - DATO, lba 17 bytes 1' \
            'SCMD: Test Unit Ready' 'SCMD: Request Sense' 'CMD: initiator command complete' \
            'CMD: message accepted' 'SBUS: Select timeout for target 3'; do
    grep -qF "$line" rz.log || fail "no trace '$line' in rz.log"
done
python3 - <<'PY' || fail "the image does not hold what the guest wrote"
import struct, sys
with open("rz23.dsk", "rb") as f:
    data = f.read()
for k in range(40):
    words = struct.unpack("<128I", data[512 * k:512 * (k + 1)])
    want = [(0xD15C0000 if k == 17 else 0x5C000000 | k << 8) | i for i in range(128)]
    if list(words) != want:
        sys.exit("block %d: %08x ..." % (k, words[0]))
if len(data) != 40 * 512:
    sys.exit("the image is %d bytes" % len(data))
PY
