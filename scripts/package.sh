#!/usr/bin/env bash
# Builds the Debian package of TELMARON sync. with CPack and checks it with
# lintian:
#
#   scripts/package.sh [build folder]     default: build, as scripts/test.sh
#
# Builds the three programs only (not the tests: CMAKE_SKIP_INSTALL_ALL_DEPENDENCY)
# and strips them in the package; the .deb lands in the build folder. Dependencies come from dpkg-shlibdeps. Lintian errors fail the
# script; its warnings are printed (see README.md, "Install and package").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELMARON_WERROR=ON \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target telmaron-sync telmaron-cli qlt-camsim
(cd "$dir" && cpack -G DEB)
deb=$(ls -t "$dir"/telmaron-sync_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
# --fail-on error: warnings are reported, errors fail.
lintian --fail-on error --info "$deb"
echo "lintian: no errors"
