# A DZ line over telnet with a real telnet client: the guest echoes what it
# receives on the multiplexer lines upper-cased until a '.'; SHOW DZ and its
# CONNECTIONS, STATISTICS and LINES describe the connection, DISCONNECT
# closes it, and a second ATTACH of the port in use is refused.
set -u
. "$TEST_DIR/guest.bash"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
waitfor() {   # <file> <text>: up to 10 s
    for _ in $(seq 100); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "missing in $1: $2"; tr -d '\r' < "$1"; return 1
}
status=0
mkfifo in
"$TAVI_BIN" -q <in >out 2>&1 & pid=$!
exec 3>in
{ deposit_guest; guest_params 3 3; } >guest.do
echo "do guest.do" >&3
echo "attach dz $port" >&3
echo "echo attached" >&3
echo "run 1000" >&3
waitfor out "attached" || status=1
mkfifo tin
exec 4<>tin
telnet 127.0.0.1 "$port" <tin >tel 2>&1 & client=$!
waitfor tel "Connected to the" || status=1
waitfor tel "DZ device, line 0" || status=1
printf 'hello.' >&4
waitfor tel "HELLO." || status=1
waitfor out "HALT instruction" || status=1
echo "show dz" >&3
echo "show dz connections" >&3
echo "show dz statistics" >&3
echo "show dz lines" >&3
waitfor out "attached to $port, 8B, 1 current connection" || status=1
waitfor out "line 0: Connection from IP address 127.0.0.1" || status=1
# All six bytes went out; whether output shows "on" or "off" depends on
# where the line's pacing stood when the guest halted.
waitfor out ") queued/total = 0/6" || status=1
waitfor out "  speed = 9600 bps" || status=1
waitfor out "lines=4" || status=1
# Another program cannot take the port.
printf 'attach dz %s\nexit\n' "$port" | "$TAVI_BIN" -q >second 2>&1
waitfor second "Can't open network port: $port" || status=1
echo "set dz disconnect=0" >&3
waitfor tel "Operator disconnected line" || status=1
waitfor tel "Connection closed by foreign host" || status=1
echo "show dz" >&3
waitfor out "attached to $port, 8B, 0 current connections" || status=1
echo "exit" >&3
exec 3>&- 4>&-
wait $pid || { echo "exit status $?"; status=1; }
kill $client 2>/dev/null
wait $client 2>/dev/null
[ $status = 0 ] || { echo "---- console ----"; tr -d '\r' < out; echo "---- telnet ----"; tr -d '\r' < tel; }
exit $status
