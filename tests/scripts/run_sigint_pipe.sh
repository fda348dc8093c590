# deliverables: run_test_sim
# SIGINT while a run goes with commands from a pipe: "Simulation stopped",
# and the rest of the piped script runs (the run never reads standard input).
set -u
fail=0
wait_for() {   # <text> <file>: up to 10 s
    for _ in $(seq 100); do
        grep -q "$1" "$2" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
printf 'deposit 100 2\ndeposit 101 0\ndeposit 102 1\necho running\ngo 100\necho continued\nexit 7\n' |
    "$TAVI_BIN" -q >out 2>&1 &
pid=$!
wait_for running out || { echo "no start"; cat out; kill -9 $pid; exit 1; }
sleep 0.3
kill -INT $pid
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid; status=$?
grep -q "Simulation stopped, PC: 00000100 (JMP)" out || { echo "no stop report"; fail=1; }
grep -q continued out || { echo "the script did not go on"; fail=1; }
[ $status -eq 7 ] || { echo "exit status $status, expected 7"; fail=1; }
[ $fail -eq 0 ] || cat out
exit $fail
