#!/bin/sh
# Renders every SVG in resources/images/src to resources/images/<name>.png at
# its own size and <name>@2x.png at twice that size, and the application icon
# (resources/icons/src) to resources/icons/telmaron-sync-<size>.png at the
# desktop's icon sizes: 16 px from its own pixel-aligned drawing, the others
# from the scalable one. The PNGs are committed, so the build never needs the
# renderer (Debian package librsvg2-bin).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
src="$root/resources/images/src"
out="$root/resources/images"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt-get install librsvg2-bin" >&2; exit 1; }
for svg in "$src"/*.svg; do
    name=$(basename "$svg" .svg)
    rsvg-convert -z 1 -f png -o "$out/$name.png" "$svg"
    rsvg-convert -z 2 -f png -o "$out/$name@2x.png" "$svg"
done
icons="$root/resources/icons"
for size in 16 22 24 32 48 64 128 256 512; do
    svg="$icons/src/telmaron-sync.svg"
    [ "$size" -gt 16 ] || svg="$icons/src/telmaron-sync-16.svg"
    rsvg-convert -w "$size" -h "$size" -f png -o "$icons/telmaron-sync-$size.png" "$svg"
done
# Optional contact sheet on the app's dark background, for looking them over.
if [ "${1:-}" = "--sheet" ] && command -v montage >/dev/null; then
    sheet="${2:-/tmp/telmaron-images.png}"
    cd "$out"
    set --
    for f in *@2x.png; do set -- "$@" "$f"; done
    montage -background '#1C1C1E' -fill '#DDDDDD' -pointsize 14 -label '%f' "$@" \
        -geometry '128x128>+10+10' -tile 6x "$sheet"
fi
