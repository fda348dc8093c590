# Helpers of the shell tests that run a test machine on a list of commands
# and check the files it leaves with outside tools: source it; a failed
# check prints what went wrong and sets fail to 1.
fail=0
check() {   # <description> <command...>
    local what=$1; shift
    if ! "$@" >check.out 2>&1; then
        echo "FAILED: $what"; cat check.out; fail=1
    fi
}
sim() {   # runs the commands on standard input in the simulator $TAVI_BIN
    "$TAVI_BIN" -q >sim.out 2>&1 || { echo "FAILED: simulator run"; cat sim.out; fail=1; }
}
