#!/bin/sh
# The album's file figures beside curl, in one run against the simulator on
# loopback:
#  1. in process (Google Benchmark), a camera with 500 videos: the first page
#     and its thumbnails; every page and every thumbnail one by one; the 500
#     thumbnails alone, beside one curl fetching the same URLs in turn;
#  2. a file of SIZE MiB (default 1024) saved with CameraFiles::save and with
#     curl -o, alternately ROUNDS times (default 5): median throughputs and
#     the peak memory of the saving process.
# Usage: bench/files_vs_curl.sh BUILD_DIR [SIZE_MIB] [ROUNDS]
set -eu
build=${1:-build}
mib=${2:-1024}
rounds=${3:-5}
bin=$(readlink -f "$(find "$build" -name bench_files -type f | head -n1)")

echo "== listing and thumbnails (500 files)"
"$bin" 2>/dev/null > "${TMPDIR:-/tmp}/bench_files.$$"
cat "${TMPDIR:-/tmp}/bench_files.$$"
awk '/^BM_EveryThumbnailInTurn/ {ours=$2} /^BM_CurlEveryThumbnailInTurn/ {curl=$2}
     END { if (curl > 0) printf "500 thumbnails one by one, fetchThumbnail / curl time: %.2f\n", ours / curl }' \
    "${TMPDIR:-/tmp}/bench_files.$$"
rm -f "${TMPDIR:-/tmp}/bench_files.$$"

echo "== saving a file of $mib MiB"
address=127.0.26.2
work=$(mktemp -d)
"$bin" --serve "$address" 0 "$mib" > "$work/uri" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
i=0
while [ ! -s "$work/uri" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
uri=$(head -n1 "$work/uri")
bytes=$((mib * 1024 * 1024))
: > "$work/ours.all"
: > "$work/curl.all"
r=0
while [ $r -lt "$rounds" ]; do
    # Each transfer starts with the previous one's pages written out.
    sync
    /usr/bin/time -v "$bin" --save "$address" "$uri" "$work/ours.mp4" > "$work/ours.txt" 2> "$work/time.txt"
    sed -n 's/^CameraFiles::save ok \([0-9.]*\) s$/\1/p' "$work/ours.txt" >> "$work/ours.all"
    sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\)/\1/p' "$work/time.txt" >> "$work/rss.all"
    size=$(stat -c %s "$work/ours.mp4")
    [ "$size" -eq "$bytes" ] || { echo "CameraFiles::save wrote $size bytes, expected $bytes"; exit 1; }
    rm -f "$work/ours.mp4"
    sync
    curl -s -o "$work/curl.mp4" -w '%{time_total}\n' "http://$address$uri" >> "$work/curl.all"
    size=$(stat -c %s "$work/curl.mp4")
    [ "$size" -eq "$bytes" ] || { echo "curl got $size bytes, expected $bytes"; exit 1; }
    rm -f "$work/curl.mp4"
    r=$((r + 1))
done
median() { sort -n "$1" | awk '{v[NR] = $1} END { print v[int((NR + 1) / 2)] }'; }
ours=$(median "$work/ours.all")
curl=$(median "$work/curl.all")
rss=$(sort -n "$work/rss.all" | tail -n1)
echo "CameraFiles::save times: $(tr '\n' ' ' < "$work/ours.all")s; curl: $(tr '\n' ' ' < "$work/curl.all")s"
awk -v b="$bytes" -v o="$ours" -v c="$curl" -v r="$rss" 'BEGIN {
    printf "CameraFiles::save: %.1f MiB/s (median %.2f s)\n", b / 1048576 / o, o
    printf "curl -o:           %.1f MiB/s (median %.2f s)\n", b / 1048576 / c, c
    printf "throughput ratio CameraFiles::save / curl: %.2f (goal: at least 0.9)\n", c / o
    printf "peak memory of the saving process: %.1f MB\n", r / 1024
}'
