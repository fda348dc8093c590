# bressel boots a ROM of our own (board_rom.s) from ka410.bin and stores
# what it sees of the board: the model marks BOOT leaves in the image (byte
# 4 and byte 0x14B6), the SID, the configuration register, processor
# register 25 and the reserved operands of 27 and 37, the four system
# registers and nothing behind them, the 16 KB data buffer's window and its
# end, the network address ROM, the clock interrupt and a DZ request through
# the vector the ROM gives.  Every BOOT marks the image afresh, also one
# loaded with LOAD -R.
#   KA410_BOARD_ROM: the ROM image
set -eu
fail() { echo "$1"; cat out; exit 1; }
# What the ROM stored for a model mark, letter and configuration register.
seen() {
    printf '1000:\t%08X\n1004:\t%08X\n1008:\t08000000\n100C:\t%08X\n' "$1" "$2" "$3"
    printf '1010:\t00000000\n1014:\t00000004\n1018:\t12345678\n101C:\t00000003\n'
    printf '1020:\t00000000\n1024:\t00011200\n1028:\tFFFFFFFF\n102C:\tFFFFFFFF\n'
    printf '1030:\tBBCCAA44\n1034:\tCAFEF00D\n1038:\tFFFFFFFF\n103C:\t00000008\n'
    printf '1040:\t00000003\n1044:\t000001F8\n1048:\t00000000\n104C:\t00000000\n'
    printf '1050:\t0000600D\n'
}
boot_and_look='boot -q
examine -l 1000/54
examine rom 4
examine rom 14b4'

# The server model with 4 MB (configuration 0xB2: memory 2, no video, the
# server bit), the monochrome workstation (0x12), the GPX workstation
# (0x1A), and the server again.
cp "$KA410_BOARD_ROM" ka410.bin
{
    echo 'set rom nodelay'
    echo 'set cpu 4m'
    echo "$boot_and_look"
    echo 'set cpu model=vaxstation'
    echo "$boot_and_look"
    echo 'set cpu model=vaxstationgpx'
    echo "$boot_and_look"
    echo 'set cpu model=microvax'
    echo "$boot_and_look"
} >boot.do
SDL_VIDEODRIVER=dummy "$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || fail "BOOT failed"
{
    echo "Loading boot code from ka410.bin"
    seen 1 0x41 0xB2; printf '4:\t12345601\n14B4:\t00410000\n'
    echo "Monochrome Video Display Created.  Uncaptured Input Mode"
    seen 2 0x42 0x12; printf '4:\t12345602\n14B4:\t00420000\n'
    echo "GPX Display Created.  Uncaptured Input Mode"
    seen 2 0x42 0x1A; printf '4:\t12345602\n14B4:\t00420000\n'
    seen 1 0x41 0xB2; printf '4:\t12345601\n14B4:\t00410000\n'
    printf 'sim> '
} >expected
diff -u expected out || fail "what the ROM saw differs"

# An image loaded with LOAD -R is marked too; no ROM file is read.  16 MB
# show as 0 in the configuration register's memory bits, as 2 MB do.
rm ka410.bin
cp "$KA410_BOARD_ROM" own.bin
printf 'set rom nodelay\nset cpu 16m\nload -r own.bin\nset cpu model=vaxstation\n%s\n' \
    "$boot_and_look" >load.do
SDL_VIDEODRIVER=dummy "$TAVI_BIN" -q load.do </dev/null >out 2>&1 || fail "BOOT after LOAD -R failed"
{
    echo "Monochrome Video Display Created.  Uncaptured Input Mode"
    seen 2 0x42 0x10; printf '4:\t12345602\n14B4:\t00420000\n'
    printf 'sim> '
} >expected
diff -u expected out || fail "the loaded image was not marked"
