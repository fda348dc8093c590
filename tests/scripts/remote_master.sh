# deliverables: corlen
# timeout: 240
# Master mode: SET REMOTE MASTER hands the program to connection 0, which
# starts paused, steps, runs and stops the guest and ends the program with
# EXIT; a lost master connection ends it too; NOMASTER from the master
# returns to the command file; without a telnet console master mode is
# refused over the connection.
set -u
fail=0
free_port() {
    python3 -c "import sys; sys.path.insert(0, '$TEST_DIR'); import remote_client; print(remote_client.free_port())"
}
guest() {   # INCL R0; BRB back
    printf 'deposit -b 0 d6\ndeposit -b 1 50\ndeposit -b 2 11\ndeposit -b 3 fc\n'
}
run_case() {   # <name>: runs <name>.do in the background, then its driver
    "$TAVI_BIN" -q "$1.do" </dev/null >"$1.out" 2>&1 & pid=$!
    python3 "$TEST_DIR/remote_master.py" "$1" "$port" "$1.out" || fail=1
    wait $pid; status=$?
}

port=$(free_port)
{ echo "set console telnet=$(free_port)"; echo "set console telnet=buffered"
  echo "set remote connections=2,telnet=$port"; guest
  echo "set remote master"; echo "echo not reached"; } >session.do
run_case session
[ "$status" = 4 ] || { echo "EXIT 4 from the master gave status $status"; fail=1; }
grep -q "not reached" session.out && { echo "the command file went on after EXIT"; fail=1; }
grep -q "Command input starting on Master Remote Console Session" session.out || fail=1

port=$(free_port)
{ echo "set console telnet=$(free_port)"; echo "set console telnet=buffered"
  echo "set remote telnet=$port"; guest; echo "set remote master"; echo "echo not reached"; } >lost.do
run_case lost
grep -q "Master Session Disconnect" lost.out || { echo "no disconnect message"; fail=1; }
grep -q "not reached" lost.out && { echo "the program went on after the disconnect"; fail=1; }

port=$(free_port)
{ echo "set console telnet=$(free_port)"; echo "set console telnet=buffered"
  echo "set remote telnet=$port"; guest; echo "set remote master"; echo "echo after master"; } >nomaster.do
run_case nomaster
grep -q "after master" nomaster.out || { echo "NOMASTER did not return to the command file"; fail=1; }

port=$(free_port)
{ echo "set remote telnet=$port"; echo "set remote master"; echo "echo after master"; } >noconsole.do
run_case noconsole
grep -q "Console port must be Telnet or Serial with Master Remote Console" noconsole.out || fail=1

if ls sim_remote_console_*.temporary_log >/dev/null 2>&1; then echo "temporary log left behind"; fail=1; fi
if [ $fail -ne 0 ]; then
    for f in session lost nomaster noconsole; do echo "---- $f ----"; cat $f.out; done
fi
exit $fail
