#!/bin/sh
# Installs what the editor needs, builds only the editor and starts it.
set -e
cd "$(dirname "$0")/.."
. scripts/ownxvfb.sh
ZR_PACKAGES=editor sh .ci/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_BUILD_TESTS=OFF \
    -DZR_BUILD_BENCH=OFF
cmake --build build --target zrHAEditor
[ -f build/bin/zrhaeditor.cfg ] || cp zrhaeditor/zrhaeditor.cfg.sample build/bin/zrhaeditor.cfg
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then
    exec build/bin/zrHAEditor
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/zreditor.XXXXXX")"
xvfb_pid=""
# The Xvfb started here ends with the editor, however the editor ends.
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
start_own_xvfb "$work"
echo "No display found: the editor runs under its own Xvfb on $DISPLAY." >&2
status=0
build/bin/zrHAEditor || status=$?
exit "$status"
