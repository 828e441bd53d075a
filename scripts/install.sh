#!/usr/bin/env bash
# Installs the built application under $PREFIX: the shell with the server
# beside it in lib/tolvane, the client's files in its resource folder "web",
# a launcher in bin, the .desktop entry (which claims tolvane:// links) and
# the icons.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${PREFIX:=/usr/local}"
dest="${DESTDIR:-}$PREFIX"
app="$dest/lib/tolvane"
install -d "$app" "$dest/bin" "$dest/share/applications"
cp -r build/bin/. "$app/"
ln -sf "../lib/tolvane/tolvane" "$dest/bin/tolvane"
if [[ -f apps/desktop/packaging/linux/tolvane.desktop ]]; then
  install -m 0644 apps/desktop/packaging/linux/tolvane.desktop "$dest/share/applications/tolvane.desktop"
fi
# The bundle's 256 x 256 icon is its 128 x 128 icon at double density.
for size in 32 128 256; do
  icon="apps/desktop/icons/${size}x${size}.png"
  [[ $size == 256 ]] && icon="apps/desktop/icons/128x128@2x.png"
  [[ -f $icon ]] || continue
  install -D -m 0644 "$icon" "$dest/share/icons/hicolor/${size}x${size}/apps/tolvane.png"
done
if [[ -z ${DESTDIR:-} ]] && command -v update-desktop-database >/dev/null; then
  update-desktop-database "$dest/share/applications" || true
fi
