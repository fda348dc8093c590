# deliverables: jessot kelvar lornet
# The KA4x deliverables as a user sees them: the model words (MICROVAX
# resets every device; jessot and kelvar answer VAXSTATION with a message,
# lornet refuses it plainly), the fixed SHOW CPU MODEL text, the system
# registers after a reset, the console's windows above memory, the device
# list, the CPU help's title and memory rows, BOOT without and with a ROM
# image, and the machine name in a SAVE file.
set -eu
fail() { echo "$1"; cat out; exit 1; }
case $(basename "$TAVI_BIN") in
jessot) name="VAXstation 4000-VLC (KA48)" rom=ka48a.bin graphic=yes ;;
kelvar) name="VAXstation 4000-60 (KA46)" rom=ka46a.bin graphic=yes ;;
lornet) name="MicroVAX 3100-80 (KA47)" rom=ka47a.bin graphic=no ;;
*) echo "not a KA4x deliverable: $TAVI_BIN"; exit 1 ;;
esac

cat > model.do <<'DO'
show cpu model
set cpu model=vaxstation
set cpu model=v
set cpu model=microvaxii
set cpu model=
set cpu model
; MICROVAX (a prefix will do) resets SYSD: the map base, the display and
; the parity control go back, the halt code stays
deposit sysd mapbase 1234
deposit sysd led 7
deposit sysd parctl 0
deposit sysd hltcod 99
set cpu model=m
show cpu model
examine sysd mapbase,led,parctl,hltcod,cfgtst
; above memory only the ROM and NVR windows
examine 20040000
deposit 20040000 55
examine -b 20040000
examine 200b03fc
examine 200b0400
examine 20080000
deposit 20080000 1
set cpu 104m
set cpu 8m
set cpu 128m
set cpu 16m
show devices
save s.sav
DO
"$TAVI_BIN" -q model.do </dev/null >out 2>&1 || fail "exit status $?"

{
    printf 'model=%s\n' "$name"
    if [ $graphic = yes ]; then
        printf '$TMP/model.do-2> set cpu model=vaxstation\nSimulator built without Graphic Device Support\n'
        printf '$TMP/model.do-3> set cpu model=v\nSimulator built without Graphic Device Support\n'
    else
        printf '$TMP/model.do-2> set cpu model=vaxstation\nInvalid argument\n'
        printf '$TMP/model.do-3> set cpu model=v\nInvalid argument\n'
    fi
    printf '$TMP/model.do-4> set cpu model=microvaxii\nInvalid argument\n'
    printf '$TMP/model.do-5> set cpu model=\nInvalid argument\n'
    printf '$TMP/model.do-6> set cpu model\nInvalid argument\n'
    printf 'model=%s\n' "$name"
    printf 'MAPBASE:\t00000000\nLED:\t0000\nPARCTL:\t000000F0\nHLTCOD:\t00000099\nCFGTST:\t0100\n'
    printf '20040000:\t00000000\n20040000:\t55\n200B03FC:\t00000000\n'
    printf '$TMP/model.do-21> examine 200b0400\nAddress space exceeded\n'
    printf '$TMP/model.do-22> examine 20080000\nAddress space exceeded\n'
    printf '$TMP/model.do-23> deposit 20080000 1\nAddress space exceeded\n'
    printf '$TMP/model.do-26> set cpu 128m\nNon-existent parameter\n'
    printf '%s simulator configuration\n\n' "$name"
    printf 'CPU\tidle disabled, model=%s\n' "$name"
    printf 'TLB\t2 units\nROM\nNVR\nNAR\tMAC=08:00:2B:00:00:01\nWTC\ttime=vms\nSYSD\nCLK\n'
    printf 'OR\t4 units\nDZ\tlines=4\nRZ\t7 units\n'
    [ $graphic = yes ] && printf 'LK\tdisabled\nVS\tdisabled\n'
    printf 'XS\n'
    printf 'sim> '
} >expected
sed -i "s#$PWD#\$TMP#g" out
sed -i 's/^NAR\tMAC=.*/NAR\tMAC=08:00:2B:00:00:01/' out
diff -u expected out || fail "the console output differs"

# The SAVE file names the machine on its second line.
[ "$(sed -n 2p s.sav)" = "$name" ] || fail "the SAVE file names $(sed -n 2p s.sav)"

# The CPU help: the fixed name in its title, memory rows 8M to 104M.
printf 'help cpu\n' >help.do
"$TAVI_BIN" -q help.do </dev/null >out 2>&1 || fail "HELP CPU failed"
grep -qx "The $name CPU help" out || fail "the CPU help's title differs"
rows=$(sed -n 's/^ *sim> SET CPU *\([0-9]*M\) .*/\1/p' out | tr '\n' ' ')
[ "$rows" = "8M 16M 24M 32M 40M 48M 56M 72M 80M 104M " ] || fail "the memory rows are $rows"

# BOOT without the ROM file: one line names the file, BOOT returns the open
# error and nothing runs.  With an image loaded by LOAD -R no file is read,
# and BOOT starts at the ROM with the console registers set.
cat > boot.do <<'DO'
deposit r0 1234
boot
echo status=%STATUS%
assert pc==20040000
assert r0==1234
load -r own.bin
deposit sysd conpc 77
boot -q
examine pc,psl
examine sysd conpc,conpsl
DO
# A ROM image that halts at once (NOP, HALT: its first longword is not 0).
printf '\001\0\0\0' >own.bin
head -c 262140 /dev/zero >>own.bin
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "exit status $?"
missing="Cannot open $rom: provide the 262144-byte boot ROM image as $rom in the current directory, or load it with LOAD -R"
printf 'Loading boot code from %s\n$TMP/boot.do-2> boot\n%s\nstatus=00000046\n' "$rom" "$missing" >expected
sed -i "s#$PWD#\$TMP#g" out
head -4 out | diff -u expected - || fail "BOOT without the ROM file differs"
grep -c "Loading boot code" out | grep -qx 1 || fail "BOOT read a ROM file after LOAD -R"
grep -qx 'CONPC:	00000000' out || fail "BOOT did not clear CONPC"
grep -qx 'CONPSL:	041F0300' out || fail "BOOT did not set CONPSL"
