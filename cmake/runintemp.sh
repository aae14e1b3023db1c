#!/bin/sh
# Runs a test binary inside a temporary working folder that is removed after,
# which also holds the user's configuration and data folders: no test reads
# or writes the real ones.
dir=$(mktemp -d "${TMPDIR:-/tmp}/zrtest.XXXXXX") || exit 1
cd "$dir" || exit 1
export XDG_CONFIG_HOME="$dir/.config" XDG_DATA_HOME="$dir/.local/share"
"$@"
rc=$?
cd / && rm -rf "$dir"
exit $rc
