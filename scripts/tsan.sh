#!/bin/sh
# Builds the whole project with ThreadSanitizer (build-tsan, -DZR_TSAN=ON)
# and runs every test under scripts/testenv.sh but those left out below, on
# a QtCore and QtTest built with ThreadSanitizer too (scripts/tsan-qt.sh), so
# that the hand-offs made inside Qt are seen. Nothing is suppressed: a
# report fails its test. Too slow for the test command: run it by hand after
# a change to threaded code.
# Usage: sh scripts/tsan.sh [jobs], by default as many jobs as cores.
set -e
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"

sh scripts/tsan-qt.sh "$jobs"
qt="$(pwd)/build-tsan-qt/build"

# Left out, each for its reason:
# - tst_gl_*: OpenGL on the X display runs Mesa's software driver, whose
#   threads hand off through its own futexes, unseen by ThreadSanitizer.
# - tst_crashhandler: its crashing children are forked from threaded
#   programs and traced; ThreadSanitizer's runtime cannot follow a fork.
# - tst_globalinstances: races in processes forked from the threaded test
#   program, likewise; the test command runs it.
# - tst_mainwindow*, tst_dialogforms, tst_dialogmainscreen, tst_dialogsprites
#   and tst_dialogstory: the editor runs no thread of its own, but QtGui
#   scales and converts its large images on Qt's thread pool, and QtGui and
#   QtWidgets are the system's, not built with ThreadSanitizer: their
#   inlined QMutex calls go unmarked, and what their pool threads write is
#   handed over unseen, which is every report there.
# - tst_midiconverter: its playback test plays through PulseAudio, whose
#   client library passes audio blocks between its own threads through its
#   own lock-free lists, unseen; every report there is inside libpulse.
# Left out inside a test (a QSKIP under ZR_THREAD_SANITIZER where the test
# runs it), each for its reason:
# - tst_exitmidwork, endMidWork's "threads loading, main returns": the
#   child's own threads load as main destroys the application object, and
#   the loader's messages go through QCoreApplication::translate(),
#   thread-safe in Qt, which reads the object's pointer that its destructor
#   clears unordered; likewise objectsInStaticStorageEndWhole's "a thread
#   recording as main returns", whose recording thread's image writer
#   translates its texts.
# - tst_exitmidwork, itemsEndWholeOnAnyThreadAndAcrossForks's "producers at
#   work, main leaves first and the last of them ends the process": main
#   leaves with pthread_exit() and the last producer to end is to end the
#   child, but ThreadSanitizer's runtime keeps a thread of its own that
#   never ends, so no thread of the child is the last.
# - tst_archivestorage, memoryNearTheArchiveSize (both rows): it weighs the
#   store's heap against the archive's size, and ThreadSanitizer's allocator
#   and shadow memory set their own memory use (the sanitizer build of the
#   test command skips it too).
# - tst_object, loggerMakingItsObjectsFailingCallAgain's "a queue's call
#   after the end, exit() on another thread": in a forked child,
#   ThreadSanitizer's runtime still holds the parent's threads, and reports
#   a new thread that gets the id of one of them.
# - tst_processend, staticMadeAsTheProcessForks: ThreadSanitizer's own
#   pthread_once knows nothing of forks, and the child waits for ever for
#   the making that one of its parent's threads began.
# - tst_videograbberreentry, deletionInsideACall's rows where, during a grab
#   (its reader emits the grabber's signals on the reader's own thread):
#   - a slot calls the grabber's deleteLater(): inside Qt, the flag it sets
#     shares its word with the one the reader's emission reads unlocked;
#   - a slot on the reader's thread deletes the grabber or its parent: an
#     object deleted from another thread than its own, which Qt forbids
#     (so also readerSlotWaitsForTheGrabbingThread's "the first frame's
#     slot, once it deleted the grabber");
#   - the grabber is deleted on its own thread: Qt's code after the reader's
#     slots may still read what that frees, which the grabber does not order
#     yet.
skipped="tst_gl_.* tst_crashhandler tst_globalinstances tst_mainwindow.* tst_dialogforms
    tst_dialogmainscreen tst_dialogsprites tst_dialogstory tst_midiconverter"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_TSAN=ON \
    -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-tsan -j "$jobs"

# QtCore and QtTest from there, Qt's plugins from the system (that QtCore
# looks for them where it would be installed); Qt's own event dispatcher
# rather than glib's.
export LD_LIBRARY_PATH="$qt/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export QT_PLUGIN_PATH=/usr/lib/x86_64-linux-gnu/qt6/plugins
export QT_NO_GLIB=1
# Every symbol the programs and the installed libraries they load (the rest
# of Qt, QuaZip...) take from QtCore and QtTest is found in those built there.
for program in build-tsan/bin/* build-tsan/lib/* build-tsan/libexec/*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    if ldd -r "$program" 2>&1 | grep -E 'undefined symbol|not found'; then
        echo "$program does not run on the Qt of build-tsan-qt!" >&2
        exit 1
    fi
done

pattern="^($(echo $skipped | tr ' ' '|'))\$"
# die_after_fork: QProcess and the tests' own helpers fork from threaded
# programs; the children exec another program or end.
TSAN_OPTIONS="second_deadlock_stack=1 die_after_fork=0 $TSAN_OPTIONS" \
    exec sh scripts/testenv.sh ctest --test-dir build-tsan -E "$pattern" --output-on-failure -j "$jobs"
