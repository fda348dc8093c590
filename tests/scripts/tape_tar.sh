# deliverables: tape_test_sim
# Tapes against GNU tar (installed by tools/deps): archives tar makes read as
# TAR-format tapes in records of the right size, and archives copied to
# tapes of the other formats, or written onto a tape from a host file
# through the library, are listed by "tar -tvf" and extract byte-identical.
set -u
tar --version 2>/dev/null | grep -q 'GNU tar' || { echo "GNU tar is missing (tools/deps installs tar)"; exit 1; }
. "$TEST_DIR/sim_checks.bash"
expect() {   # <line> : sim.out must hold the line (after the prompts)
    sed 's/^\(sim> \)*//' sim.out | grep -qxF -- "$1" ||
        { echo "FAILED: no line '$1' in:"; cat sim.out; fail=1; }
}

# Files of every kind: text, binary, empty, one of exactly one record, a
# directory.
mkdir -p src/sub
printf 'a line of text\n' >src/a.txt
head -c 30001 /dev/urandom >src/b.bin
: >src/sub/empty
head -c 10240 /dev/urandom >src/d.bin
names=(a.txt b.bin sub/ sub/empty d.bin)
(cd src && tar -cf ../src.tar -b 20 a.txt b.bin sub d.bin) || exit 1
(cd src && tar -cf ../small.tar -b 3 a.txt b.bin) || exit 1
size=$(stat -c %s src.tar)
small=$(stat -c %s small.tar)

# A tar archive read as a TAR tape: records of tar's blocking factor.
sim <<EOF
set noquiet
attach -v -f mt0 tar src.tar
sprec mt0 100000
rdrec mt0
detach mt0
attach -v -f -b mt0 tar 1536 small.tar
detach mt0
attach -v -f -b mt0 tar 4096 src.tar
EOF
expect "contains $size bytes of tape data ($((size / 10240)) records, 1 tapemarks)"
expect "Comprising 1 different sized records (in record size order):"
expect "$(printf '%8u %u byte records' $((size / 10240)) 10240)"
expect "MT0: $((size / 10240)) records, tape mark"
expect "MT0: read 0, end of medium"
expect "$(printf '%8u %u byte records' $((small / 1536)) 1536)"
expect "$(printf '%8u %u byte records' $((size / 4096)) 4096)"
if [ $((size % 4096)) -ne 0 ]; then
    expect "$(printf '%8u %u byte records' 1 $((size % 4096)))"
fi

# The archive copied record by record onto tapes of the writable formats
# that hold 8-bit data, then read back off them.
for format in tavi e11 aws; do
    sim <<EOF
attach -q -f mt0 tar src.tar
attach -q -f mt1 $format copy.$format
tcopy mt0 mt1
wreom mt1
rewind mt1
tsave mt1 out.$format.tar
EOF
    expect "MT0: copied $((size / 10240)) records and 1 tape marks, end of medium"
    expect "MT1: saved $((size / 10240)) records, tape mark"
    check "$format copy is the archive" cmp src.tar "out.$format.tar"
done

# A host file written onto a tape in records through the library.
sim <<EOF
attach -q mt1 loaded.tap
tload mt1 small.tar 1536
rewind mt1
tsave mt1 loaded.tar
EOF
expect "MT1: loaded $((small / 1536)) records, no error"
check "loaded tape is the archive" cmp small.tar loaded.tar

# tar lists and extracts what came back off the tapes.
for archive in out.tavi.tar out.e11.tar out.aws.tar; do
    tar -tvf "$archive" >list.out 2>&1 || { echo "FAILED: tar -tvf $archive"; cat list.out; fail=1; }
    for name in "${names[@]}"; do
        grep -q " $name\$" list.out || { echo "FAILED: $name not listed in $archive"; cat list.out; fail=1; }
    done
    rm -rf x && mkdir x
    check "tar -xf $archive" tar -xf "$archive" -C x
    for name in a.txt b.bin sub/empty d.bin; do
        check "$name from $archive" cmp "src/$name" "x/$name"
    done
done
rm -rf x && mkdir x
check "tar -xf loaded.tar" tar -xf loaded.tar -C x
check "a.txt from the loaded tape" cmp src/a.txt x/a.txt
check "b.bin from the loaded tape" cmp src/b.bin x/b.bin
exit $fail
