#!/usr/bin/env bash
# Runs a test program on a virtual X display with a session bus and the accessibility bus
# published the way a desktop session does it (the root window's AT_SPI_BUS), so Qt's bridge
# turns accessibility on. Exit 77 (skipped) when a tool for it is missing.
set -euo pipefail
for tool in xvfb-run dbus-run-session xprop dbus-send; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
if [ "${1:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$0" --inside "$@"
fi
shift
address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
exec "$@"
