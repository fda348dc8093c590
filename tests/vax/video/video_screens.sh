# corlen runs the frame buffer test programs: vc_pattern with the
# monochrome video (input captured, so the cursor is drawn into the
# picture), ve_pattern with the SPX video; bressel runs vc_pattern on its
# half-size frame buffer (ORG in units of 4 lines, the display wrapping at
# line 1024).  Each pauses at its pictures,
# SCREENSHOT saves them and check_screens.py compares every pixel; the
# programs' own checks end in the result word.
#   VC_PATTERN, VE_PATTERN: the program images
set -eu
fail() { echo "$1"; cat out; exit 1; }
# pictures <program> <model> <ROM image longword of the request's vector>
#          <vector> <picture names...>: a command file that runs the
# program and saves a screenshot at each of its pauses.
pictures() {
    program=$1 model=$2 rom=$3 vector=$4
    shift 4
    printf 'set cpu model=%s\n' "$model"
    echo "; the vector of the device's request comes from the boot ROM image"
    printf 'deposit rom %s %s\nload -o %s.bin 1000\nrun 1000\n' "$rom" "$vector" "$program"
    for picture in "$@"; do
        printf 'screenshot %s.bmp\ncontinue\n' "$picture"
    done
    printf 'examine -l 100000/8\nassert 100000==2\nassert 100004==0\nexit\n'
}
board=
[ "$(basename "$TAVI_BIN")" = bressel ] && board=ka410
check() {
    for picture in "$@"; do
        python3 "$TEST_DIR/check_screens.py" "$picture" "$picture.bmp" $board ||
            fail "picture $picture"
    done
}
cp "$VC_PATTERN" vc_pattern.bin
cp "$VE_PATTERN" ve_pattern.bin
{ echo 'set vc capture'; pictures vc_pattern vaxstation 2c 100 vc1 vc2 vc3 vc4 vc5; } >vc.do
"$TAVI_BIN" -q vc.do </dev/null >out 2>&1 || fail "vc_pattern failed (result word at 100004)"
check vc1 vc2 vc3 vc4 vc5
# The traces and the frame buffer with input not captured are the
# monochrome model's own, the same on every board: corlen checks them.
[ -z "$board" ] || exit 0

# Input not captured: the host's cursor shows the sprite, unless the CURSOR
# debug flag asks for it in the picture.  The same pictures, and the
# register and cursor traces.
{ echo 'set vc debug=REG;CURSOR'; echo 'set debug debug.log'; pictures vc_pattern vaxstation 2c 100 vc1 vc2 vc3 vc4 vc5; } >vc.do
rm -f vc?.bmp
"$TAVI_BIN" -q vc.do </dev/null >out 2>&1 || fail "vc_pattern with CURSOR debugging failed"
check vc1 vc2 vc3 vc4 vc5
for line in 'VC REG: reg 15 write, value = 8001' 'VC REG: reg 1 write, value = 4CF' \
            'VC REG: reg 8 write, value = 0' 'VC CURSOR: vc_set_vid_cursor(Visible)' \
            'VC CURSOR: vc_set_vid_cursor(Invisible)'; do
    grep -q "$line" debug.log || { cat debug.log; fail "no trace '$line'"; }
done

pictures ve_pattern vaxstationspx 28 104 ve1 ve2 >ve.do
"$TAVI_BIN" -q ve.do </dev/null >out 2>&1 || fail "ve_pattern failed (result word at 100004)"
check ve1 ve2
