#!/usr/bin/env bash
# Checks run-differential itself with stand-in runners, since the real runner
# needs the CPU: equal output and status pass; a changed byte, a different
# status or a guest that did not finish fail.
# Usage: run-differential-test.sh <run-differential>
set -u
differential=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/native" <<'SH'
#!/bin/sh
printf 'line one\nline two\n'
exit 3
SH
printf 'not really an image' >"$work/image.bin"

# name | runner body | expected result of run-differential (0 pass, 1 fail)
cases=(
    "same|printf 'line one\\nline two\\n'; exit 3|0"
    "changed byte|printf 'line one\\nline twO\\n'; exit 3|1"
    "missing newline|printf 'line one\\nline two'; exit 3|1"
    "other status|printf 'line one\\nline two\\n'; exit 4|1"
    "did not finish|printf 'line one\\nline two\\n'; exit 125|1"
)
chmod +x "$work/native"
passed=0 failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name body want <<<"$entry"
    printf '#!/bin/sh\n[ "$1" = "%s" ] || exit 99\n%s\n' "$work/image.bin" "$body" >"$work/runner"
    chmod +x "$work/runner"
    "$differential" "$work/runner" "$work/image.bin" "$work/native" >"$work/out" 2>&1
    got=$?
    if [ "$got" -eq "$want" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name: run-differential exited $got, expected $want"
        cat "$work/out"
    fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
