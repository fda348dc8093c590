# deliverables: ferrow galdin hollan istrel
# BOOT without the boot ROM file: one line names the file to provide, BOOT
# returns the open error and nothing runs.
set -eu
case $(basename "$TAVI_BIN") in
ferrow) rom=ka41a.bin ;;
galdin) rom=ka411.bin ;;
hollan) rom=ka41d.bin ;;
istrel) rom=ka412.bin ;;
*) echo "not a KA41 deliverable: $TAVI_BIN"; exit 1 ;;
esac
cat > boot.do <<'DO'
deposit r0 1234
boot
echo status=%STATUS% %TSTATUS%
assert pc==20040000
assert r0==1234
boot cpu
DO
"$TAVI_BIN" -q boot.do </dev/null >out 2>&1 || { echo "exit status $?"; cat out; exit 1; }
missing="Cannot open $rom: provide the 262144-byte boot ROM image as $rom in the current directory, or load it with LOAD -R"
printf 'Loading boot code from %s\n$TMP/boot.do-2> boot\n%s\nstatus=00000046 File open error\nLoading boot code from %s\n$TMP/boot.do-6> boot cpu\n%s\nsim> ' \
    "$rom" "$missing" "$rom" "$missing" >expected
sed -i "s#$PWD#\$TMP#g" out
diff -u expected out || { echo "the console output differs"; exit 1; }
