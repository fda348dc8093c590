# deliverables: disk_test_sim
# VHD containers against an outside implementation (qemu-img and qemu-io of
# qemu-utils): the containers we make are valid VPC images holding the data
# we wrote, and the fixed and dynamic images qemu makes attach here and read
# back what qemu wrote (and qemu reads what we write into them).
set -u
for tool in qemu-img qemu-io; do
    command -v $tool >/dev/null || { echo "$tool is missing (tools/deps installs qemu-utils)"; exit 1; }
done
. "$TEST_DIR/sim_checks.bash"
opts() {   # qemu's VPC driver sized by the footer's current size, as we size it
    echo "driver=vpc,force_size_calc=current_size,file.filename=$1"
}

# --- Our containers, read by qemu ---------------------------------------
# The same sectors go into a dynamic VHD, a fixed VHD and a plain image.
sim <<'EOF'
set dk0 dk10
attach -f dk0 vhd dynamic.vhd
set dk1 dk10
attach -x -f dk1 vhd fixed.vhd
set dk2 dk10
attach -f dk2 tavi plain.img
wraddr dk0 0 16
wraddr dk1 0 16
wraddr dk2 0 16
wrsect dk0 10000 4 90
wrsect dk1 10000 4 90
wrsect dk2 10000 4 90
wrsect dk0 20479 1 165
wrsect dk1 20479 1 165
wrsect dk2 20479 1 165
exit
EOF
for image in dynamic.vhd fixed.vhd; do
    check "qemu-img info $image" qemu-img info -f vpc "$image"
    grep -q '^file format: vpc$' check.out || { echo "FAILED: $image is no VPC image"; cat check.out; fail=1; }
    check "qemu-img info (current size) $image" qemu-img info --image-opts "$(opts $image)"
    grep -q '(10485760 bytes)' check.out || { echo "FAILED: size of $image"; cat check.out; fail=1; }
    # qemu's VPC driver has no consistency check of its own: "not supported"
    # (exit 63) is accepted, any reported problem is not.
    qemu-img check -f vpc "$image" >check.out 2>&1
    status=$?
    if [ $status -ne 0 ] && ! { [ $status -eq 63 ] && grep -q 'does not support checks' check.out; }; then
        echo "FAILED: qemu-img check $image ($status)"; cat check.out; fail=1
    fi
    check "qemu-img compare $image with the plain image" \
        qemu-img compare --image-opts "$(opts $image)" "driver=raw,file.filename=plain.img"
    check "qemu-img convert $image" \
        qemu-img convert --image-opts "$(opts $image)" -O raw "$image.raw"
    check "converted $image equals the plain image" cmp "$image.raw" plain.img
    check "qemu-io pattern of $image" qemu-io -r --image-opts "$(opts $image)" \
        -c 'read -P 90 5120000 2048' -c 'read -P 165 10485248 512'
    if grep -q 'verification failed' check.out; then echo "FAILED: pattern in $image"; cat check.out; fail=1; fi
done
# A dynamic container takes room only for the blocks written (3 of 5).
size=$(stat -c %s dynamic.vhd)
[ "$size" -lt 7000000 ] || { echo "FAILED: dynamic.vhd takes $size bytes"; fail=1; }

# --- qemu's containers, attached here -----------------------------------
for sub in dynamic fixed; do
    check "qemu-img create $sub" qemu-img create -q -f vpc -o subformat=$sub "q_$sub.vhd" 10M
    check "qemu-io write $sub" qemu-io -f vpc -c 'write -P 171 0 4096' -c 'write -P 92 1048576 512' "q_$sub.vhd"
done
qsize=$(qemu-img info -f vpc q_dynamic.vhd | sed -n 's/.*(\([0-9]*\) bytes).*/\1/p' | head -n 1)
last=$((qsize / 512 - 1))
sim <<EOF
set noquiet
attach dk0 q_dynamic.vhd
attach dk1 q_fixed.vhd
show dk0 format
show dk1 format
rdsect dk0 0 9
rdsect dk1 0 9
rdsect dk0 2048 1
rdsect dk1 2048 1
wrsect dk0 4096 2 51
wrsect dk1 4096 2 51
wrsect dk0 $last 1 7
wrsect dk1 $last 1 7
show dk0
exit
EOF
for want in "DK0 0: read 9, AB AB AB AB AB AB AB AB 00" "DK1 0: read 9, AB AB AB AB AB AB AB AB 00" \
            "DK0 2048: read 1, 5C" "DK1 2048: read 1, 5C" "VHD format" \
            "DK0	$((qsize / 1000000))MB, attached to q_dynamic.vhd"; do
    grep -qF "$want" sim.out || { echo "FAILED: expected '$want'"; cat sim.out; fail=1; }
done
# The units were autosized to qemu's disks: their last sector is qemu's.
for sub in dynamic fixed; do
    check "qemu reads what we wrote into q_$sub.vhd" qemu-io -f vpc -r \
        -c 'read -P 51 2097152 1024' -c 'read -P 171 0 4096' -c 'read -P 92 1048576 512' \
        -c "read -P 7 $((qsize - 512)) 512" "q_$sub.vhd"
    if grep -q 'verification failed' check.out; then echo "FAILED: pattern in q_$sub.vhd"; cat check.out; fail=1; fi
done
exit $fail
