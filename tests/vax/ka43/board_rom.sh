# dunmar boots a ROM of our own (board_rom.s) from ka43a.bin with 8 MB of
# memory: it sees the SID, the configuration register, the store at
# 0x10000000, the rows that read 0 or all ones, the memory alias below and
# above memory, the processor registers that read 0, are ignored or fault,
# CADR, the system registers with the interval timer, the data buffer and
# the network address ROM.
#   KA43_BOARD_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
cp "$KA43_BOARD_ROM" ka43a.bin
cat > boot.do <<'DO'
set cpu 8m
set rom nodelay
boot -q
examine -l 1000/54
show devices
DO
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "BOOT failed"
# The Ethernet, when the deliverable has it, shows in the configuration
# register (enabled at start).
cfg=B1
grep -q '^XS' out && cfg=F1
cat > expected <<EXP
Loading boot code from ka43a.bin
1000:	0B000005
1004:	000000$cfg
1008:	A5000000
100C:	00000000
1010:	FFFFFFFF
1014:	600D770D
1018:	12345678
101C:	00000000
1020:	00000001
1024:	00000000
1028:	00000001
102C:	00000001
1030:	00000001
1034:	0000000C
1038:	00000000
103C:	0000005A
1040:	CAFEBABE
1044:	00000008
1048:	FFFFFFFF
104C:	00000001
1050:	0000600D
EXP
head -n 22 out | diff -u expected - || fail "what the ROM saw differs"
