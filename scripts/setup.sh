#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 and is quick when
# everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  libasio-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev
  libsodium-dev libarchive-dev libbrotli-dev libicu-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-alsa
  libgstreamer1.0-dev gstreamer1.0-pocketsphinx pocketsphinx-en-us espeak-ng
  googletest libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 at-spi2-core python3-dbus xdotool x11-utils
  chromium minisign imagemagick fonts-dejavu-core
  desktop-file-utils appstream
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # Node.js may come from elsewhere than Debian: only ask for it when absent.
  if [[ $p == nodejs || $p == npm ]]; then
    command -v "${p/nodejs/node}" >/dev/null 2>&1 || missing+=("$p")
    continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The client's build tools need Node.js 20 or later (Debian 12's own nodejs
# package is 18).
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if ((node_major < 20)); then
  echo "setup: Node.js 20 or later is needed; found $(node -v 2>/dev/null || echo none)" >&2
  exit 1
fi

# One lock file for the workspaces; reinstall only when it changed.
stamp=node_modules/.tolvane-lock
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
