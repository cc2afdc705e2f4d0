#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with. Safe to run again:
# it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libqscintilla2-qt6-dev
  libpcre2-dev libcurl4-openssl-dev duktape-dev
  libcpp-httplib-dev libssl-dev openssl libbenchmark-dev hyperfine
  fonts-noto-cjk xvfb xauth
  python3 nodejs libre2-dev default-jdk-headless golang-go ruby php-cli
  qt6-translations-l10n libcli11-dev nlohmann-json3-dev
  desktop-file-utils appstream lintian dpkg-dev fakeroot
  dbus at-spi2-core x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
