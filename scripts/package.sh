#!/usr/bin/env bash
# Builds the Debian packages kvserverd (the service, kvserverctl, kvclient) and kvserver (the
# window) into build-package/packages/ (or $KV_BUILD_DIR/packages/) and checks them with lintian.
#   scripts/package.sh              both packages
#   scripts/package.sh --no-window  only kvserverd (no Qt needed)
#   scripts/package.sh --no-lint    skip lintian
# Prints the paths of the packages, one a line, as its last output.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KV_BUILD_DIR:-build-package}
ui=ON
lint=1
for arg in "$@"; do
  case "$arg" in
    --no-window) ui=OFF ;;
    --no-lint) lint=0 ;;
    *) echo "usage: scripts/package.sh [--no-window] [--no-lint]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh

# Debian's hardening flags (PIE, RELRO and BIND_NOW, fortified functions, stack protector).
# Warnings stay warnings here: the test builds treat them as errors already.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The packages' dates follow the last commit, so the same commit gives the same packages.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DKV_BUILD_UI="$ui" -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF -DKV_WERROR=OFF >/dev/null
cmake --build "$build"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$PWD/packages" >/dev/null)
rm -rf "$build/packages/_CPack_Packages"

mapfile -t debs < <(find "$build/packages" -maxdepth 1 -name '*.deb' | sort)
[ ${#debs[@]} -gt 0 ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
if [ "$lint" = 1 ]; then
    # Errors and warnings fail; the informational tags left are explained in cmake/Packaging.cmake.
  lintian --fail-on error,warning "${debs[@]}"
fi
printf '%s\n' "${debs[@]}"
