# The source revision recorded at build time, in a git checkout, in a tree
# exported with "git archive", and in a tree that carries neither.
set -u
root=$(cd "$TEST_DIR/../.." && pwd)
script="$root/cmake/BuildInfo.cmake"
fail=0
check() {   # <what> <file> <id> <time>
    local want="extern const char *const build_git_commit_id = \"$3\";"
    local want_time="extern const char *const build_git_commit_time = \"$4\";"
    if ! grep -qxF "$want" "$2" || ! grep -qxF "$want_time" "$2"; then
        echo "$1: expected $3 / $4, got:"; cat "$2"; fail=1
    fi
}
# A tree exported by git archive: the revision file was filled in.
mkdir -p exported/cmake
echo '0123456789abcdef0123456789abcdef01234567 2026-01-02T03:04:05+00:00' \
    >exported/cmake/source-revision.txt
cmake -DSOURCE_DIR="$PWD/exported" -DOUTPUT="$PWD/exported.cpp" -P "$script"
check "exported tree" exported.cpp 0123456789abcdef0123456789abcdef01234567 \
    2026-01-02T03:04:05+00:00
# A plain copy: the placeholder was never filled in.
mkdir -p copied/cmake
cp "$root/cmake/source-revision.txt" copied/cmake/ 2>/dev/null ||
    printf '$Format:%%H %%cI$\n' >copied/cmake/source-revision.txt
cmake -DSOURCE_DIR="$PWD/copied" -DOUTPUT="$PWD/copied.cpp" -P "$script"
check "plain copy" copied.cpp unknown unknown
# The output is rewritten only when the text changes.
touch -d '2000-01-01' copied.cpp
cmake -DSOURCE_DIR="$PWD/copied" -DOUTPUT="$PWD/copied.cpp" -P "$script"
if [ "$(stat -c %Y copied.cpp)" != "$(date -d 2000-01-01 +%s)" ]; then
    echo "unchanged revision rewrote the file"; fail=1
fi
# In a git checkout, git archive fills in the revision file.
if git -C "$root" rev-parse --show-toplevel >/dev/null 2>&1 &&
   git -C "$root" cat-file -e HEAD:cmake/source-revision.txt 2>/dev/null; then
    got=$(git -C "$root" archive HEAD cmake/source-revision.txt | tar -xO)
    want=$(git -C "$root" log -1 --format='%H %cI' HEAD)
    if [ "$got" != "$want" ]; then
        echo "git archive gave '$got', expected '$want'"; fail=1
    fi
fi
exit $fail
