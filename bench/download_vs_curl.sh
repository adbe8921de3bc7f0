#!/bin/sh
# Downloads a file of SIZE MiB (default 1024) from the simulated camera with
# SaveContentTo and with curl -o, in the same run; prints both throughputs and
# the peak memory of the SaveContentTo process.
# Usage: bench/download_vs_curl.sh BUILD_DIR [SIZE_MIB]
set -eu
build=${1:-build}
mib=${2:-1024}
bin=$(readlink -f "$(find "$build" -name bench_camera -type f | head -n1)")
address=127.0.24.2
work=$(mktemp -d)
"$bin" --serve-download "$address" "$mib" > "$work/uri" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
i=0
while [ ! -s "$work/uri" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
uri=$(head -n1 "$work/uri")
bytes=$((mib * 1024 * 1024))

/usr/bin/time -v "$bin" --save "$address" "$uri" "$work/ours.mp4" > "$work/ours.txt" 2> "$work/time.txt"
ours=$(sed -n 's/^SaveContentTo ok \([0-9.]*\) s$/\1/p' "$work/ours.txt")
rss=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\)/\1/p' "$work/time.txt")
rm -f "$work/ours.mp4"
curl=$(curl -s -o "$work/curl.mp4" -w '%{time_total}' "http://$address$uri")
size=$(stat -c %s "$work/curl.mp4")
rm -f "$work/curl.mp4"
[ "$size" -eq "$bytes" ] || { echo "curl got $size bytes, expected $bytes"; exit 1; }
awk -v b="$bytes" -v o="$ours" -v c="$curl" -v r="$rss" 'BEGIN {
    printf "SaveContentTo: %.1f MiB/s (%.2f s)\n", b / 1048576 / o, o
    printf "curl -o:       %.1f MiB/s (%.2f s)\n", b / 1048576 / c, c
    printf "throughput ratio SaveContentTo / curl: %.2f (goal: at least 0.9)\n", c / o
    printf "peak memory of the SaveContentTo process: %.1f MB (goal: under 64 MB)\n", r / 1024
}'
