#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DNIMRA_BUILD_TESTS=ON -DNIMRA_WERROR=ON "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${NIMRA_BUILD_DIR:-build}" --output-on-failure --timeout 600
