#!/bin/sh
# Runs scripts/testenv.sh again and again with a command that passes and one
# that fails. Each time the script must exit with the command's status, print
# nothing, have ended the services it started, and leave nothing behind in its
# temporary folder or the home folder.
scripts="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zrtestenvtest.XXXXXX")" || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp" "$scratch/home"

# Run inside the script: notes the other children of its shell, the services.
note_services='
for stat in /proc/[0-9]*/stat; do
    read -r pid name state parent rest 2>/dev/null <"$stat" || continue
    [ "$parent" = "$PPID" ] && [ "$pid" != "$$" ] && echo "$pid"
done >"$0"
exit "$1"'

failures=0
run=0
while [ "$run" -lt 20 ]; do
    run=$((run + 1))
    expected=$((run % 2 * 3))
    HOME="$scratch/home" TMPDIR="$scratch/tmp" sh "$scripts/testenv.sh" \
        sh -c "$note_services" "$scratch/services" "$expected" 2>"$scratch/stderr"
    status=$?
    problems=""
    [ "$status" -eq "$expected" ] || problems="$problems exit status $status, not $expected;"
    [ -s "$scratch/stderr" ] && problems="$problems printed: $(cat "$scratch/stderr");"
    left="$(find "$scratch/tmp" "$scratch/home" -mindepth 1)"
    [ -z "$left" ] || problems="$problems left behind: $left;"
    [ "$(wc -l <"$scratch/services")" -eq 2 ] || problems="$problems services: $(cat "$scratch/services");"
    while read -r pid; do
        [ -e "/proc/$pid" ] && problems="$problems service $pid still runs;"
    done <"$scratch/services"
    if [ -n "$problems" ]; then
        echo "run $run:$problems" >&2
        failures=$((failures + 1))
    fi
    rm -rf "$scratch/tmp"/* "$scratch/tmp"/.[!.]* "$scratch/home"/* "$scratch/home"/.[!.]*
done

# A display another server holds is never the one drawn on: the services take
# a free one, and leave the other server running.
run=$((run + 1))
mkdir "$scratch/blocker"
. "$scripts/ownxvfb.sh"
if start_own_xvfb "$scratch/blocker"; then
    taken="$DISPLAY"
    blocker="$xvfb_pid"
    HOME="$scratch/home" TMPDIR="$scratch/tmp" sh "$scripts/testenv.sh" \
        sh -c 'echo "$DISPLAY"' >"$scratch/display" 2>"$scratch/stderr"
    used="$(cat "$scratch/display")"
    if [ -z "$used" ] || [ "$used" = "$taken" ] || ! kill -0 "$blocker" 2>/dev/null; then
        echo "taken display $taken: the services used '$used' $(cat "$scratch/stderr")" >&2
        failures=$((failures + 1))
    fi
    kill "$blocker"
    wait "$blocker" 2>/dev/null
else
    failures=$((failures + 1))
fi
echo "$failures of $run runs failed"
[ "$failures" -eq 0 ]
