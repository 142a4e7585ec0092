#!/bin/sh
# test-mounts.sh setup|cleanup ROOT [UID [GID]]
#
# The volumes that the *AsUserTest cases use, made as root before they run
# and taken away after: small tmpfs mounts below ROOT, their top folders
# root's (as a data disk mounted from fstab has it), each laid out as an
# administrator may have left it for the freedesktop.org Trash. Without root
# nothing is made, and the cases that need a mount skip (or fail where
# VELMORA_REQUIRE_UNPRIVILEGED is set).
set -eu

action=$1
root=$2
uid=${3:-65534}
gid=${4:-$uid}

case $root in
/*/*) ;;
*) echo "test-mounts.sh: ROOT must be an absolute path below a folder, not '$root'" >&2; exit 2 ;;
esac

# The mounts below ROOT, deepest first (bind mounts sit on top of others).
mounts_below_root() {
    awk -v prefix="$root/" 'index($2, prefix) == 1 { print $2 }' /proc/self/mounts | sort -r
}

unmount_all() {
    for point in $(mounts_below_root); do
        umount "$point" || umount -l "$point"
    done
    if [ -n "$(mounts_below_root)" ]; then
        echo "test-mounts.sh: mounts below $root remain" >&2
        exit 1
    fi
}

# volume NAME [extra tmpfs options]: a file system of its own with a folder
# "mine" that the user owns (the files to trash live there).
volume() {
    mkdir -m 0755 "$root/$1"
    mount -t tmpfs -o "size=4m,mode=0755${2:+,$2}" velmora-test "$root/$1"
    mkdir -m 0755 "$root/$1/mine"
    chown "$uid:$gid" "$root/$1/mine"
}

case $action in
setup)
    if [ "$(id -u)" != 0 ]; then
        echo "test-mounts.sh: not root, no test mounts made"
        exit 0
    fi
    # Made by a process of its own, so that any failed step stops it.
    if sh "$0" make "$root" "$uid" "$gid"; then
        exit 0
    fi
    unmount_all
    rm -rf "$root"
    case ${VELMORA_REQUIRE_UNPRIVILEGED:-0} in
    ''|0) echo "test-mounts.sh: no test mounts (mounting failed); the cases that need them skip"; exit 0 ;;
    *) echo "test-mounts.sh: mounting failed, and VELMORA_REQUIRE_UNPRIVILEGED is set" >&2; exit 1 ;;
    esac
    ;;
make)
    unmount_all
    rm -rf "$root"
    mkdir -m 0755 "$root"

    # No .Trash, and the top folder takes no .Trash-$uid: no Trash at all.
    volume bare
    # The administrator's shared trash: a sticky folder anyone may write.
    volume shared
    mkdir -m 1777 "$root/shared/.Trash"
    # A shared trash without the sticky bit must not be used, not even the
    # user's own folder in it.
    volume nosticky
    mkdir -m 0777 "$root/nosticky/.Trash"
    mkdir -m 0700 "$root/nosticky/.Trash/$uid"
    chown "$uid:$gid" "$root/nosticky/.Trash/$uid"
    # A shared trash that is a link to a sticky folder: not used either.
    volume linked
    mkdir -m 1777 "$root/linked/elsewhere"
    ln -s elsewhere "$root/linked/.Trash"
    # A sticky shared trash whose folder of the user's id belongs to another.
    volume foreign
    mkdir -m 1777 "$root/foreign/.Trash"
    mkdir -m 0700 "$root/foreign/.Trash/$uid"
    # The user's own .Trash-$uid, made for them by the administrator.
    volume premade
    mkdir -m 0700 "$root/premade/.Trash-$uid"
    chown "$uid:$gid" "$root/premade/.Trash-$uid"

    # Mount points a user adds as sources: a partition of their own, and a
    # bind mount of one of its folders.
    mkdir -m 0755 "$root/Pictures" "$root/Bound"
    mount -t tmpfs -o "size=4m,mode=0755,uid=$uid,gid=$gid" velmora-test "$root/Pictures"
    mkdir -m 0755 "$root/Pictures/album"
    echo "photo" > "$root/Pictures/album/a.jpg"
    chown -R "$uid:$gid" "$root/Pictures/album"
    mount --bind "$root/Pictures/album" "$root/Bound"

    # Copies of test binaries that the user could not reach where they were built.
    mkdir -m 0755 "$root/bin"
    touch "$root/ready"
    ;;
cleanup)
    [ "$(id -u)" = 0 ] || exit 0
    [ -d "$root" ] || exit 0
    unmount_all
    rm -rf "$root"
    ;;
*)
    echo "usage: test-mounts.sh setup|cleanup ROOT [UID [GID]]" >&2
    exit 2
    ;;
esac
