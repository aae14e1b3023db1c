#!/bin/sh
# Installs what the project needs, then builds the project twice and runs
# every test in both: with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-test), and as built by hand (build, RelWithDebInfo). The benchmarks
# are built in the second only and never run. The tests run under the Xvfb
# display and PulseAudio null sink of scripts/testenv.sh. A compiler warning
# fails both builds.
set -e
cd "$(dirname "$0")/.."
sh .ci/packages.sh
# Optimised for debugging, with line tables only: the sanitizers' reports
# and the debugger's backtraces need no more, and the tests run a fifth
# faster than at -O0, at no cost to the build.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZR_SANITIZE=ON \
    -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "-DCMAKE_CXX_FLAGS_DEBUG=-Og -g1"
cmake --build build-test
# Line tables only here too: the crash handler's backtraces need no more.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_SANITIZE=OFF \
    -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build build

# A test more than there are cores: many tests spend part of their time
# waiting on other processes, the display or the sound server.
jobs=$(($(nproc) + 1))
status=0
sh scripts/testenv.sh ctest --test-dir build-test --output-on-failure -j "$jobs" || status=1
sh scripts/testenv.sh ctest --test-dir build --output-on-failure -j "$jobs" || status=1
exit "$status"
