#!/usr/bin/env bash
# Checks the Linux desktop integration as a packager's tools see it (after
# scripts/build.sh): the desktop entry passes desktop-file-validate and keeps
# its link handler and names the real window's class (with a display); `make install` into a staging folder
# lays out the entry, the AppStream metainfo (which appstreamcli accepts, its
# release the project's version) and every size of the hicolor icons.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

failures=0
fail() { echo "not ok: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

entry=apps/desktop/packaging/linux/tolvane.desktop
if desktop-file-validate "$entry"; then pass "desktop-file-validate $entry"; else fail "desktop-file-validate $entry"; fi
key() { sed -n "s/^$1=//p" "$entry"; }
[[ $(key StartupWMClass) == Tolvane ]] && pass "StartupWMClass is the window's class" || fail "StartupWMClass is '$(key StartupWMClass)', not Tolvane"
[[ $(key MimeType) == *"x-scheme-handler/tolvane;"* ]] && pass "the entry handles tolvane:// links" || fail "MimeType '$(key MimeType)' lacks x-scheme-handler/tolvane"

# The window's class, as the X server has it, is what the entry names: the
# shell is started with a home of its own and closed again.
if [[ -n ${DISPLAY:-} ]]; then
  home=$(mktemp -d)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    build/bin/tolvane >"$home/shell.log" 2>&1 &
  shell=$!
  window=""
  for _ in $(seq 1 60); do
    window=$(xdotool search --pid "$shell" --onlyvisible 2>/dev/null | head -1)
    [[ -n $window ]] && break
    sleep 0.5
  done
  class=$([[ -n $window ]] && xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
  kill "$shell" 2>/dev/null; wait "$shell" 2>/dev/null
  rm -rf "$home"
  [[ -n $class && $class == "$(key StartupWMClass)" ]] && pass "the window's class is $class" || fail "the window's class is '${class:-unknown}'"
else
  echo "skip: no display for the window's class"
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/usr
if DESTDIR="$stage" PREFIX=$prefix bash scripts/install.sh; then pass "install into a staging folder"; else fail "install into a staging folder"; fi
tree=$stage$prefix

metainfo=$tree/share/metainfo/com.tolvane.app.metainfo.xml
if appstreamcli validate --no-net "$metainfo"; then pass "appstreamcli validate --no-net"; else fail "appstreamcli validate --no-net"; fi
# The whole installed tree: the metainfo's launchable names an entry that is there.
if appstreamcli validate-tree --no-net "$tree"; then pass "appstreamcli validate-tree --no-net"; else fail "appstreamcli validate-tree --no-net"; fi

version=$(sed -n 's/^project(tolvane VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo")
[[ -n $version && $released == "$version" ]] && pass "the release is the project's version ($version)" || fail "the release is '$released', the project's version '$version'"
grep -q '<launchable type="desktop-id">tolvane.desktop</launchable>' "$metainfo" && pass "launchable is tolvane.desktop" || fail "no launchable tolvane.desktop"
grep -q '<mediatype>x-scheme-handler/tolvane</mediatype>' "$metainfo" && pass "the metainfo names the link scheme" || fail "the metainfo lacks x-scheme-handler/tolvane"

cmp -s "$entry" "$tree/share/applications/tolvane.desktop" && pass "the entry is installed" || fail "the entry is not installed as share/applications/tolvane.desktop"
for size in 16 24 32 48 64 128 256 512; do
  icon=$tree/share/icons/hicolor/${size}x${size}/apps/tolvane.png
  got=$(identify -format '%wx%h %m' "$icon" 2>/dev/null)
  [[ $got == "${size}x${size} PNG" ]] && pass "hicolor ${size}x${size} icon" || fail "hicolor ${size}x${size} icon: ${got:-missing}"
done

if ((failures)); then
  echo "$failures check(s) of the Linux desktop integration failed"
  exit 1
fi
echo "the Linux desktop integration checks passed"
