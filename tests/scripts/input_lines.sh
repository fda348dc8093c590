# deliverables: all
# Comments, blank lines and lines longer than the line buffer.
set -u
fail=0
printf '; a comment\n\n   \n# another\nset prompt "ok>"\n' >c.do
out=$(printf 'exit\n' | "$TAVI_BIN" -q c.do 2>&1 | tr -d '\r')
[ "$out" = "ok> Goodbye" ] || { echo "comments: $out"; fail=1; }
# An overlong line is rejected whole with one message; its tail never runs.
long=$(head -c 2600 /dev/zero | tr '\0' x)
printf '%s exit 7\nexit 4\n' "$long" | "$TAVI_BIN" -q >out 2>&1; status=$?; out=$(tr -d '\r' <out)
[ $status -eq 4 ] || { echo "overlong line: status $status, expected 4"; fail=1; }
[ "$(grep -c 'longer than' <<<"$out")" = 1 ] || { echo "overlong line output: $out"; fail=1; }
printf '%s exit 7\nexit 5\n' "$long" >long.do
"$TAVI_BIN" -q long.do </dev/null >out 2>&1; status=$?; out=$(tr -d '\r' <out)
[ $status -eq 5 ] || { echo "overlong file line: status $status, expected 5: $out"; fail=1; }
# An unknown command is reported and the next line runs.
printf 'frobnicate\nexit 2\n' | "$TAVI_BIN" -q >out 2>&1; status=$?; out=$(tr -d '\r' <out)
[ $status -eq 2 ] && grep -q 'Unknown command' <<<"$out" || { echo "unknown: $status $out"; fail=1; }
exit $fail
