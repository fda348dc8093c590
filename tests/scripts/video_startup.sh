# deliverables: all
# Start-up with and without video.  corlen, bressel and dunmar link SDL: the
# process's main thread serves SDL, the command loop runs on the thread
# "tavi-main", and a video subsystem that cannot start ends the program with
# status 1 before anything runs.  The other seven link no SDL and run the
# command loop on the process's main thread.
set -u
name=$(basename "$TAVI_BIN")
case $name in
corlen | bressel | dunmar) video=1 ;;
*) video=0 ;;
esac
fail() {
    echo "$name: $*"
    [ -f out ] && cat out
    exit 1
}

linked=$(ldd "$TAVI_BIN" | grep -c 'libSDL2')
[ "$linked" = "$video" ] || fail "libSDL2 linked $linked times"

# The thread that waits for a command line on standard input (a FIFO here).
source "$TEST_DIR/fifo_session.bash"
start_session "$TAVI_BIN"
echo 'echo ready' >&3
wait_for 1 ready
reader=""
for task in /proc/"$pid"/task/*; do
    read -r _ fd _ <"$task/syscall" || continue
    if [ "$fd" = 0x0 ] && grep -q pipe_read "$task/wchan"; then
        reader=$(cat "$task/comm")
    fi
done
threads=$(cat /proc/"$pid"/task/*/comm | sort | tr '\n' ' ')
echo 'exit 4' >&3
exec 3>&-
wait "$pid"
status=$?
[ "$status" = 4 ] || fail "exit status $status, expected 4"
if [ "$video" = 1 ]; then
    [ "$reader" = tavi-main ] || fail "command loop on '$reader' (threads: $threads)"
    case " $threads" in *" $name "*) ;; *) fail "no main thread $name (threads: $threads)" ;; esac
else
    [ "$reader" = "$name" ] || fail "command loop on '$reader' (threads: $threads)"
    case " $threads" in *tavi-main*) fail "a thread tavi-main without video" ;; esac
fi

# A video driver that cannot start.
SDL_VIDEODRIVER=no-such-driver "$TAVI_BIN" -q </dev/null >out 2>&1
status=$?
if [ "$video" = 1 ]; then
    [ "$status" = 1 ] || fail "exit status $status without SDL video, expected 1"
    [ "$(cat out)" = "SDL Video subsystem can't initialize" ] || fail "message"
else
    [ "$status" = 0 ] || fail "exit status $status, expected 0"
fi
exit 0
