# deliverables: corlen
# serial: yes
# A VAX guest that waits in a branch to itself at IPL 1, the 100 Hz clock
# ticking: with idling on the host sleeps, and the process uses little host
# CPU (under 1 % on an unloaded machine).  The bound is wide so that a
# loaded machine does not fail the test; a guest that never idles uses 100 %.
set -u
. "$TEST_DIR/fifo_session.bash"
start_session "$TAVI_BIN"
# 1000: MTPR #1,#IPL (on the interrupt stack IPL 0 is not allowed); BRB 1003
printf 'deposit -b 1000 da\ndeposit -b 1001 1\ndeposit -b 1002 12\ndeposit -b 1003 11\ndeposit -b 1004 fe\n' >&3
# Calibrate the clock on the busy loop first, then idle.
printf 'echo busy\nrun 1000\n' >&3
wait_for 1 busy; sleep 2; kill -INT $pid
wait_for 1 "Simulation stopped"
printf 'set cpu idle=vms:2\necho idle\ngo\n' >&3
wait_for 1 idle; sleep 5
c0=$(cpu_ticks); t0=$(now)
sleep 4
c1=$(cpu_ticks); t1=$(now)
kill -INT $pid
wait_for 2 "Simulation stopped"
printf 'exit\n' >&3
exec 3>&-
wait $pid
share=$(echo "($c1 - $c0) / $clk_tck / ($t1 - $t0) * 100" | bc -l)
echo "idle VAX guest: host CPU $share % of one core"
if [ "$(echo "$share > 10" | bc -l)" = 1 ]; then
    echo "an idle guest used $share % of a host core"; cat out; exit 1
fi
grep -q "Simulation stopped, PC: 00001003 (BRB 1003)" out || { echo "unexpected stop"; cat out; exit 1; }
