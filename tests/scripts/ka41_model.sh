# deliverables: ferrow galdin hollan istrel
# The KA41 deliverables as a user sees them: the model words and texts, the
# configuration register by memory size and model, the CPU help's title and
# memory rows, the device list and the machine name in a SAVE file.  ferrow
# and hollan choose MicroVAX (0) or VAXserver (1) and reset every device on
# a change; the Infoserver models accept any word and change nothing.
set -eu
fail() { echo "$1"; cat out; exit 1; }
case $(basename "$TAVI_BIN") in
ferrow)
    name="MicroVAX 3100 M10/M20 (KA41-A)"
    model0="MicroVAX 3100 M10/M20" model1="VAXserver 3100 M10/M20" choice=yes ;;
hollan)
    name="MicroVAX 3100 M10e/M20e (KA41-D)"
    model0="MicroVAX 3100 M10e/M20e" model1="VAXserver 3100 M10e/M20e" choice=yes ;;
galdin)
    name="Infoserver 100 (KA41-1)" model0="Infoserver 100" choice=no ;;
istrel)
    name="Infoserver 150 VXT (KA41-2)" model0="Infoserver 150 VXT" choice=no ;;
*) echo "not a KA41 deliverable: $TAVI_BIN"; exit 1 ;;
esac

cat > model.do <<'DO'
show cpu model
examine sysd cfgtst
set cpu model=vaxserver
show cpu model
examine sysd cfgtst
; a prefix selects the first word it begins
set cpu model=m
show cpu model
set cpu model=v
show cpu model
; a model change resets every device, so SYSD rebuilds the register
deposit sysd cfgtst 0
set cpu model=microvax
examine sysd cfgtst
set cpu model=anything
show cpu model
set cpu model=
set cpu model
; memory in 4 MB units less one in the low bits; 4M-32M in steps of 4
set cpu 4m
examine sysd cfgtst
set cpu 32m
examine sysd cfgtst
set cpu 36m
set cpu 2m
set cpu 16m
examine sysd cfgtst
set nar mac=08:00:2B:00:00:01
show devices
save s.sav
DO
"$TAVI_BIN" -q model.do </dev/null >out 2>&1 || fail "exit status $?"

# The configuration register: (memory in 4 MB units - 1) | 0x90 | 0x40 (XS
# enabled) | 0x700 (no RD drive) | 0x800, and 0x20 for the server model
# where the deliverable shows it.
if [ $choice = yes ]; then
    cfg_16m=0FF3 cfg_4m=0FF0 cfg_32m=0FF7
    after_vaxserver=$model1 cfg_vaxserver=0FD3 after_v=$model1 cfg_after_reset=0FF3
    refused=$'$TMP/model.do-15> set cpu model=anything\nInvalid argument\n'
else
    cfg_16m=0FD3 cfg_4m=0FD0 cfg_32m=0FD7
    after_vaxserver=$model0 cfg_vaxserver=0FD3 after_v=$model0 cfg_after_reset=0000
    refused=
fi
{
    printf 'model=%s\nCFGTST:\t%s\n' "$model0" "$cfg_16m"
    printf 'model=%s\nCFGTST:\t%s\n' "$after_vaxserver" "$cfg_vaxserver"
    printf 'model=%s\nmodel=%s\n' "$model0" "$after_v"
    printf 'CFGTST:\t%s\n' "$cfg_after_reset"
    printf '%s' "$refused"
    printf 'model=%s\n' "$model0"
    printf '$TMP/model.do-17> set cpu model=\nInvalid argument\n'
    printf '$TMP/model.do-18> set cpu model\nInvalid argument\n'
    printf 'CFGTST:\t%s\nCFGTST:\t%s\n' "$cfg_4m" "$cfg_32m"
    printf '$TMP/model.do-24> set cpu 36m\nNon-existent parameter\n'
    printf '$TMP/model.do-25> set cpu 2m\nNon-existent parameter\n'
    printf 'CFGTST:\t%s\n' "$cfg_16m"
    printf '%s simulator configuration\n\n' "$name"
    printf 'CPU\tidle disabled, model=%s\n' "$model0"
    printf 'TLB\t2 units\nROM\nNVR\nNAR\tMAC=08:00:2B:00:00:01\nWTC\ttime=vms\nSYSD\nCLK\n'
    printf 'OR\t4 units\nDZ\tlines=4\nRZ\t7 units\nRZB\t7 units\nXS\n'
    printf 'sim> '
} >expected
sed -i "s#$PWD#\$TMP#g" out
diff -u expected out || fail "the console output differs"

# The SAVE file names the machine on its second line.
[ "$(sed -n 2p s.sav)" = "$name" ] || fail "the SAVE file names $(sed -n 2p s.sav)"

# The CPU help: its title follows the model, its memory rows are 4M-32M.
printf 'help cpu\nset cpu model=vaxserver\nhelp cpu\n' >help.do
"$TAVI_BIN" -q help.do </dev/null >out 2>&1 || fail "HELP CPU failed"
{
    printf 'The %s CPU help\n' "$model0" "${model1:-$model0}"
} >expected
grep ' CPU help$' out | diff -u expected - || fail "the CPU help's titles differ"
rows=$(sed -n 's/^ *sim> SET CPU *\([0-9]*M\) .*/\1/p' out | sort -u -n | tr '\n' ' ')
[ "$rows" = "4M 8M 12M 16M 20M 24M 28M 32M " ] || fail "the memory rows are $rows"
