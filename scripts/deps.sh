#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only when one is missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ ccache clang pkg-config zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libgmp-dev nettle-dev unicode-data libstb-dev libsquish-dev
  libx11-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core xvfb
  libsamplerate0-dev libsoxr-dev
  python3 libegl-dev libgles-dev iproute2 iputils-tracepath
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
