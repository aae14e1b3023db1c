#!/bin/sh
# Installs what the project needs, builds it with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test. OpenGL tests draw on an
# Xvfb display and audio tests play into a PulseAudio null sink; both are
# started here and stopped by pid.
set -e
cd "$(dirname "$0")/.."
sh .ci/packages.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZR_SANITIZE=ON
cmake --build build-test

xvfb_pid=""
pulse_pid=""
cleanup() {
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$XDG_RUNTIME_DIR" ] && rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT INT TERM

display=99
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":${display}"

export XDG_RUNTIME_DIR="$(mktemp -d "${TMPDIR:-/tmp}/zrpulse.XXXXXX")"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
    --disallow-exit -L "module-native-protocol-unix" \
    -L "module-null-sink sink_name=zrnull" >/dev/null 2>&1 &
pulse_pid=$!
export PULSE_SERVER="unix:${XDG_RUNTIME_DIR}/pulse/native"
export QT_MEDIA_BACKEND=ffmpeg
sleep 1

cd build-test
ctest --output-on-failure -j "$(nproc)"
