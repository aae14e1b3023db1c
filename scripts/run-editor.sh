#!/bin/sh
# Installs what the editor needs, builds only the editor and starts it.
set -e
cd "$(dirname "$0")/.."
ZR_PACKAGES=editor sh .ci/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_BUILD_TESTS=OFF \
    -DZR_BUILD_BENCH=OFF
cmake --build build --target zrHAEditor
[ -f build/bin/zrhaeditor.cfg ] || cp zrhaeditor/zrhaeditor.cfg.sample build/bin/zrhaeditor.cfg
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then
    exec build/bin/zrHAEditor
fi
echo "No display found: starting the editor under Xvfb on :99." >&2
Xvfb :99 -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
# The Xvfb started here ends with the editor, however the editor ends.
trap 'kill "$xvfb" 2>/dev/null' EXIT INT TERM
sleep 1
status=0
DISPLAY=:99 build/bin/zrHAEditor || status=$?
exit "$status"
