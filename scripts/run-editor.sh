#!/bin/sh
# Installs what the project needs, builds it and starts the editor.
set -e
cd "$(dirname "$0")/.."
sh .ci/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_BUILD_TESTS=OFF
cmake --build build
if [ -x build/bin/zrHAEditor ]; then
    [ -f build/bin/zrhaeditor.cfg ] || cp zrhaeditor/zrhaeditor.cfg.sample build/bin/zrhaeditor.cfg
    if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
        echo "No display found: starting the editor under Xvfb on :99." >&2
        Xvfb :99 -screen 0 1280x1024x24 >/dev/null 2>&1 &
        export DISPLAY=:99
        sleep 1
    fi
    exec build/bin/zrHAEditor
fi
echo "The editor was not built." >&2
exit 1
