# deliverables: all
# EXIT with and without a value, and its synonyms QUIT and BYE.
set -u
fail=0
check() {   # <input> <expected status> <expected text or ->
    out=$(printf '%b' "$1" | "$TAVI_BIN" -q 2>&1)
    status=$?
    if [ "$status" != "$2" ]; then
        echo "input '$1': status $status, expected $2"; fail=1
    fi
    if [ "$3" != - ] && ! grep -qx -- "$3" <<<"$(tr -d '\r' <<<"$out" | sed 's/^sim> //')"; then
        echo "input '$1': no line '$3' in:"; echo "$out"; fail=1
    fi
}
check 'exit 3\n' 3 -
check 'EXIT\n' 0 Goodbye
check 'quit\n' 0 Goodbye
check 'bye 12\n' 12 -
check 'ex 5\n' 0 -                      # EX is EXAMINE, not EXIT
check 'exit -2\n' 254 -
# EXIT with a value prints nothing.
out=$(printf 'exit 3\n' | "$TAVI_BIN" -q 2>&1)
[ "$(tr -d ' \r\n' <<<"${out//sim>/}")" = "" ] || { echo "EXIT 3 printed: $out"; fail=1; }
exit $fail
