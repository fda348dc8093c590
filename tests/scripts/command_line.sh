# deliverables: corlen ferrow
# Program switches and the command-line text.
set -u
fail=0
out=$("$TAVI_BIN" -q+ </dev/null 2>&1); status=$?
[ $status -eq 1 ] || { echo "invalid switch: status $status, expected 1"; fail=1; }
[ "$out" = "Invalid switch -q+" ] || { echo "invalid switch printed: $out"; fail=1; }
out=$("$TAVI_BIN" -2 </dev/null 2>&1); status=$?
[ $status -eq 1 ] && [ "$out" = "Invalid switch -2" ] || { echo "-2: $status $out"; fail=1; }
long=$(head -c 3000 /dev/zero | tr '\0' x)
out=$("$TAVI_BIN" -q "$long" </dev/null 2>&1); status=$?
[ $status -eq 1 ] && [ "$out" = "Argument string too long" ] || { echo "long: $status $out"; fail=1; }
# An argument with a blank reaches the command file as one argument, and
# arguments after the file name may start with "-".
printf 'set prompt "%%1|%%2>"\n' >args.do
out=$(printf 'exit\n' | "$TAVI_BIN" -q args.do "a b" -x 2>&1 | tr -d '\r')
[ "$out" = "a b|-x> Goodbye" ] || { echo "arguments: $out"; fail=1; }
# Without -q the banner comes first.
out=$(printf 'exit\n' | "$TAVI_BIN" 2>&1 | tr -d '\r' | sed -n 2p)
case "$out" in *" simulator V4.0-0 "*) ;; *) echo "banner: $out"; fail=1 ;; esac
exit $fail
