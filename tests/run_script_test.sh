#!/usr/bin/env bash
# Runs one script test in a clean temporary HOME and working directory.
#
#   run_script_test.sh <deliverable binary> <test.do | test.sh>
#
# A .do test is run as the deliverable's command file ("<bin> -q test.do")
# with standard input from /dev/null.  Header lines of the test may give:
#   "# args: <switches>"     switches in place of -q
#   "# status: <n>"          the expected exit status (default 0)
# When <test>.expected exists, the console output (standard output and
# standard error, with the temporary directory written as $TMP) must equal it.
#
# A .sh test is run with bash; it gets TAVI_BIN (the deliverable), TEST_DIR
# (the directory of the test sources) and runs in the temporary directory.
#
# The deliverables with video run headless: SDL's dummy video and audio
# drivers (no window system, no sound device, nothing printed about them).
#
# The test runs in a process group of its own, which is killed when the
# test ends or its time ("# timeout: <s>", default 60, less 5) runs out, so
# no simulator it started outlives it.
set -u
# A test that runs away must not fill the disk: no file it writes may grow
# past 2 GB (the writer gets SIGXFSZ and the test fails).
ulimit -f 2097152
bin=$1
test=$2
work=$(mktemp -d)
limit=$(sed -n 's/^[#;] timeout: *//p' "$test" | head -n 1)
limit=$(( ${limit:-60} - 5 ))
group=
trap '[ -n "$group" ] && kill -KILL -- -"$group" 2>/dev/null; rm -rf "$work"' EXIT

# run_group <command...>: runs the command in a new process group with the
# time limit; its exit status is the command's (137 when killed).
run_group() {
    setsid "$@" &
    group=$!
    # The watchdog is a group of its own too, with no hold on our output,
    # so ending it ends its sleep as well.
    setsid bash -c 'sleep "$1"; kill -KILL -- -"$2"' watchdog "$limit" "$group" \
        </dev/null >/dev/null 2>&1 &
    local watchdog=$!
    wait "$group"
    local rc=$?
    kill -KILL -- -"$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    kill -KILL -- -"$group" 2>/dev/null
    group=
    return $rc
}
mkdir -p "$work/home"
export HOME="$work/home"
unset HOMEPATH HOMEDRIVE
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cd "$work"

case "$test" in
*.sh)
    TAVI_BIN="$bin" TEST_DIR=$(dirname "$test") run_group bash "$test"
    exit $?
    ;;
esac

args=$(sed -n 's/^[#;] args: *//p' "$test" | head -n 1)
[ -n "$args" ] || args=-q
want_status=$(sed -n 's/^[#;] status: *//p' "$test" | head -n 1)
[ -n "$want_status" ] || want_status=0
cp "$test" "$work/test.do"
# shellcheck disable=SC2086
run_group "$bin" $args test.do </dev/null >"$work/output" 2>&1
status=$?
sed -i "s#$work#\$TMP#g" "$work/output"
fail=0
if [ "$status" != "$want_status" ]; then
    echo "exit status $status, expected $want_status"
    fail=1
fi
expected="${test%.*}.expected"
if [ -f "$expected" ] && ! diff -u "$expected" "$work/output"; then
    echo "console output differs from $(basename "$expected")"
    fail=1
fi
if [ $fail -ne 0 ]; then
    echo "---- console output ----"
    cat "$work/output"
fi
exit $fail
