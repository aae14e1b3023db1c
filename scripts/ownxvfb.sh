# Sourced by the scripts that need a display of their own. start_own_xvfb
# starts an Xvfb on a display no other server holds (Xvfb picks it and writes
# its number once it listens), sets xvfb_pid and exports DISPLAY; it fails
# with a message when Xvfb does not come up, so nothing ever draws on a
# display someone else started.
# Usage: start_own_xvfb FOLDER (a folder of the caller's own, for the number)
start_own_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    tries=600
    until grep -q . "$1/display" 2>/dev/null; do
        if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$tries" -le 0 ]; then
            echo "Xvfb did not start!" >&2
            return 1
        fi
        tries=$((tries - 1))
        sleep 0.1
    done
    DISPLAY=":$(cat "$1/display")"
    export DISPLAY
}
