# deliverables: ferrow
# SET CPU -T HISTORY=n:file streams every executed instruction to the file,
# with the time column, as the ring comes round and at the stop; SET CPU
# HISTORY empties the ring and the file; an unusable file leaves history off.
set -u
fail() { echo "FAIL: $*"; exit 1; }

cat > history.do <<'DO'
set cpu -t history=100:Trace.txt
deposit 1000 MOVL #7C,R1
deposit 1007 DECL R1
deposit 1009 BNEQ 1007
deposit 100B HALT
run 1000
exit
DO
"$TAVI_BIN" -q history.do > out.txt 2>&1 || fail "run: $(cat out.txt)"
[ -f Trace.txt ] || fail "no Trace.txt (the name keeps its case)"
[ "$(head -n 1 Trace.txt)" = " TIME       PC       PSL       IR" ] || fail "header: $(head -n 1 Trace.txt)"
entry='^ +[0-9]+  [0-9A-F]{8} [0-9A-F]{8}\| '
count=$(grep -cE "$entry" Trace.txt)
[ "$count" -eq 250 ] || fail "$count entries, expected 250 (1 + 2 x 124 + HALT)"
grep -E "$entry" Trace.txt | head -n 1 | grep -q '00001000 041F0000| MOVL #7C,R1$' ||
    fail "first entry: $(grep -E "$entry" Trace.txt | head -n 1)"
grep -E "$entry" Trace.txt | tail -n 1 | grep -q '0000100B 041F0004| HALT$' ||
    fail "last entry: $(grep -E "$entry" Trace.txt | tail -n 1)"
# Every executed instruction once, in order: the times rise by one.
grep -E "$entry" Trace.txt | awk 'NR > 1 && $1 != last + 1 { bad = 1 } { last = $1 } END { exit bad }' ||
    fail "times are not consecutive"

cat > reset.do <<'DO'
set cpu history=64:again.txt
deposit 1000 HALT
run 1000
set cpu history
exit
DO
"$TAVI_BIN" -q reset.do > out.txt 2>&1 || fail "reset run: $(cat out.txt)"
[ "$(cat again.txt)" = "PC       PSL       IR" ] || fail "after SET CPU HISTORY: $(cat again.txt)"

cat > bad.do <<'DO'
set cpu history=64:no/such/dir/trace.txt
show cpu history
exit
DO
"$TAVI_BIN" -q bad.do > out.txt 2>&1
grep -q "^Unable to open file 'no/such/dir/trace.txt': No such file or directory$" out.txt ||
    fail "open failure: $(cat out.txt)"
grep -q '^Command not allowed$' out.txt || fail "history stayed on: $(cat out.txt)"
echo "history file checks passed"
