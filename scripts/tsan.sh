#!/bin/sh
# Builds the libraries and their threaded tests with ThreadSanitizer
# (build-tsan, -DZR_TSAN=ON) and runs those tests under scripts/testenv.sh.
# A report fails its test. The reports that the suppression file names are
# hand-offs inside Qt or glibc that TSan cannot see; none is in the
# project's code. Too slow for the test command: run it by hand after a
# change to threaded code.
# Usage: sh scripts/tsan.sh [jobs], by default as many jobs as cores.
set -e
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"

# tst_globalinstances races in processes forked from the threaded test
# program, where ThreadSanitizer cannot follow: the test command runs it.
tests="tst_threadpool tst_queue tst_queuepool tst_queueprocess tst_logger tst_object
    tst_process tst_timemeasure tst_eventfilter
    tst_fileloader tst_fileloaders tst_filestorage tst_archivestorage
    tst_spritespool tst_objfactory tst_3dmotionstorage
    tst_3dbspreader tst_3dobject tst_terraingen"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_TSAN=ON \
    -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-tsan -j "$jobs" --target zrcore_tests tst_queuepool tst_queueprocess zrextras_tests \
    zrengine_tests

pattern="^($(echo $tests | tr ' ' '|'))\$"
# die_after_fork: QProcess and the tests' crashing helpers fork from threaded
# programs; the children exec another program or end.
TSAN_OPTIONS="suppressions=$(pwd)/testsupport/tsan.supp second_deadlock_stack=1 die_after_fork=0 $TSAN_OPTIONS" \
    exec sh scripts/testenv.sh ctest --test-dir build-tsan -R "$pattern" --output-on-failure -j "$jobs"
