# Command files that need files of their own: the ".sim" retry, nesting
# limits, -V position lines, SET VERIFY scope and the start-up script.
set -u
fail=0
run() { "$TAVI_BIN" -q "$@" </dev/null 2>&1 | tr -d '\r'; }
expect() {   # <name> <expected> <actual>
    if [ "$2" != "$3" ]; then
        printf '%s: expected\n%s\ngot\n%s\n' "$1" "$2" "$3"; fail=1
    fi
}
here=$(pwd -P)

# DO retries with ".sim"; %0 keeps the name as given.
printf 'echo ran %%0 %%1\n' >plain.sim
printf 'do plain x\nexit\n' >retry.do
expect ".sim retry" "ran plain x
Goodbye" "$(run retry.do)"

# DO nests 20 levels deep; the 20th level's DO fails with SCPE_NEST.
printf 'set environment -a DEPTH=DEPTH+1\ndo deep.do\n' >deep.do
out=$(printf 'do deep.do\necho depth %%DEPTH%%\nexit\n' | "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "DO depth" "sim> $here/deep.do-2> do deep.do
Nested DO command limit exceeded
sim> depth 20
sim> Goodbye" "$out"

# A recursive CALL stops at the same limit (level 1 is the file itself).
printf 'call rec\necho calls %%CDEPTH%%\nexit\n:rec\nset environment -a CDEPTH=CDEPTH+1\ncall rec\nreturn\n' >rec.do
out=$(run rec.do)
expect "CALL depth" "$here/rec.do::REC-6> call rec
Nested DO command limit exceeded
calls 19
Goodbye" "$out"

# -V shows each line with the path, the line number and the label.
printf '; a comment\necho one\ncall sect a\nreturn\n:sect\necho two %%1\n' >verbose.do
out=$(printf 'do -v verbose.do\nexit\n' | "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "-V position lines" "sim> $here/verbose.do-1> ; a comment
$here/verbose.do-2> echo one
one
$here/verbose.do-3> call sect a
$here/verbose.do::SECT-5> :sect
$here/verbose.do::SECT-6> echo two a
two a
$here/verbose.do-4> return
sim> Goodbye" "$out"

# SET VERIFY inside a nested DO ends with it; inside a start-up script it
# stays in force at the prompt.
printf 'set verify\necho inner\n' >setv.do
out=$(printf 'do setv.do\necho [%%SIM_VERIFY%%]\nexit\n' | "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "SET VERIFY in a DO" "sim> $here/setv.do-2> echo inner
inner
sim> []
sim> Goodbye" "$out"
mkdir -p home
printf 'set verify\n' >home/tavi.ini
out=$(printf 'echo [%%SIM_VERIFY%%]\nexit\n' | HOME=$here/home "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "SET VERIFY in tavi.ini" "sim> [-V]
sim> Goodbye" "$out"
rm home/tavi.ini

# A file that cannot be opened: the command-line file is reported, a DO
# returns the status.
out=$(printf 'do nosuch.do\nexit\n' | "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "missing DO file" "sim> File open error
sim> Goodbye" "$out"
exit $fail
