# SLEEP units and Ctrl-C: ON CONTROL_C in a file and at the prompt, and a
# Ctrl-C that ends a SLEEP without ending the file.
set -u
fail=0
ms() { date +%s%3N; }
wait_for() {   # <file> <text>: waits up to 10 s for the text to appear
    for _ in $(seq 100); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
wait_exit() {   # <pid> -> status, or 124 when it did not end in 10 s
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
        sleep 0.1
    done
    kill -9 "$1"; return 124
}

# SLEEP 1.5 sleeps 1500 ms; the units multiply; a bad unit is refused.
printf 'sleep 1.5\nexit\n' >s.do
start=$(ms); "$TAVI_BIN" -q s.do </dev/null >/dev/null 2>&1; took=$(( $(ms) - start ))
if [ $took -lt 1450 ] || [ $took -gt 4000 ]; then echo "SLEEP 1.5 took $took ms"; fail=1; fi
printf 'sleep 0.005m 0.0001h 0.000001D 0.1s 0.1\nexit\n' >units.do
start=$(ms); out=$("$TAVI_BIN" -q units.do </dev/null 2>&1 | tr -d '\r'); took=$(( $(ms) - start ))
if [ $took -lt 900 ] || [ $took -gt 4000 ] || [ "$out" != "Goodbye" ]; then
    echo "SLEEP units took $took ms: $out"; fail=1
fi
printf 'sleep 2x\nexit\n' >bad.do
out=$("$TAVI_BIN" -q bad.do </dev/null 2>&1 | tr -d '\r')
[ "$out" = "$(pwd -P)/bad.do-1> sleep 2x
Invalid Sleep unit 'x'
Goodbye" ] || { echo "SLEEP 2x: $out"; fail=1; }

# interrupt <file.do> <marker> <expected status> <expected output>: runs the
# file, sends SIGINT once the marker has appeared and checks the result.
interrupt() {
    "$TAVI_BIN" -q "$1" </dev/null >out 2>&1 & pid=$!
    wait_for out "$2" || echo "$1 did not start"
    sleep 0.3; kill -INT $pid
    wait_exit $pid; status=$?
    out=$(tr -d '\r' <out)
    if [ $status -ne "$3" ] || [ "$out" != "$4" ]; then
        echo "Ctrl-C in $1: status $status, expected $3"; echo "$out"; fail=1
    fi
}

# Ctrl-C during SLEEP ends the sleep; the file goes on.
printf 'echo sleeping\nsleep 60\necho woke up\nexit 3\n' >long.do
interrupt long.do sleeping 3 "sleeping
woke up"

# ON CONTROL_C in a file: the action runs before the next line.
printf 'on cont echo caught; goto done\necho looping\n:loop\ngoto loop\n:done\necho after the loop\nexit 4\n' >loop.do
interrupt loop.do looping 4 "looping
caught
after the loop"

# Without a CONTROL_C action a Ctrl-C ends the file and its callers.
printf 'echo looping\n:loop\ngoto loop\n' >plain.do
printf 'do plain.do\necho wrong: the caller went on\n' >outer.do
interrupt outer.do looping 0 "looping"

# At an interactive prompt the level-0 CONTROL_C action set by the start-up
# script runs.
if command -v python3 >/dev/null; then
    mkdir -p home
    printf 'on control_c echo caught at the prompt\n' >home/tavi.ini
    HOME=$(pwd)/home python3 - "$TAVI_BIN" <<'PY' || fail=1
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "-q"])
def read_until(text, limit=10):
    seen = b""
    end = time.time() + limit
    while text not in seen and time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                seen += os.read(fd, 1024)
            except OSError:
                break
    return seen
ok = b"sim> " in read_until(b"sim> ")
# A Ctrl-C between the prompt and the read waits for the next line, so it
# is repeated until the action shows.
caught = False
for _ in range(10):
    os.write(fd, b"\x03")
    if b"caught at the prompt" in read_until(b"caught at the prompt", 1):
        caught = True
        break
ok = ok and caught
os.write(fd, b"exit\r")
read_until(b"Goodbye")
os.waitpid(pid, 0)
if not ok:
    print("ON CONTROL_C at the prompt did not run")
    sys.exit(1)
PY
fi
exit $fail
