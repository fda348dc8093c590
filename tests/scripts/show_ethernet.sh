# deliverables: corlen ferrow
# SHOW ETHERNET in a deliverable: the integrated NAT and UDP rows of the host
# list, and HELP's text for it.  As root the program runs in a network
# namespace of its own, so that the host's real interfaces are never opened.
set -u
fail=0
run() {
    if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
        unshare -n "$@"
    else
        "$@"
    fi
}
printf 'show ethernet\nshow ethernet extra\nexit\n' | run "$TAVI_BIN" -q >out 2>&1
status=$?
[ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
for want in 'ETH devices:' \
    'nat:{optional-nat-parameters}        (Integrated NAT (SLiRP) support)' \
    'udp:sourceport:remotehost:remoteport (Integrated UDP bridge support)' \
    'Too many arguments'; do
    grep -qF -- "$want" out || { echo "missing: $want"; fail=1; }
done
if grep -q 'Open ETH Devices' out; then echo "an open device without an attach"; fail=1; fi
[ $fail = 0 ] || cat out
exit $fail
