#!/bin/sh
# run-as-user.sh UID STAGE BINARY [ARGS...]
#
# Runs a test binary as an ordinary user. As root, through setpriv as
# UID:UID without groups; the binary itself runs unprivileged, not its caller.
# Otherwise it runs as the user we already are. A binary (or the sanitizers'
# suppression file) that UID cannot reach, as in a build below /root, is run
# from a copy in STAGE.
set -eu

uid=$1
stage=$2
binary=$3
shift 3

if [ "$(id -u)" != 0 ]; then
    exec "$binary" "$@"
fi

as_user() {
    setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
}

# copy FILE: a copy in STAGE that UID can read, made atomically (the
# entries of several test binaries run at once).
copy() {
    if [ ! -d "$stage" ]; then
        echo "run-as-user.sh: $1 cannot be reached by uid $uid and there is no $stage to copy it to" >&2
        exit 1
    fi
    target="$stage/$(basename "$1")"
    cp "$1" "$target.$$"
    chmod a+rx "$target.$$"
    mv -f "$target.$$" "$target"
    echo "$target"
}

if ! as_user test -x "$binary"; then
    binary=$(copy "$binary")
fi
if ! as_user test -x "$PWD"; then
    cd "$stage"
fi
# The tests make their folders in the temporary folder: one the user can write.
if [ -n "${TMPDIR:-}" ] && ! as_user test -w "$TMPDIR"; then
    unset TMPDIR
fi
case "${LSAN_OPTIONS:-}" in
*suppressions=*)
    suppressions=$(printf '%s\n' "$LSAN_OPTIONS" | tr ':' '\n' | sed -n 's/^suppressions=//p' | head -n 1)
    if [ -n "$suppressions" ] && ! as_user test -r "$suppressions"; then
        copied=$(copy "$suppressions")
        LSAN_OPTIONS=$(printf '%s\n' "$LSAN_OPTIONS" | tr ':' '\n' | sed "s|^suppressions=.*|suppressions=$copied|" | paste -sd: -)
        export LSAN_OPTIONS
    fi
    ;;
esac

exec setpriv --reuid="$uid" --regid="$uid" --clear-groups "$binary" "$@"
