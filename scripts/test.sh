#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler cache keyed relative to the checkout, so another clone of the same
# sources reuses it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELMARON_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
cd build
# Tests that start a private D-Bus or an X server do so themselves.
ctest --output-on-failure -j2 "$@"
