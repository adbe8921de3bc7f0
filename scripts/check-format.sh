#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format (.clang-format) makes of
# it; `scripts/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/telmaron-format.log; then
    grep -E '^[^ ]+:[0-9]+:[0-9]+: error' /tmp/telmaron-format.log | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    echo "run scripts/check-format.sh --fix" >&2
    exit 1
fi
