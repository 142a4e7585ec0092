#!/bin/sh
# Renders the PNGs that the program loads from the SVGs drawn for it, and the
# application icon at the sizes of the icon theme. The PNGs are committed, so
# the build needs no SVG support; run this after changing an SVG (needs
# rsvg-convert, Debian package librsvg2-bin).
#   tools/images/render-images.sh [repository root]
set -eu
ROOT=${1:-$(dirname "$0")/../..}
IMAGES="$ROOT/resources/images"
ICONS="$ROOT/resources/icons/hicolor"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)"; exit 1; }

# Images drawn in the interface's grey ink get a copy in a light ink for the
# dark appearance; coloured and template images serve both.
DARK="info_40 criteria limitation show_dupes checkmark_header source_switch_off
      itunes_music_playlist playlist_10 smartplaylist_10 SidebarPhotos SidebarAlbum"
for name in $DARK; do
    sed -e 's/#4f5660/#c9ced6/g' -e 's/#2f7fd6/#5aa2ef/g' -e 's/#b4b8be/#5d6168/g' \
        "$IMAGES/$name.svg" >"$IMAGES/dark/$name.svg"
done

render() { # svg, png, scale
    width=$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)".*/\1/p' "$1" | head -1)
    height=$(sed -n 's/.*<svg[^>]* height="\([0-9]*\)".*/\1/p' "$1" | head -1)
    rsvg-convert -w $((width * $3)) -h $((height * $3)) -o "$2" "$1"
}
for svg in "$IMAGES"/*.svg "$IMAGES"/dark/*.svg; do
    base=${svg%.svg}
    render "$svg" "$base.png" 1
    render "$svg" "$base@2x.png" 2
done

APP="$ICONS/scalable/apps/org.velmora.Velmora.svg"
for size in 16 24 32 48 64 128 256 512; do
    mkdir -p "$ICONS/${size}x${size}/apps"
    rsvg-convert -w $size -h $size -o "$ICONS/${size}x${size}/apps/org.velmora.Velmora.png" "$APP"
done

# The resource file lists every PNG the program loads.
QRC="$ROOT/resources/images.qrc"
{
    echo '<!DOCTYPE RCC>'
    echo '<RCC version="1.0">'
    echo '<qresource prefix="/">'
    (cd "$ROOT/resources" && find images icons -name '*.png' | LC_ALL=C sort | sed 's|.*|    <file>&</file>|')
    echo '</qresource>'
    echo '</RCC>'
} >"$QRC"
