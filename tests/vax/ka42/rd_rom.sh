# corlen boots a ROM of our own (rd_rom.c) that drives the RD controller:
# RD0 is an RD31 on a plain image, RD2 the RX33 on another, RD1 absent.  The
# guest's checks end in its result word; then the images must hold what it
# wrote, at the sectors cylinder, head and sector name, and nothing else.
#   KA42_RD_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
cp "$KA42_RD_ROM" ka42a.bin
# Sector k holds 0x5A000000 | k in every longword.
python3 - <<'PY'
import struct
for name, sectors in (("rd31.dsk", 100), ("rx33.dsk", 70)):
    with open(name, "wb") as f:
        for k in range(sectors):
            f.write(struct.pack("<I", 0x5A000000 | k) * 128)
PY
cat > boot.do <<'DO'
set rom nodelay
set rd0 rd31
attach rd0 rd31.dsk
attach rd2 rx33.dsk
show rd
set debug rd.log
set rd debug=REG;CMD;RD;WR;DATA
boot -q
examine -l 100000/8
assert 100000==2
assert 100004==0
exit
DO
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "the RD ROM's checks failed (result word at 100004)"
grep -q 'RD0.*attached to rd31.dsk' out || fail "SHOW RD lacks RD0's image"
grep -q 'RD31, TAVI format' out || fail "SHOW RD lacks RD0's type"
# The traces of the commands, the addresses, the data and the registers.
for line in 'CMD: DRVSEL, drive = 1 (not present)' 'CMD: DRVSEL, drive = 0' 'CMD: RESET' \
            'CMD: STEP' 'CMD: SETREG, reg = 9' 'RD: cyl=0001, hd=1, sect=02, lba=00000013' \
            'WR: cyl=0002, hd=0, sect=05, lba=00000049' \
            'WR: cyl=0000, hd=0, sect=00, lba=00000000 (ignored)' \
            'RD: cyl=0000, hd=0, sect=01, lba=00000000' 'WR: cyl=0001, hd=1, sect=15, lba=0000003B' \
            'REG: int status read, value = A0' 'REG: reg 9 read, value = A2' \
            'REG: reg 10 write, value = 3C' 'DATA: RD0 sim_disk_rdsect lbn: 00000013 len: 00000600'; do
    grep -qF "$line" rd.log || fail "no trace '$line' in rd.log"
done
python3 - <<'PY' || fail "the images do not hold what the guest wrote"
import struct, sys
def sector(name, k):
    with open(name, "rb") as f:
        f.seek(512 * k)
        return struct.unpack("<128I", f.read(512))
def want(name, k, words):
    got = sector(name, k)
    if list(got) != list(words):
        sys.exit("%s sector %d: %08x ..." % (name, k, got[0]))
plain = lambda k: [0x5A000000 | k] * 128
for k in range(100):
    if k in (73, 74):
        want("rd31.dsk", k, [0xC0DE0000 | (128 * (k - 73) + i) for i in range(128)])
    else:
        want("rd31.dsk", k, plain(k))   # cylinder 0's write changed nothing
for k in range(70):
    want("rx33.dsk", k, [0xF1000000 | i for i in range(128)] if k == 59 else plain(k))
PY
