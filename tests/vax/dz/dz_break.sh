# A BREAK on the console line halts the machine to its console firmware:
# with the console on a telnet port, the client's telnet BREAK reaches the
# DZ as a silo entry with FRME and no character, and the CPU enters the ROM
# (whose image is empty here, so it stops at the HALT at its start).
set -u
. "$TEST_DIR/guest.bash"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    echo "set console telnet=$port"
    deposit_guest
    guest_params 1 3
    echo 'run 1000'
    echo 'examine dz silo[0]'
    echo 'examine dz scnt'
    echo 'exit'
} >test.do
"$TAVI_BIN" -q test.do </dev/null >out 2>&1 & pid=$!
python3 - "$port" >client 2>&1 <<'PY' || { cat client; fail "the telnet client failed"; }
import socket, sys, time
port = int(sys.argv[1])
for _ in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("no console port")
s.settimeout(10)
seen = b""
while b"> " not in seen:
    data = s.recv(1024)
    if not data:
        sys.exit("closed before the prompt: %r" % seen)
    seen += data
s.sendall(b"\xff\xf3")   # IAC BRK
time.sleep(1)
PY
wait $pid || fail "exit status $?"
tr -d '\r' <out | grep -q "^HALT instruction, PC: 2004000[0-9A-F] " || fail "no halt to the console ROM"
has "SILO[0]:	A300"
has "SCNT:	01"
