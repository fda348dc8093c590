#!/usr/bin/env bash
# Host CPU per simulated second while the guest idles.
#
#   bench/idle_cpu.sh [simulator] [seconds]
#
# Runs the toy machine of the run tests (build/bin/run_test_sim by default)
# in an idle loop with its 100 Hz clock and idling on.  After the clock has
# settled it measures the process's host CPU time over the given wall
# seconds (default 10); the clock's ticks over the whole run give the
# simulated seconds that window stands for.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
sim=$(realpath "${1:-$top/build/bin/run_test_sim}")
seconds=${2:-10}
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
. "$top/tests/scripts/fifo_session.bash"
start_session "$sim"
# Calibrate on a busy loop first (a JMP to itself at 100, idling off).
printf 'deposit 100 2\ndeposit 101 0\ndeposit 102 1\necho busy\ngo 100\n' >&3
wait_for 1 busy; sleep 2; kill -INT $pid; wait_for 1 "Simulation stopped"
printf 'set cpu idle=2\nexamine clk ticks\necho idle\ngo\n' >&3
wait_for 1 idle; start=$(now); first=$(clock_ticks)
sleep 4   # two calibrated seconds before idling may start
c0=$(cpu_ticks); t0=$(now)
sleep "$seconds"
c1=$(cpu_ticks); t1=$(now)
kill -INT $pid; end=$(now); wait_for 2 "Simulation stopped"
printf 'examine clk ticks\necho done\nexit\n' >&3
wait_for 1 done
last=$(clock_ticks)
wait $pid || true
pid=
awk -v c="$((c1 - c0))" -v hz="$clk_tck" -v w="$(echo "$t1 - $t0" | bc -l)" \
    -v ratio="$(echo "($last - $first) / 100 / ($end - $start)" | bc -l)" 'BEGIN {
    cpu = c / hz
    simulated = w * ratio
    printf "idle guest: %.1f simulated seconds in %.1f wall seconds\n", simulated, w
    printf "host CPU per simulated second while idle: %.2f ms (%.2f %% of one core)\n",
           (simulated > 0 ? cpu / simulated * 1000 : 0), cpu / w * 100
}'
