#!/usr/bin/env bash
# Installs what is missing, builds, and starts TELMARON sync. Extra arguments go
# to the app, e.g. `scripts/run.sh --demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target telmaron-sync
exec build/app/telmaron-sync "$@"
