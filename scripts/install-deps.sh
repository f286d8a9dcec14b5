#!/usr/bin/env bash
# Installs the Debian packages that KVServer builds and tests with, and the one npm package that
# the web page's browser tests inject (axe-core, pinned in tests/web/package-lock.json).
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
  libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk
  qt6-translations-l10n
  xvfb openbox x11-utils
  python3
  dpkg-dev file lintian librsvg2-bin
)

root=$(cd "$(dirname "$0")/.." && pwd)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js with npm, from Debian unless the machine has one already.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$root/tests/web/node_modules/axe-core/axe.min.js" ]; then
  echo "Installing axe-core for the browser tests"
  npm ci --prefix "$root/tests/web" --no-audit --no-fund --loglevel=error
fi

# promtool, for the tests of the Prometheus rules (tests/monitoring): taken out of Debian's
# prometheus package into .tools/prometheus, never installed (the package starts a server).
tools=$root/.tools
if [ ! -x "$tools/prometheus/usr/bin/promtool" ]; then
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && apt-get download prometheus >/dev/null 2>&1 ||
     { $sudo_cmd apt-get update -qq && apt-get download prometheus >/dev/null 2>&1; })
  mkdir -p "$tools"
  dpkg-deb -x "$download"/prometheus_*.deb "$tools/prometheus"
fi
