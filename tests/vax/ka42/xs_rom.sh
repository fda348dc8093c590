# corlen boots a ROM of our own (xs_rom.c) that drives the LANCE through its
# initialisation block and rings: internal loopback, then an ARP request to
# the NAT network's gateway and its reply.  The guest's checks end in its
# result word; the debug log shows both frames leaving and the reply.
#   KA42_XS_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
cp "$KA42_XS_ROM" ka42a.bin
cat > boot.do <<'DO'
set rom nodelay
attach xs nat:
set debug xs.log
set xs debug=TRACE;PACKET
boot -q
examine -l 100000/8
assert 100000==2
assert 100004==0
exit
DO
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "the LANCE ROM's checks failed (result word at 100004)"
for line in 'xs_init() at' 'loopback packet' 'xs-write' 'xs-recvd' \
            'Using receive descriptor=0x80100'; do
    grep -qF "$line" xs.log || fail "no trace '$line' in xs.log"
done
