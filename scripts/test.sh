#!/bin/sh
# Installs what the project needs, builds it with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test.
set -e
cd "$(dirname "$0")/.."
sh .ci/packages.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZR_SANITIZE=ON
cmake --build build-test
cd build-test
ctest --output-on-failure -j "$(nproc)"
