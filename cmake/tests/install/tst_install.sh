#!/bin/sh
# tst_install.sh <build folder> <generator> <C++ compiler> [<compile and link flags>]
# Installs the build into a temporary prefix and checks that it holds the
# public headers listed by the build and no others, no path of the source
# or build folder in any binary, and, there as in the build folder, no empty
# RUNPATH entry; then builds and runs a project of
# someone else's (consumer/) against it with find_package, compiling all
# installed headers in one file, and starts the installed editor, offscreen, as a
# user who cannot write the prefix. The flags are the build's sanitizer
# options, which a program linking its libraries needs too.
set -e
build=$1
generator=$2
compiler=$3
flags=$4
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../../.." && pwd)
build=$(cd "$build" && pwd)
work=$(mktemp -d)
# A build folder that shares no folder with the source folder but the root:
# a path from one to the other runs through the other's whole path.
elsewhere=$(mktemp -d -p /var/tmp)
editor=""
trap 'status=$?; [ -z "$editor" ] || kill "$editor" 2>/dev/null; chmod -R u+w "$work"; rm -rf "$work" "$elsewhere"; exit "$status"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log"
    exit 1
}

# Every RUNPATH entry of the programs and libraries in the folder names a
# folder: the dynamic loader reads an empty entry as the current folder, and
# would load a library planted where a program is started.
check_runpaths() {
    find "$1" -type f \( -perm -u+x -o -name '*.so*' \) -print | while IFS= read -r file; do
        readelf -h "$file" >/dev/null 2>&1 || continue
        readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p' | while IFS= read -r runpath; do
            case ":$runpath:" in
            *::*)
                echo "$file has an empty RUNPATH entry: '$runpath'"
                exit 1
                ;;
            esac
        done || exit 1
    done
}
check_runpaths "$build"
check_runpaths "$prefix"

# The public headers, and only they.
sort "$build/zr_installed_headers.txt" >"$work/headers.expected"
(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort) >"$work/headers.installed"
if ! cmp -s "$work/headers.expected" "$work/headers.installed"; then
    echo "The installed headers differ from the build's list (< listed, > installed):"
    diff "$work/headers.expected" "$work/headers.installed" | grep '^[<>]'
    exit 1
fi
for internal in ZrCore/zrcachefolder.h ZrEngine/zrvideodecoderprotocol.h; do
    if [ -e "$prefix/include/$internal" ]; then
        echo "The internal header $internal is installed."
        exit 1
    fi
done

# A small library and a program that links it, built with the project's
# source name maps and RUNPATHs in the layouts the project's own build above
# does not take: out of tree with both generators (Make compiles in a
# subfolder of the build folder), and in the source folder itself. None of
# its folders' paths may reach the installed files, its debug information's
# compile folder among them, and the two Ninja build folders, whose paths
# differ in length, install the same files.
layout() {
    name=$1 src=$2 bld=$3 gen=$4 kept=$5
    rm -rf "$work/paths"
    mkdir -p "$work/paths" "$src" "$bld"
    cp -R "$here/paths/." "$src"
    src=$(cd "$src" && pwd)
    bld=$(cd "$bld" && pwd)
    { cmake -S "$src" -B "$bld" -G "$gen" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER="$compiler" -DZR_SOURCE_DIR="$source" &&
        cmake --build "$bld" &&
        cmake --install "$bld" --prefix "$work/paths/prefix"; } >"$work/paths.log" 2>&1 || {
        cat "$work/paths.log"
        exit 1
    }
    for path in "$src" "$bld"; do
        holders=$(grep -r -l -a -F "$path" "$work/paths/prefix" || true)
        if [ -n "$holders" ]; then
            echo "$name: installed files hold the path $path; their compile folders:"
            for holder in $holders; do
                echo "  $holder:"
                readelf --debug-dump=info "$holder" | grep DW_AT_comp_dir
            done
            exit 1
        fi
    done
    # The program finds the library through its installed RUNPATH.
    "$work/paths/prefix/bin/locator" >/dev/null
    check_runpaths "$bld"
    check_runpaths "$work/paths/prefix"
    mv "$work/paths/prefix" "$kept"
    rm -rf "$src" "$bld"
}

# Sanitized code carries the path of each of its source files, for the
# sanitizers' reports: only a build without them is fit to ship, and only
# there are paths looked for, and all headers compiled together.
header_list=""
if [ -z "$flags" ]; then
    layout "Out of tree" "$work/tree/source" "$elsewhere/build" "$generator" "$work/installed.elsewhere"
    layout "Out of tree (Make)" "$work/tree/source" "$work/elsewhere/build" "Unix Makefiles" "$work/installed.make"
    layout "In the source folder" "$work/tree/source" "$work/tree/source" "$generator" "$work/installed.insource"
    # Make's compile folder, in the debug information, differs from Ninja's.
    if ! diff -r "$work/installed.elsewhere" "$work/installed.insource" >"$work/installed.diff"; then
        echo "Builds in folders whose paths differ in length installed different files:"
        cat "$work/installed.diff"
        exit 1
    fi
    header_list="$build/zr_installed_headers.txt"
    binaries=$(find "$prefix" -type f \( -name '*.so*' -o -perm -u+x \) ! -name '*.h' ! -name '*.cmake')
    for path in "$source" "$build"; do
        holders=$(grep -l -F "$path" $binaries || true)
        if [ -n "$holders" ]; then
            echo "Installed binaries hold the path $path:"
            for holder in $holders; do
                echo "  $holder: $(grep -c -a -F "$path" "$holder") lines"
            done
            exit 1
        fi
    done
fi

cmake -S "$here/consumer" -B "$work/consumer" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DZR_HEADER_LIST="$header_list" \
    >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log"
    exit 1
}
cmake --build "$work/consumer" --parallel 2 >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    exit 1
}
# The consumer logs to its current folder.
cd "$work"
"$work/consumer/zrconsumer"

# The editor, started by a user who cannot write the prefix, with a home of
# its own: it reads its settings from that user's configuration folder and
# logs to that user's data folder. Root writes anywhere: the editor runs as
# nobody then; anyone else's own prefix is made read-only.
home=$work/home
mkdir "$home"
run_as_user=""
if [ "$(id -u)" = 0 ]; then
    chmod 755 "$work"
    chown nobody "$home"
    run_as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
else
    chmod -R a-w "$prefix"
fi
# The editor draws its window in its event loop, which it enters once its
# start has succeeded; a failed start shows a message box instead.
env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES="qt.widgets.painting=true" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    $run_as_user "$prefix/bin/zrHAEditor" >"$work/editor.log" 2>&1 &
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
config="$home/.config/zrHAEditor/zrhaeditor.cfg"
if ! grep -q -F "Config file not found! \"$config\"" "$work/editor.log"; then
    echo "The installed editor did not look for $config:"
    grep -v "^qt.widgets.painting" "$work/editor.log"
    exit 1
fi
echo "The installed editor started."
