# deliverables: corlen ferrow
# Ctrl-C and termination signals at the prompt.
set -u
fail=0
wait_exit() {   # <pid> -> status, or 124 when it did not end in 5 s
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
        sleep 0.1
    done
    kill -9 "$1"; return 124
}
for sig in INT TERM HUP; do
    rm -f fifo; mkfifo fifo
    # Keep the pipe open so the prompt blocks in its read.
    sleep 30 >fifo & holder=$!
    "$TAVI_BIN" -q <fifo >out 2>&1 & pid=$!
    sleep 0.5
    kill -$sig $pid
    wait_exit $pid; status=$?
    kill $holder 2>/dev/null; wait $holder 2>/dev/null
    if [ $status -ne 0 ]; then
        echo "SIG$sig at a piped prompt: status $status"; cat out; fail=1
    fi
done
exit $fail
