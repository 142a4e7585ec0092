#!/bin/sh
# index-driver-store-failure.sh DRIVER
#
# The headless index driver over a home whose data folder is a file: the
# index database cannot be made, so the run must end with status 1 and say
# what failed and where (the alert line), instead of waiting for an index
# that never ends.
set -eu

driver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/a" "$work/home/.local/share"
echo same > "$work/tree/a/x"
echo same > "$work/tree/y"
: > "$work/home/.local/share/org.velmora.Velmora"

status=0
timeout 120 "$driver" --tree "$work/tree" --home "$work/home" 2> "$work/err" || status=$?
cat "$work/err" >&2
if [ "$status" != 1 ]; then
    echo "index-driver-store-failure.sh: status $status, expected 1" >&2
    exit 1
fi
if [ "$(grep -c 'velmora: alert: The index of .tree. cannot be opened' "$work/err")" != 1 ]; then
    echo "index-driver-store-failure.sh: the failure was not told exactly once" >&2
    exit 1
fi
grep -q "org.velmora.Velmora/Databases/.*\.vdb.*: Not a directory" "$work/err" || {
    echo "index-driver-store-failure.sh: the message names no file or reason" >&2
    exit 1
}
