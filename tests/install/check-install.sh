#!/bin/sh
# Installs the build into a temporary prefix, checks the tree and validates the
# desktop entry and the AppStream metainfo. Usage: check-install.sh BUILD VERSION
set -eu
build=$1
version=$2
id=org.velmora.Velmora
prefix=$(mktemp -d /tmp/velmora-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# As `make install` does it: the program stripped.
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

# What lies in the tree, and nothing else.
expected="bin/velmora
share/applications/$id.desktop
share/doc/velmora/copyright
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/velmora.1
share/metainfo/$id.metainfo.xml"
for n in 16 24 32 48 64 128 256 512; do
  expected="$expected
share/icons/hicolor/${n}x${n}/apps/$id.png"
done
expected=$(printf '%s\n' "$expected" | sort)
found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "installed tree differs:
$(printf '%s\n' "$expected" > "$prefix/.expected"; printf '%s\n' "$found" | diff "$prefix/.expected" - || true)"

[ -x "$prefix/bin/velmora" ] || fail "bin/velmora is not executable"
# Stripped: no debugging information and no symbol table.
sections=$(readelf -S -W "$prefix/bin/velmora") || fail "readelf bin/velmora"
! printf '%s\n' "$sections" | grep -Eq ' \.(debug_[a-z_]+|symtab) ' || fail "bin/velmora is not stripped"
# Each PNG has the size of its folder.
for n in 16 24 32 48 64 128 256 512; do
  png="$prefix/share/icons/hicolor/${n}x${n}/apps/$id.png"
  size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$size" = "${n}x${n}" ] || fail "$png is $size"
done

desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx "Exec=velmora" "$desktop" || fail "Exec is not velmora"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -qx "Categories=Utility;FileTools;" "$desktop" || fail "Categories"

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\" date=\"" "$metainfo" || fail "no release $version in the metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
grep -q "<screenshot type=\"default\">" "$metainfo" || fail "no screenshot"

# One licence everywhere: the metainfo's, the copyright file's and the source's LICENSE.
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "project_license"
copyright="$prefix/share/doc/velmora/copyright"
grep -qx "License: GPL-3+" "$copyright" || fail "the copyright file names no GPL-3+"
grep -q "either version 3 of the License, or" "$copyright" || fail "the copyright file lacks the or-later grant"
source=$(cd "$(dirname "$0")/../.." && pwd)
grep -q "^ *Version 3, 29 June 2007$" "$source/LICENSE" || fail "LICENSE is not the GNU GPL version 3"

man="$prefix/share/man/man1/velmora.1"
grep -q "^\.TH VELMORA 1 .*\"Velmora $version\"" "$man" || fail "man page header"
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$man" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"

# The installed program runs from its new place.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/velmora" --version) || fail "velmora --version"
[ "$out" = "Velmora $version" ] || fail "velmora --version said: $out"
echo "installed tree OK"
