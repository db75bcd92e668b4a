#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only when one is missing.
set -euo pipefail
# One package per line, sorted, so that branches adding packages merge cleanly.
packages=(
  ccache
  clang
  clang-format
  cmake
  fonts-dejavu-core
  g++
  iproute2
  iputils-tracepath
  libabsl-dev
  libasound2-dev
  libbenchmark-dev
  libboost-dev
  libbox2d-dev
  libcal3d12-dev
  libcgal-dev
  libclang-rt-dev
  libdeflate-dev
  libcurl4-openssl-dev
  libegl-dev
  libegl-mesa0
  libexpat1-dev
  libfftw3-dev
  libfontconfig-dev
  libfreetype-dev
  libgdal-dev
  libgeos-dev
  libgl1-mesa-dri
  libgles-dev
  libglm-dev
  libgmock-dev
  libgmp-dev
  libgtest-dev
  libmeshoptimizer-dev
  libmp3lame-dev
  libmpg123-dev
  libopenal-dev
  libpango1.0-dev
  libre2-dev
  libsamplerate0-dev
  libsndfile1-dev
  libsoxr-dev
  libsqlite3-dev
  libsquish-dev
  libssl-dev
  libstb-dev
  libx11-dev
  libxcursor-dev
  libxfixes-dev
  libxi-dev
  libxrandr-dev
  libxtst-dev
  libyuv-dev
  lld
  nettle-dev
  ninja-build
  pkg-config
  python3
  unicode-data
  xvfb
  zlib1g-dev
)
# One query for all of them, so that a run with nothing missing stays quick.
installed=" $( (dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true) |
  awk '$NF == "installed" { print $1 }' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
