#!/bin/sh
# One synchronous command round trip (SendCommandRaw, fresh connection) beside
# curl fetching the same URL from the same simulated camera, in one run.
# Usage: bench/http_vs_curl.sh BUILD_DIR
set -eu
build=${1:-build}
bin=$(readlink -f "$(find "$build" -name bench_camera -type f | head -n1)")
"$bin" --benchmark_filter='BM_SendCommandRaw|BM_CurlSameUrl' --benchmark_min_time=2 2>/dev/null | tee /dev/stderr |
    awk '/^BM_SendCommandRaw/ {ours=$2} /^BM_CurlSameUrl/ {curl=$2}
         END { if (curl > 0) printf "SendCommandRaw / curl time_total: %.2f (goal: at most 2)\n", ours / curl }'
