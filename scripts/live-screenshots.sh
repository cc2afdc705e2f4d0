#!/usr/bin/env bash
# Screenshots of live matching's colours with a match's tooltip, in a light and a dark palette,
# on a virtual X server: live-light.png and live-dark.png in the folder given (default: .).
# Needs xvfb, openbox, xdotool and ImageMagick's import; the build must have -DNIMRA_BUILD_BENCH=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-.}
shot=${NIMRA_BUILD_DIR:-$root/build}/bench/live_screenshot
for theme in light dark; do
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        openbox & wm=$!
        sleep 1
        "$0" "$1" & app=$!
        sleep 5
        eval "$(xdotool search --name "Nimra正则调试" getwindowgeometry --shell | head -5)"
        import -window root -crop "$((WIDTH + 20))x$((HEIGHT + 40))+$((X - 10))+$((Y - 35))" +repage "$2"
        kill $app $wm' "$shot" "$theme" "$out/live-$theme.png"
done
