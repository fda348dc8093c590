#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server (24-bit screen) on
# a display that the server picks itself, so tests running side by side do
# not meet; the server ends with the command.
set -u
if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed (tools/deps installs the xvfb package)" >&2
    exit 1
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/log" >&2
    exit 1
fi
DISPLAY=:$(head -n 1 "$work/display") "$@"
