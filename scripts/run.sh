#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DNIMRA_BUILD_TESTS=OFF
exec "${NIMRA_BUILD_DIR:-build}/app/Nimra正则调试.exe" "$@"
