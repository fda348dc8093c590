# deliverables: all
# SHOW VERSION names the machine and the source revision the build came from.
set -u
root=$(cd "$TEST_DIR/../.." && pwd)
out=$(printf 'show version\nexit\n' | "$TAVI_BIN" -q 2>&1 | tr -d '\r')
fail=0
name=$(printf '%s\n' "$out" | sed -n 's/^sim> \(.*\) simulator V4\.0-0 Current$/\1/p')
if [ -z "$name" ]; then
    echo "no version line:"; printf '%s\n' "$out"; fail=1
fi
for line in "    Simulator Framework Capabilities:" "    Host Platform:" \
            "        PCRE RegEx (Version " "        git commit time: "; do
    if ! printf '%s\n' "$out" | grep -qF -- "$line"; then
        echo "missing: $line"; fail=1
    fi
done
id=$(printf '%s\n' "$out" | sed -n 's/^        git commit id: //p')
if top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) &&
   [ "$(cd "$top" && pwd -P)" = "$(cd "$root" && pwd -P)" ]; then
    want=$(git -C "$root" rev-parse HEAD | cut -c1-8)
    if [ "$id" != "$want" ]; then
        echo "commit id '$id', expected '$want'"; fail=1
    fi
elif [ -z "$id" ]; then
    echo "no commit id line"; fail=1
fi
# The start-up banner is one line ending in the short commit id.
banner=$(printf 'exit\n' | "$TAVI_BIN" 2>&1 | tr -d '\r' | sed -n 2p)
case "$banner" in
"$name simulator V4.0-0 Current        git commit id: $id") ;;
*) echo "banner: '$banner'"; fail=1 ;;
esac
exit $fail
