# deliverables: run_test_sim
# Through a pseudo terminal: the stop character (Ctrl-E) ends a running
# loop, the terminal is in raw mode only while the machine runs, and its
# modes are the same before and after the run, also when the program ends
# on a fatal signal in the middle of one.
set -u
command -v python3 >/dev/null || { echo "python3 is needed for this test"; exit 1; }
cat >loop.do <<'DO'
deposit 100 2
deposit 101 0
deposit 102 1
go 100
echo after the run
exit 3
DO
exec python3 - "$TAVI_BIN" <<'PY'
import os, pty, select, signal, subprocess, sys, termios, time

sim = sys.argv[1]
failures = []

def stty(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, text=True).stdout.strip()

def raw(fd):
    return not (termios.tcgetattr(fd)[3] & (termios.ICANON | termios.ECHO))

def read_all(master, proc, timeout):
    out = b""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        elif proc.poll() is not None:
            break
    return out.decode(errors="replace")

def start():
    master, slave = pty.openpty()
    before = stty(slave)
    proc = subprocess.Popen([sim, "-q", "loop.do"], stdin=slave, stdout=slave, stderr=slave)
    deadline = time.time() + 10
    while not raw(slave) and time.time() < deadline and proc.poll() is None:
        time.sleep(0.01)
    if not raw(slave):
        failures.append("the terminal never went to raw mode for the run")
    return master, slave, before, proc

# The stop character.
master, slave, before, proc = start()
time.sleep(0.3)
os.write(master, b"\x05")
out = read_all(master, proc, 10)
try:
    status = proc.wait(5)
except subprocess.TimeoutExpired:
    proc.kill()
    status = "hung"
if "Simulation stopped, PC: 00000100 (JMP)" not in out:
    failures.append("no stop report after Ctrl-E: %r" % out)
if "after the run" not in out or status != 3:
    failures.append("the script did not go on after the stop (status %s): %r" % (status, out))
if stty(slave) != before:
    failures.append("terminal modes differ after the run")
os.close(master); os.close(slave)

# A fatal signal in the middle of a run.
master, slave, before, proc = start()
proc.send_signal(signal.SIGABRT)
read_all(master, proc, 5)
proc.wait(5)
if stty(slave) != before:
    failures.append("terminal modes not restored after SIGABRT")
os.close(master); os.close(slave)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
PY
