#!/bin/sh
# Builds the whole project with ThreadSanitizer (build-tsan, -DZR_TSAN=ON)
# and runs every test under scripts/testenv.sh but those left out below. A
# report fails its test. testsupport/tsan.supp names what ThreadSanitizer
# cannot see inside other libraries; see the README. Too slow for the test
# command: run it by hand after a change to threaded code.
# Usage: sh scripts/tsan.sh [jobs], by default as many jobs as cores.
set -e
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"

# Left out, each for its reason:
# - tst_gl_*: OpenGL on the X display runs Mesa's software driver, whose
#   threads hand off through its own futexes, unseen by ThreadSanitizer.
# - tst_crashhandler: its crashing children are forked from threaded
#   programs and traced; ThreadSanitizer's runtime cannot follow a fork.
# - tst_globalinstances: races in processes forked from the threaded test
#   program, likewise; the test command runs it.
# - tst_mainwindow*, tst_dialogforms, tst_dialogmainscreen, tst_dialogsprites,
#   tst_dialogstory and tst_capturesurface: the editor runs no thread of its
#   own, and the surface none beside the test's; QtGui scales and converts
#   their large images on Qt's thread pool, handing the pieces over inside
#   QtCore, unseen, which is every report there.
skipped="tst_gl_.* tst_crashhandler tst_globalinstances tst_mainwindow.* tst_dialogforms
    tst_dialogmainscreen tst_dialogsprites tst_dialogstory tst_capturesurface"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_TSAN=ON \
    -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-tsan -j "$jobs"

pattern="^($(echo $skipped | tr ' ' '|'))\$"
# die_after_fork: QProcess and the tests' own helpers fork from threaded
# programs; the children exec another program or end.
TSAN_OPTIONS="suppressions=$(pwd)/testsupport/tsan.supp second_deadlock_stack=1 die_after_fork=0 $TSAN_OPTIONS" \
    exec sh scripts/testenv.sh ctest --test-dir build-tsan -E "$pattern" --output-on-failure -j "$jobs"
