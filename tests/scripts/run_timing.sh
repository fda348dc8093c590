# deliverables: run_test_sim
# serial: yes
# Timing on the toy machine with its 100 Hz clock, commands fed through a
# FIFO while it runs:
#  - a busy loop: the calibrated clock ticks at 100 Hz of host time;
#  - an idle loop with idling on: the host sleeps, the process uses little
#    host CPU.
# The bounds are wide so that a loaded machine does not fail the test.
set -u
fail=0
. "$TEST_DIR/fifo_session.bash"
start_session "$TAVI_BIN"
printf 'deposit 100 2\ndeposit 101 0\ndeposit 102 1\n' >&3

# Busy: warm up 2 s (calibration), then count ticks over 3 s.
printf 'echo run1\ngo 100\n' >&3
wait_for 1 run1; sleep 2; kill -INT $pid
wait_for 1 "Simulation stopped"
printf 'examine clk ticks\necho run2\ngo\n' >&3
wait_for 1 run2; start=$(now); first=$(clock_ticks)
sleep 3; end=$(now); kill -INT $pid
wait_for 2 "Simulation stopped"
printf 'examine clk ticks\necho counted\n' >&3
wait_for 1 counted
last=$(clock_ticks)
echo "first=$first last=$last"; rate=$(echo "($last - $first) / ($end - $start)" | bc -l)
echo "busy: $((last - first)) ticks in $(echo "$end - $start" | bc -l) s: $rate Hz"
if [ "$(echo "$rate < 70 || $rate > 130" | bc -l)" = 1 ]; then
    echo "the calibrated clock ran at $rate Hz, not about 100"; fail=1
fi

# Idle: idling allowed after 2 calibrated seconds; measure from the 5th.
printf 'set cpu idle=2\necho run3\ngo 100\n' >&3
wait_for 1 run3; sleep 5
c0=$(cpu_ticks); t0=$(now)
sleep 4
c1=$(cpu_ticks); t1=$(now)
kill -INT $pid
wait_for 3 "Simulation stopped"
share=$(echo "($c1 - $c0) / $clk_tck / ($t1 - $t0) * 100" | bc -l)
echo "idle: host CPU $share % of one core"
if [ "$(echo "$share > 10" | bc -l)" = 1 ]; then
    echo "an idle guest used $share % of a host core"; fail=1
fi

printf 'exit\n' >&3
exec 3>&-
wait $pid
[ $fail -eq 0 ] || cat out
exit $fail
