#!/bin/sh
# Runs a test binary inside a temporary working folder that is removed after.
dir=$(mktemp -d "${TMPDIR:-/tmp}/zrtest.XXXXXX") || exit 1
cd "$dir" || exit 1
"$@"
rc=$?
cd / && rm -rf "$dir"
exit $rc
