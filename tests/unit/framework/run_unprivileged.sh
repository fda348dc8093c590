#!/usr/bin/env bash
# Runs a test program as an unprivileged user when started as root (and the
# host has setpriv), with a temporary directory that user may write.
set -u
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
    exec "$@"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 1777 "$dir"
TEST_TMPDIR=$dir setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
