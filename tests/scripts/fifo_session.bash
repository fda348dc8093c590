# Helpers of the tests (and the benchmark) that drive a simulator through a
# FIFO while it runs: source it, then start_session <simulator>.  The
# simulator's output goes to the file "out" of the current directory, its
# process id is $pid, and commands are written to descriptor 3.
clk_tck=$(getconf CLK_TCK)
now() { date +%s.%N; }
# Host CPU time the simulator used so far, in clock ticks of clk_tck.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# Waits (up to 10 s) until the output holds count lines with the text.
wait_for() {   # <count> <text>
    for _ in $(seq 200); do
        [ "$(grep -c "$2" out 2>/dev/null)" -ge "$1" ] && return 0
        sleep 0.05
    done
    echo "timed out waiting for: $2" >&2; cat out >&2; kill -9 "$pid"; exit 1
}
# The last value EXAMINE printed for the CLK's TICKS register.
clock_ticks() { grep 'TICKS:' out | tail -n 1 | tr -dc '0-9' | sed 's/^0*\(.\)/\1/'; }
start_session() {   # <simulator>
    rm -f in out
    mkfifo in
    "$1" -q <in >out 2>&1 &
    pid=$!
    exec 3>in
}
