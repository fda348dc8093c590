# deliverables: corlen ferrow
# The console on a telnet port: RUN waits for the connection, a real telnet
# client gets the greeting, SHOW TELNET and SHOW MULTIPLEXER describe it,
# NOTELNET closes it; a port in use is refused.
set -u
fail=0
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
waitfor() {   # <file> <text>: up to 10 s
    for _ in $(seq 100); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "missing in $1: $2"; cat "$1"; return 1
}

mkfifo in
"$TAVI_BIN" <in >out 2>&1 & pid=$!
exec 3>in
echo "set console telnet=$port" >&3
# A guest that counts until it is stopped: INCL R0; BRB back.
for b in "0 d6" "1 50" "2 11" "3 fc"; do echo "deposit -b $b" >&3; done
echo "run 0" >&3
waitfor out "Waiting for console Telnet connection" || fail=1
# telnet keeps its connection while its input stays open.
mkfifo tin
sleep 30 >tin & holder=$!
telnet 127.0.0.1 "$port" <tin >tel 2>&1 & client=$!
waitfor out "Running" || fail=1
waitfor tel "Connected to the .* simulator CON-TELNET device" || fail=1
kill -INT $pid
waitfor out "Simulation stopped" || fail=1
echo "show telnet" >&3
echo "show multiplexer" >&3
waitfor out "Listening on port $port, connection from 127.0.0.1" || fail=1
waitfor out "Multiplexer device: CON-TELNET, Output Unit: CON-TELNET0," || fail=1
waitfor out "attached to $port, connected, sessions=1" || fail=1

# A second program cannot take the port.
printf 'set console telnet=%s\nexit\n' "$port" | "$TAVI_BIN" -q >second 2>&1
waitfor second "Can't open network port: $port" || fail=1

echo "set console notelnet" >&3
echo "show multiplexer" >&3
waitfor out "No Attached Multiplexer Devices" || fail=1
waitfor tel "Connection closed by foreign host" || fail=1
echo "exit" >&3
exec 3>&-
wait $pid || { echo "exit status $?"; fail=1; }
kill $client $holder 2>/dev/null
wait $client $holder 2>/dev/null
exit $fail
