# corlen runs the frame buffer test programs: vc_pattern with the
# monochrome video (input captured, so the cursor is drawn into the
# picture), ve_pattern with the SPX video.  Each pauses at its pictures,
# SCREENSHOT saves them and check_screens.py compares every pixel; the
# programs' own checks end in the result word.
#   VC_PATTERN, VE_PATTERN: the program images
set -eu
fail() { echo "$1"; cat out; exit 1; }
cp "$VC_PATTERN" vc_pattern.bin
cp "$VE_PATTERN" ve_pattern.bin
cat > vc.do <<'DO'
set vc capture
set cpu model=vaxstation
; the vector of request bit 3 comes from the boot ROM image
deposit rom 2c 100
load -o vc_pattern.bin 1000
run 1000
screenshot vc1.bmp
continue
screenshot vc2.bmp
continue
screenshot vc3.bmp
continue
screenshot vc4.bmp
continue
screenshot vc5.bmp
continue
examine -l 100000/8
assert 100000==2
assert 100004==0
exit
DO
"$TAVI_BIN" -q vc.do </dev/null >out 2>&1 || fail "vc_pattern failed (result word at 100004)"
for n in 1 2 3 4 5; do
    python3 "$TEST_DIR/check_screens.py" vc$n vc$n.bmp || fail "picture vc$n"
done

# Input not captured: the host's cursor shows the sprite, unless the CURSOR
# debug flag asks for it in the picture.  The same pictures, and the
# register and cursor traces.
sed -i 's/^set vc capture$/set vc debug=REG;CURSOR\nset debug debug.log/' vc.do
rm -f vc?.bmp
"$TAVI_BIN" -q vc.do </dev/null >out 2>&1 || fail "vc_pattern with CURSOR debugging failed"
for n in 1 2 3 4 5; do
    python3 "$TEST_DIR/check_screens.py" vc$n vc$n.bmp || fail "picture vc$n with CURSOR debugging"
done
for line in 'VC REG: reg 15 write, value = 8001' 'VC REG: reg 1 write, value = 4CF' \
            'VC REG: reg 8 write, value = 0' 'VC CURSOR: vc_set_vid_cursor(Visible)' \
            'VC CURSOR: vc_set_vid_cursor(Invisible)'; do
    grep -q "$line" debug.log || { cat debug.log; fail "no trace '$line'"; }
done

cat > ve.do <<'DO'
set cpu model=vaxstationspx
; the vector of request bit 2 comes from the boot ROM image
deposit rom 28 104
load -o ve_pattern.bin 1000
run 1000
screenshot ve1.bmp
continue
screenshot ve2.bmp
continue
examine -l 100000/8
assert 100000==2
assert 100004==0
exit
DO
"$TAVI_BIN" -q ve.do </dev/null >out 2>&1 || fail "ve_pattern failed (result word at 100004)"
for n in 1 2; do
    python3 "$TEST_DIR/check_screens.py" ve$n ve$n.bmp || fail "picture ve$n"
done
