# deliverables: corlen
# The video window while the machine runs.  The refresh passes of VC and VE
# poll the host console, so the stop character (Ctrl-E) typed on the
# console's terminal stops a guest that loops with the window open; the
# character reaches nothing else.  A change from the SPX to the monochrome
# model resets VC while VE's window is still open: VC takes the window at
# its first refresh pass, once VE has closed it.
set -u
command -v python3 >/dev/null || { echo "python3 is needed for this test"; exit 1; }
fail() { echo "$1"; [ -f out ] && cat out; exit 1; }

# 1000: MTPR #1,#IPL; BRB 1003 (a loop that only the stop character ends)
loop='deposit -b 1000 da
deposit -b 1001 1
deposit -b 1002 12
deposit -b 1003 11
deposit -b 1004 fe'
for model in vaxstation vaxstationspx; do
    printf 'set cpu model=%s\n%s\ngo 1000\necho after the run\nexit 3\n' "$model" "$loop" >loop_$model.do
done
python3 - "$TAVI_BIN" <<'PY' || exit 1
import os, pty, select, subprocess, sys, time
sim = sys.argv[1]
failures = []
for model, created in (("vaxstation", "Monochrome"), ("vaxstationspx", "SPX")):
    master, slave = pty.openpty()
    proc = subprocess.Popen([sim, "-q", f"loop_{model}.do"], stdin=slave, stdout=slave,
                            stderr=slave)
    out = b""
    def read_for(seconds, until=None):
        global out
        deadline = time.time() + seconds
        while time.time() < deadline and (until is None or until not in out):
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
    read_for(10, b"Video Display Created")
    time.sleep(0.5)
    os.write(master, b"x\x05")
    read_for(10, b"after the run")
    if proc.poll() is None:
        time.sleep(1)
    if proc.poll() is None:
        proc.kill()
        failures.append(f"{model}: the stop character did not stop the run")
    text = out.decode(errors="replace")
    if f"{created} Video Display Created" not in text:
        failures.append(f"{model}: no window: {text!r}")
    if "Simulation stopped, PC: 00001003 (BRB 1003)" not in text:
        failures.append(f"{model}: no stop report: {text!r}")
    if proc.wait() != 3:
        failures.append(f"{model}: exit status {proc.returncode}")
    os.close(master)
    os.close(slave)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
PY

# The hand-over: 1000: MTPR #1,#IPL; MOVL #100000,R0; SOBGTR R0,.; HALT
cat >handover.do <<'DO'
set cpu model=vaxstationspx
set cpu model=vaxstation
echo the model is chosen
show ve
deposit -b 1000 da
deposit -b 1001 1
deposit -b 1002 12
deposit -l 1003 0186a08f
deposit -b 1006 01
deposit -b 1007 0
deposit -b 1008 50
deposit -b 1009 f5
deposit -b 100a 50
deposit -b 100b fd
deposit -b 100c 0
run 1000
screenshot mono.bmp
show vc video
exit
DO
"$TAVI_BIN" -q handover.do </dev/null >out 2>&1 || fail "the hand-over run failed"
chosen=$(grep -nx 'the model is chosen' out | cut -d: -f1)
created=$(grep -nx 'Monochrome Video Display Created.  Uncaptured Input Mode' out | cut -d: -f1)
[ -n "$created" ] || fail "VC took no window"
[ -n "$chosen" ] && [ "$chosen" -lt "$created" ] || fail "VC took the window before the run"
[ "$(grep -c 'Display Created' out)" = 2 ] || fail "windows opened: $(grep -c 'Display Created' out)"
grep -qx 'VE	disabled' out || fail "VE is still enabled"
grep -q '^Video support using SDL: ' out || fail "SHOW VC VIDEO gave no report"
grep -qx '  Currently Active Video Window: (1024 by 864 pixels)' out || fail "SHOW VC VIDEO: no window"
python3 - mono.bmp <<'PY' || fail "the picture is not VC's"
import struct, sys
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack_from("<ii", data, 18)
assert (width, abs(height)) == (1024, 864), (width, height)
PY
