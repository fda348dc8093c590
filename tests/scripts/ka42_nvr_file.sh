# An NVR attached to a file keeps its contents across EXIT and a new start,
# in the file's own layout: 256 little-endian longwords, one per location.
set -eu
cat > first.do <<'DO'
attach nvr nvr.bin
deposit nvr 40 55
deposit nvr 3fc a5
exit
DO
cat > second.do <<'DO'
attach nvr nvr.bin
examine nvr 40
examine nvr 3fc
exit
DO
"$TAVI_BIN" -q first.do </dev/null >first.out 2>&1
size=$(stat -c %s nvr.bin)
[ "$size" = 1024 ] || { echo "nvr.bin has $size bytes"; cat first.out; exit 1; }
bytes=$(od -An -tx1 -j 64 -N 4 nvr.bin | tr -d ' ')
[ "$bytes" = 55000000 ] || { echo "location 16 in the file: $bytes"; exit 1; }
"$TAVI_BIN" -q second.do </dev/null >second.out 2>&1
grep -qx '40:	00000055' second.out && grep -qx '3FC:	000000A5' second.out || {
    echo "the second run did not read back what the first stored:"
    cat second.out
    exit 1
}
