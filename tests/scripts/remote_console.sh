# deliverables: corlen
# timeout: 240
# The remote console on a port chosen here, driven by a socket peer while a
# guest counts in R0: single commands while the machine runs, the stop
# character and multiple-command mode while it is paused, a second
# connection, REPEAT, COLLECT, SAMPLEOUT, EXECUTE, an overlong line, SHOW
# REMOTE, Ctrl-D; a remote command never reads the local console's input.
set -u
port=$(python3 -c "import sys; sys.path.insert(0, '$TEST_DIR'); import remote_client; print(remote_client.free_port())")
mkfifo in
"$TAVI_BIN" <in >out 2>&1 & pid=$!
exec 3>in
cat >&3 <<CMDS
set remote connections=2,timeout=0
set remote telnet=$port
set remote connections=1
deposit -b 0 d6
deposit -b 1 50
deposit -b 2 11
deposit -b 3 fc
run 0
echo local console still has its input
exit
CMDS
fail=0
python3 "$TEST_DIR/remote_console.py" "$port" out || fail=1
kill -INT $pid
exec 3>&-
wait $pid || { echo "exit status $?"; fail=1; }
grep -q "Unit already attached" out || { echo "CONNECTIONS while listening was not refused"; fail=1; }
grep -q "local console still has its input" out || { echo "the local input was consumed"; fail=1; }
if grep -q "Really truncate" out; then echo "a remote command asked the local console"; fail=1; fi
if ls sim_remote_console_*.temporary_log >/dev/null 2>&1; then echo "temporary log left behind"; fail=1; fi
[ $fail -eq 0 ] || { echo "---- console ----"; cat out; }
exit $fail
