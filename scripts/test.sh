#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#
#   scripts/test.sh [ctest arguments]   GCC build in build/, every test
#   scripts/test.sh --sanitize          clang build with AddressSanitizer and
#                                       UndefinedBehaviorSanitizer in build-asan/:
#                                       every test, then each fuzz harness for
#                                       FUZZ_SECONDS (default 60) on a scratch
#                                       copy of its corpus
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

if [ "${1:-}" = "--sanitize" ]; then
    shift
    exec scripts/sanitize.sh "$@"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELMARON_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
cd build
# Tests that start a private D-Bus or an X server do so themselves. Most of
# the suite waits on sockets, timers and other processes asleep, so twice as
# many binaries as cores run at once (the longest start first).
ctest --output-on-failure -j"$(($(nproc) * 2))" "$@"
