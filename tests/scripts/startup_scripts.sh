# The start-up scripts and the order in which they run.
set -u
fail=0
bin=$(basename "$TAVI_BIN")
prog_ini="${TAVI_BIN}.ini"
run() { "$TAVI_BIN" -q "$@" </dev/null 2>&1 | tr -d '\r'; }
expect() {   # <name> <expected> <actual>
    if [ "$2" != "$3" ]; then
        printf '%s: expected\n%s\ngot\n%s\n' "$1" "$2" "$3"; fail=1
    fi
}
# A start-up script marks its run by setting the prompt, which the next
# command file shows; EXIT ends the run.
mkdir -p home cwd other
cd cwd
printf 'set prompt "home>"\n' >../home/tavi.ini
printf 'set prompt "cwd>"\n' >tavi.ini
printf 'exit\n' >cmd.do
# With HOME set, the home file runs and the current directory's does not.
out=$(printf 'exit\n' | HOME=$PWD/../home "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "HOME with tavi.ini" "home> Goodbye" "$out"
# With HOME pointing at a directory without tavi.ini, the current one runs.
out=$(printf 'exit\n' | HOME=$PWD/../other "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "HOME without tavi.ini" "cwd> Goodbye" "$out"
# Without any home variable neither file is tried.
out=$(printf 'exit\n' | env -u HOME -u HOMEPATH -u HOMEDRIVE "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "no home variable" "sim> Goodbye" "$out"
# HOMEDRIVE and HOMEPATH stand in for HOME.
out=$(printf 'exit\n' | env -u HOME HOMEDRIVE= HOMEPATH=$PWD/../home "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "HOMEPATH" "home> Goodbye" "$out"
# The command file given on the command line runs after the home script.
printf 'set prompt "file>"\n' >cmd2.do
out=$(printf 'exit\n' | HOME=$PWD/../home "$TAVI_BIN" -q cmd2.do 2>&1 | tr -d '\r')
expect "command file" "file> Goodbye" "$out"
# Without a command file, <program>.ini runs; a missing one is silent.
out=$(printf 'exit\n' | HOME=$PWD/../other "$TAVI_BIN" -q 2>&1 | tr -d '\r')
expect "missing program ini is silent" "cwd> Goodbye" "$out"
rm -f tavi.ini
cp "$TAVI_BIN" ./"$bin"
printf 'set prompt "prog>"\n' >"$bin.ini"
out=$(printf 'exit\n' | HOME=$PWD/../other ./"$bin" -q 2>&1 | tr -d '\r')
expect "program ini" "prog> Goodbye" "$out"
# A missing command file is reported.
out=$(printf 'exit\n' | HOME=$PWD/../other ./"$bin" -q nosuch.do 2>&1 | tr -d '\r')
expect "missing command file" "Can't open file nosuch.do
sim> Goodbye" "$out"
exit $fail
