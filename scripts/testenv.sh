#!/bin/sh
# Runs the given command with the services the tests use: an Xvfb display for
# the OpenGL tests and a PulseAudio null sink for the audio tests. Both are
# started here, waited for until they answer, and stopped by pid at the end;
# everything they write goes to a temporary folder that is removed once they
# have ended. The script exits with the command's status.
# Example: sh scripts/testenv.sh ctest --test-dir build --output-on-failure
set -e
. "$(dirname "$0")/ownxvfb.sh"

work=""
xvfb_pid=""
pulse_pid=""
# PulseAudio writes to its folders, and makes them again, while it shuts down.
cleanup() {
    for pid in $pulse_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pulse_pid $xvfb_pid; do
        wait "$pid" 2>/dev/null || true
    done
    [ -z "$work" ] || rm -rf "$work" || true
}
trap 'status=$?; set +e; cleanup; exit "$status"' EXIT
trap 'exit 130' INT TERM

# Polls the condition (a shell command) for up to a minute.
wait_for() {
    tries=600
    until eval "$1"; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            echo "$2" >&2
            exit 1
        fi
        sleep 0.1
    done
}

work="$(mktemp -d "${TMPDIR:-/tmp}/zrtestenv.XXXXXX")"

start_own_xvfb "$work" || exit 1

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# PulseAudio keeps its cookie and state in the home folder unless told.
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
export PULSE_STATE_PATH="$work/pulse-state"
export PULSE_CONFIG_PATH="$work/pulse-config"
export PULSE_COOKIE="$PULSE_STATE_PATH/cookie"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
    --disallow-exit -L "module-native-protocol-unix auth-cookie='$PULSE_COOKIE'" \
    -L "module-null-sink sink_name=zrnull" >/dev/null 2>&1 &
pulse_pid=$!
export PULSE_SERVER="unix:${PULSE_RUNTIME_PATH}/native"
wait_for 'pactl info >/dev/null 2>&1' "PulseAudio did not start!"
export QT_MEDIA_BACKEND=ffmpeg

status=0
"$@" || status=$?
exit "$status"
