# BOOT of a ROM of our own (mark_rom.s) in each KA41 deliverable: BOOT marks
# the model in the image's second longword (ferrow: 0x08 in bits 31:24 and
# 1 or 2 in bits 7:0; hollan: 1 or 2 in byte 4; the Infoserver models leave
# it), and the ROM sees the mark through its window, the SID and the
# configuration register of the model, and an empty option slot 0.
#   KA41_MARK_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
case $(basename "$TAVI_BIN") in
ferrow) rom=ka41a.bin mark0=08345601 mark1=08345602 cfg0=00000FF3 cfg1=00000FD3 ;;
hollan) rom=ka41d.bin mark0=12345601 mark1=12345602 cfg0=00000FF3 cfg1=00000FD3 ;;
galdin) rom=ka411.bin mark0=12345678 mark1=12345678 cfg0=00000FD3 cfg1=00000FD3 ;;
istrel) rom=ka412.bin mark0=12345678 mark1=12345678 cfg0=00000FD3 cfg1=00000FD3 ;;
*) echo "not a KA41 deliverable: $TAVI_BIN"; exit 1 ;;
esac
# What the ROM stored, and the image's longword as EXAMINE ROM shows it.
seen() {
    printf '1000:\t%s\n1004:\t0A000005\n1008:\t%s\n100C:\tFFFFFFFF\n1010:\t0000600D\n4:\t%s\n' \
        "$1" "$2" "$1"
}
boot_and_look='boot -q
examine -l 1000/14
examine rom 4'

# From the ROM file in the current directory: the server model, then the
# VAXserver (the word changes nothing on the Infoserver models), then the
# server again: every BOOT marks the image afresh.
cp "$KA41_MARK_ROM" "$rom"
{
    echo 'set rom nodelay'
    echo "$boot_and_look"
    echo 'set cpu model=vaxserver'
    echo "$boot_and_look"
    echo 'set cpu model=microvax'
    echo "$boot_and_look"
} >boot.do
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "BOOT failed"
{
    echo "Loading boot code from $rom"
    seen "$mark0" "$cfg0"
    seen "$mark1" "$cfg1"
    seen "$mark0" "$cfg0"
    printf 'sim> '
} >expected
diff -u expected out || fail "what the ROM saw differs"

# An image loaded with LOAD -R is marked too; no ROM file is read.
rm "$rom"
cp "$KA41_MARK_ROM" own.bin
printf 'set rom nodelay\nload -r own.bin\nset cpu model=vaxserver\n%s\n' "$boot_and_look" >load.do
"$TAVI_BIN" -q load.do </dev/null >out 2>&1 || fail "BOOT after LOAD -R failed"
{ seen "$mark1" "$cfg1"; printf 'sim> '; } >expected
diff -u expected out || fail "the loaded image was not marked"
