#!/bin/sh
# tst_install.sh <build folder> <generator> <C++ compiler> [<compile and link flags>]
# Installs the build into a temporary prefix, then builds and runs a project
# of someone else's (consumer/) against it with find_package, and starts the
# installed editor, offscreen. The flags are the build's sanitizer options,
# which a program linking its libraries needs too.
set -e
build=$1
generator=$2
compiler=$3
flags=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
editor=""
trap 'status=$?; [ -z "$editor" ] || kill "$editor" 2>/dev/null; rm -rf "$work"; exit "$status"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log"
    exit 1
}

cmake -S "$here/consumer" -B "$work/consumer" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log"
    exit 1
}
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    exit 1
}
# The consumer and the editor log to their current folder.
cd "$work"
"$work/consumer/zrconsumer"

# The editor draws its window in its event loop, which it enters once its
# start has succeeded; a failed start shows a message box instead.
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.widgets.painting=true" \
    "$prefix/bin/zrHAEditor" >"$work/editor.log" 2>&1 &
editor=$!
until grep -q "^qt.widgets.painting: Drawing .* of zrHAEditor(" "$work/editor.log"; do
    if ! kill -0 "$editor" 2>/dev/null; then
        wait "$editor" || echo "The installed editor ended with status $?."
        cat "$work/editor.log"
        exit 1
    fi
    sleep 0.1
done
if grep -q "QMessageBox" "$work/editor.log"; then
    echo "The installed editor showed a message box:"
    grep -v "^qt.widgets.painting" "$work/editor.log"
    exit 1
fi
echo "The installed editor started."
