#!/usr/bin/env bash
# Builds the Debian package: a release build without tests and without the update check (a
# program installed by the package manager is updated by it), installed under /usr, packed by
# CPack into build-package/ (or $NIMRA_PACKAGE_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${NIMRA_PACKAGE_DIR:-build-package}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DNIMRA_BUILD_TESTS=OFF -DNIMRA_UPDATE_CHECK=OFF "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/*.deb)
dpkg-deb --field "$deb"
echo "$deb"
