# deliverables: corlen dunmar
# LOAD into the boot ROM, the NVR and memory.
set -eu
fail() { echo "$1"; cat out; exit 1; }
# 300000 bytes: the first 256 KB fill the ROM, the rest does not fit.
head -c 300000 /dev/zero | tr '\000' '\252' > big.bin
printf 'ROM!' > small.bin
cat > load.do <<'DO'
load -r big.bin
examine rom 0
examine rom 3fffc
load -r small.bin
examine rom 0
examine rom 4
load -o small.bin 1000
examine -l 1000
load -o small.bin xyz
load small.bin
examine -l 0
DO
"$TAVI_BIN" -q load.do </dev/null >out 2>&1
grep -qx 'Address space exceeded' out || fail "LOAD -R of 300000 bytes did not report the overflow"
grep -qx '0:	AAAAAAAA' out || fail "the ROM does not start with the file"
grep -qx '3FFFC:	AAAAAAAA' out || fail "the last ROM longword was not loaded"
grep -qx '0:	214D4F52' out || fail "a short file loads at the ROM's start"
grep -qx '4:	AAAAAAAA' out || fail "a short file leaves the rest of the ROM"
grep -qx '1000:	214D4F52' out || fail "LOAD -O loads at the origin"
grep -qx '0:	214D4F52' out || fail "LOAD without switches loads memory from 0"
grep -q 'Invalid argument' out || fail "a bad origin is refused"

# An NVR file written by ATTACH loads back byte for byte with LOAD -N.
cat > save.do <<'DO'
attach nvr saved.nvr
deposit nvr 40 155
deposit nvr 44 a5
deposit nvr 3fc 12345678
exit
DO
cat > reload.do <<'DO'
load -n saved.nvr
examine nvr 40
examine nvr 44
examine nvr 3fc
DO
"$TAVI_BIN" -q save.do </dev/null >out 2>&1
"$TAVI_BIN" -q reload.do </dev/null >out 2>&1
grep -qx '40:	00000155' out || fail "LOAD -N changed location 16"
grep -qx '44:	000000A5' out || fail "LOAD -N changed location 17"
grep -qx '3FC:	12345678' out || fail "LOAD -N changed location 255"
