# deliverables: corlen ferrow
# SAVE writes the "V4.0" header and a record of every saved device; RESTORE
# and GET read it back (registers and attachments of the machine's devices
# too), refuse a file of another machine or version, warn on an older layout
# and report a truncated file.
set -u
fail=0
run() {
    printf '%s\nexit\n' "$1" | "$TAVI_BIN" -q 2>&1 | tr -d '\r'
}
check() {   # name, output, wanted output
    if [ "$2" != "$3" ]; then
        printf '%s:\n--- got\n%s\n--- wanted\n%s\n' "$1" "$2" "$3"
        fail=1
    fi
}

out=$(run 'save state.sav
restore state.sav
get state.sav')
check "round trip" "$out" "sim> sim> sim> sim> Goodbye"
machine=$(sed -n 2p state.sav)
[ "$(sed -n 1p state.sav)" = V4.0 ] || { echo "no V4.0 header"; fail=1; }
[ -n "$machine" ] || { echo "no machine name"; fail=1; }
[ "$(sed -n 3,5p state.sav)" = "64b data
64b addresses
Threaded Ethernet Packet transports:PCAP:NAT:UDP" ] || { echo "capability lines differ"; fail=1; }
grep -q '^git commit id: ' state.sav || { echo "no commit line"; fail=1; }

# Devices of the machine, where it has them: a register and an attached
# file come back.
if [ "$(run 'show clk' | head -1)" = "sim> CLK" ]; then
    out=$(run 'deposit clk time 1234
attach nvr nvr.bin
save dev.sav
deposit clk time 7
detach nvr
restore dev.sav
examine clk time
show nvr')
    check "devices" "$out" "sim> sim> sim> sim> sim> sim> sim> TIME:	1234
sim> NVR
	1024B, attached to nvr.bin
sim> Goodbye"
fi

# The CPU, once the machine has one: registers and memory saved by one
# process come back in a fresh one.
if run 'show cpu' | head -1 | grep -q '^sim> CPU'; then
    shown='examine pc
examine r5
examine 1000'
    before=$(run "deposit pc 1234
deposit r5 55aa
deposit 1000 5a
save cpu.sav
$shown" | grep "$(printf ':\t')" | sed 's/^\(sim> \)*//')
    after=$(run "restore cpu.sav
$shown" | grep "$(printf ':\t')" | sed 's/^\(sim> \)*//')
    for value in 1234 55aa 5a; do
        printf '%s\n' "$before" | grep -qi "$value" || { echo "CPU: $value not deposited"; fail=1; }
    done
    check "CPU registers and memory" "$after" "$before"
    # A machine with less memory takes the saved size through the CPU's
    # memory-size routine.
    check "memory size" "$(run 'set cpu 8m
restore cpu.sav
examine 1000')" "sim> sim> Memory size changed: CPU0 = 16MB
sim> $(printf '%s\n' "$before" | grep '^1000:')
sim> Goodbye"
fi

sed '2s/.*/Some Other Machine/' state.sav >other.sav
check "other machine" "$(run 'restore other.sav')" \
    "sim> Wrong system type: Some Other Machine
sim> Goodbye"

sed '1s/.*/V2.5/' state.sav >old.sav
check "unknown version" "$(run 'restore old.sav')" \
    "sim> Invalid file version: V2.5
sim> Goodbye"

# A "V3.2" file: version, machine, time, the 32-bit relative time, no devices.
printf 'V3.2\n%s\n1234\n\0\0\0\0\n' "$machine" >v32.sav
check "V3.2" "$(run 'set noquiet
restore v32.sav')" \
    "sim> sim> warning - attempting to restore a saved simulator image in V3.2 image format.
restore with the -Q switch to suppress warning messages
sim> Goodbye"
check "V3.2 -Q" "$(run 'set noquiet
restore -q v32.sav
show time')" "sim> sim> sim> Time:	1234
sim> Goodbye"

head -c 20 state.sav >cut.sav
check "truncated" "$(run 'restore cut.sav')" "sim> I/O error
sim> Goodbye"

check "missing file" "$(run 'restore missing.sav
save')" "sim> File open error
sim> Too few arguments
sim> Goodbye"
exit $fail
