#!/usr/bin/env bash
# Installs the built application under $PREFIX: the shell with the server
# beside it in lib/tolvane, the client's files in its resource folder "web",
# a launcher in bin, the .desktop entry (which claims tolvane:// links), the
# AppStream metainfo and the icons. Only the product is installed: the test
# programs that share build/bin stay behind.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${PREFIX:=/usr/local}"
dest="${DESTDIR:-}$PREFIX"
app="$dest/lib/tolvane"
bin=build/bin

for item in "$bin/tolvane" "$bin/tolvane-server" "$bin/server/tolvane-server.mjs" "$bin/web/index.html" build/linux/com.tolvane.app.metainfo.xml; do
  if [[ ! -e $item ]]; then
    echo "install: $item is missing; build first (make build)" >&2
    exit 1
  fi
done

install -d "$app" "$dest/bin" "$dest/share/applications"
install -m 0755 "$bin/tolvane" "$bin/tolvane-server" "$app/"
# The server's bundle and the client's files replace any earlier install, so
# that no chunk of an older client is left in "web".
rm -rf "$app/server" "$app/web"
cp -r "$bin/server" "$app/server"
cp -r "$bin/web" "$app/web"
ln -sfn "../lib/tolvane/tolvane" "$dest/bin/tolvane"

install -m 0644 apps/desktop/packaging/linux/tolvane.desktop "$dest/share/applications/tolvane.desktop"
install -D -m 0644 build/linux/com.tolvane.app.metainfo.xml "$dest/share/metainfo/com.tolvane.app.metainfo.xml"
# Every size of the icon theme's application icons. The bundle's 256 x 256
# icon is its 128 x 128 icon at double density, its 512 x 512 icon is
# icon.png; the other sizes are named by their size.
for size in 16 24 32 48 64 128 256 512; do
  case $size in
    256) icon=apps/desktop/icons/128x128@2x.png ;;
    512) icon=apps/desktop/icons/icon.png ;;
    *) icon="apps/desktop/icons/${size}x${size}.png" ;;
  esac
  install -D -m 0644 "$icon" "$dest/share/icons/hicolor/${size}x${size}/apps/tolvane.png"
done
if [[ -z ${DESTDIR:-} ]]; then
  if command -v update-desktop-database >/dev/null; then update-desktop-database "$dest/share/applications" || true; fi
  if command -v gtk-update-icon-cache >/dev/null; then gtk-update-icon-cache -q -t "$dest/share/icons/hicolor" || true; fi
fi
