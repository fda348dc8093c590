# deliverables: all
# DUMP is refused before any file is opened: an existing file keeps its
# contents and no new file appears.
set -u
printf 'precious\n' >keep.bin
out=$(printf 'dump keep.bin\ndump new.bin\nexit\n' | "$TAVI_BIN" -q 2>&1 | tr -d '\r')
fail=0
if [ "$(cat keep.bin)" != precious ]; then echo "keep.bin changed"; fail=1; fi
if [ -e new.bin ]; then echo "new.bin created"; fail=1; fi
want="sim> Command Not Implemented
sim> Command Not Implemented
sim> Goodbye"
if [ "$out" != "$want" ]; then printf 'output:\n%s\n' "$out"; fail=1; fi
exit $fail
