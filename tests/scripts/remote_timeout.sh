# deliverables: corlen
# timeout: 240
# A paused connection resumes the simulation by itself: after its TIMEOUT,
# and when the connection closes; TIMEOUT given from a connection is that
# connection's own; the mode cannot be changed from a connection.  Then a
# real telnet client gives a command and closes with Ctrl-D.
set -u
port=$(python3 -c "import sys; sys.path.insert(0, '$TEST_DIR'); import remote_client; print(remote_client.free_port())")
mkfifo in
"$TAVI_BIN" <in >out 2>&1 & pid=$!
exec 3>in
printf 'set remote timeout=2,telnet=%s\ndeposit -b 0 d6\ndeposit -b 1 50\ndeposit -b 2 11\ndeposit -b 3 fc\nrun 0\n' "$port" >&3
fail=0
python3 "$TEST_DIR/remote_timeout.py" "$port" out || fail=1

# A real telnet client; it keeps its connection while its input stays open.
mkfifo tin
telnet 127.0.0.1 "$port" <tin >tel 2>&1 & client=$!
exec 4>tin
python3 - "$TEST_DIR" <<'PY' || fail=1
import sys
sys.path.insert(0, sys.argv[1])
from remote_client import wait_file
wait_file("tel", "Simulator Running...")
PY
printf 'show remote\r' >&4
python3 - "$TEST_DIR" <<'PY' || fail=1
import sys
sys.path.insert(0, sys.argv[1])
from remote_client import wait_file
wait_file("tel", "Remote Console Per Command Output buffer size:      8192 bytes")
PY
printf '\004' >&4
python3 - "$TEST_DIR" <<'PY' || fail=1
import sys
sys.path.insert(0, sys.argv[1])
from remote_client import wait_file
wait_file("tel", "Goodbye")
wait_file("tel", "Connection closed by foreign host")
PY
exec 4>&-
wait $client 2>/dev/null

kill -INT $pid
echo exit >&3
exec 3>&-
wait $pid || { echo "exit status $?"; fail=1; }
if [ $fail -ne 0 ]; then echo "---- console ----"; cat out; echo "---- telnet ----"; cat tel; fi
exit $fail
