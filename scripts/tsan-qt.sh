#!/bin/sh
# Builds QtCore and QtTest of the installed QtBase again with
# ThreadSanitizer, in build-tsan-qt: Debian's source of the very version
# installed, with Debian's patches and configuration, so that the two stand
# in for the installed ones under the rest of Qt (scripts/tsan.sh checks that
# every symbol resolves). Qt's locks, event queues, threads and thread pool
# are then seen by ThreadSanitizer; Qt's tools are Debian's. The source is
# fetched and Qt built once; a later run only checks that nothing is left to
# build.
# Qt's build dependencies: ZR_PACKAGES=tsan sh .ci/packages.sh.
# Usage: sh scripts/tsan-qt.sh [jobs]
set -e
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"
top="$(pwd)/build-tsan-qt"
version="$(dpkg-query -W -f '${source:Version}' libqt6core6)"
dsc="$top/qt6-base_${version#*:}.dsc"
mkdir -p "$top"

# apt-get with a list of Debian's source packages of its own, in the folder.
if [ ! -f "$dsc" ]; then
    mkdir -p "$top/apt/lists/partial" "$top/apt/archives/partial" "$top/apt/parts"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat > "$top/apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
    set -- -o "Dir::Etc::SourceList=$top/apt/sources.list" \
        -o "Dir::Etc::SourceParts=$top/apt/parts" -o "Dir::State::Lists=$top/apt/lists" \
        -o "Dir::Cache=$top/apt"
    apt-get -q "$@" update
    (cd "$top" && apt-get -q "$@" source --download-only "qt6-base=$version")
fi
# dpkg-source applies Debian's patches as it unpacks.
if [ ! -d "$top/source" ]; then
    rm -rf "$top/source.new"
    dpkg-source -x "$dsc" "$top/source.new"
    mv "$top/source.new" "$top/source"
fi

# Debian's configuration (debian/rules) but for the SQL drivers, CUPS and
# GTK, whose modules are not built here. Qt's tools are taken from the
# system: built with ThreadSanitizer they would slow the build several times.
# QProcess starts its children with fork, not with clone(CLONE_VM) as it
# does with pidfd: a child sharing the parent's memory runs instrumented
# code on ThreadSanitizer's state of the parent's thread, which then loses
# what that thread does next and reports races that are none.
# A build configured otherwise is configured again.
options="-DFEATURE_forkfd_pidfd=OFF"
if [ ! -f "$top/build/build.ninja" ] || [ "$(cat "$top/build/zr-options" 2>/dev/null)" != "$options" ]; then
    rm -rf "$top/build"
    cmake -S "$top/source" -B "$top/build" -G Ninja --log-level=STATUS $options \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_FORCE_FIND_TOOLS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$top/install" -DFEATURE_sanitize_thread=ON \
        -DBUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
        -DFEATURE_mimetype_database=OFF -DFEATURE_dbus_linked=ON \
        -DFEATURE_accessibility=ON -DFEATURE_doubleconversion=ON -DFEATURE_glib=ON \
        -DFEATURE_icu=ON -DFEATURE_pcre2=ON -DFEATURE_system_pcre2=ON -DFEATURE_zlib=ON \
        -DFEATURE_ssl=ON -DFEATURE_libproxy=ON -DFEATURE_system_proxies=ON \
        -DFEATURE_fontconfig=ON -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON \
        -DFEATURE_directfb=OFF -DFEATURE_jpeg=ON -DFEATURE_system_jpeg=ON \
        -DFEATURE_png=ON -DFEATURE_system_png=ON -DFEATURE_system_libb2=ON \
        -DFEATURE_system_sqlite=ON -DFEATURE_sctp=ON -DFEATURE_rpath=OFF \
        -DFEATURE_relocatable=OFF
    echo "$options" > "$top/build/zr-options"
fi
cmake --build "$top/build" -j "$jobs" --target Core Test
