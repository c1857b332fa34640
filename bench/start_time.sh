#!/usr/bin/env bash
# Time from `scripts/run` to the tray icon on screen, on a tree built already: starts an Xvfb
# with a tray host (unless DISPLAY is set), runs the script `runs` times (3 by default) with a
# fresh home and prints each start's figure. The first start also builds what is out of date.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VEL_START_TIME_INNER:-}" ]; then
    VEL_START_TIME_INNER=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
runs="${1:-3}"
trayer --SetDockType true --expand true --widthtype request --edge top --align right \
    >/dev/null 2>&1 &
tray=$!
sleep 1
# The icon is the program's window embedded at the corner of the tray's panel.
icon_shown() {
    xwininfo -root -tree 2>/dev/null | grep -Eq '\("velmoranth" "Velmoranth"\) +[0-9]{1,2}x[0-9]{1,2}\+0\+0'
}
for i in $(seq "$runs"); do
    home=$(mktemp -d)
    runtime=$(mktemp -d)
    start=$(date +%s%N)
    HOME="$home" XDG_RUNTIME_DIR="$runtime" scripts/run >/dev/null 2>&1 &
    program=$!
    until icon_shown; do
        if ! kill -0 "$program" 2>/dev/null; then
            echo "start $i: the program ended before its icon showed" >&2
            exit 1
        fi
        sleep 0.02
    done
    end=$(date +%s%N)
    echo "start $i: tray icon after $(((end - start) / 1000000)) ms"
    kill "$program"
    wait "$program" 2>/dev/null || true
    rm -rf "$home" "$runtime"
done
kill "$tray" 2>/dev/null || true
