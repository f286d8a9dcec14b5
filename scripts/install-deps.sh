#!/usr/bin/env bash
# Installs the Debian packages that KVServer builds and tests with.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang-format ccache
  libasio-dev libabsl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpcre2-dev
  nlohmann-json3-dev
  libsodium-dev
  libmicrohttpd-dev libgnutls28-dev chromium chromium-driver python3-selenium
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk
  qt6-translations-l10n
  xvfb openbox x11-utils
  python3
  dpkg-dev file lintian librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
$sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
