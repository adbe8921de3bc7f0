#!/bin/sh
# The sync's figures in one run against the simulator on loopback:
#  1. FILES videos (default 64) of MIB MiB in all (default 2048) synced into an
#     empty folder by SyncEngine, and fetched by one curl taking the same URLs
#     one after another, alternately ROUNDS times (default 3): median
#     throughputs and the peak memory of the syncing process;
#  2. deciding over a folder of 5,000 present files;
#  3. the time from a raised cancel flag to the end of the sync.
# Usage: bench/sync_vs_curl.sh BUILD_DIR [FILES] [MIB] [ROUNDS]
set -eu
build=${1:-build}
files=${2:-64}
mib=${3:-2048}
rounds=${4:-3}
bin=$(readlink -f "$(find "$build" -name bench_sync -type f | head -n1)")
address=127.0.162.1
work=$(mktemp -d)
"$bin" --serve "$address" "$files" "$mib" > "$work/uris" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
i=0
while ! grep -q '^ready$' "$work/uris" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
grep -v '^ready$' "$work/uris" > "$work/list"
bytes=$(( (mib * 1024 * 1024 / files) * files ))

echo "== $files files, $mib MiB in all (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
: > "$work/ours.all"
: > "$work/curl.all"
: > "$work/curlsync.all"
: > "$work/rss.all"
# One transfer of each kind; their order alternates between rounds.
run_ours() {
    rm -rf "$work/ours"
    sync
    /usr/bin/time -v "$bin" --sync "$address" "$work/ours" > "$work/ours.txt" 2> "$work/time.txt"
    sed -n 's/^sync ok \([0-9.]*\) .*/\1/p' "$work/ours.txt" >> "$work/ours.all"
    sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\)/\1/p' "$work/time.txt" >> "$work/rss.all"
    got=$(find "$work/ours" -type f ! -name .telmaron-sync.json -printf '%s\n' | awk '{ n += $1 } END { printf "%.0f\n", n }')
    [ "$got" -eq "$bytes" ] || { echo "the sync wrote $got bytes, expected $bytes"; exit 1; }
    rm -rf "$work/ours"
}
run_curl() {
    rm -rf "$work/curl"
    mkdir -p "$work/curl"
    sync
    args=""
    while read -r uri; do args="$args -o $work/curl/$(basename "$uri") http://$address$uri"; done < "$work/list"
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    curl -s $args
    end=$(date +%s.%N)
    # The sync flushes each file before naming it; curl leaves its bytes in
    # the page cache. The like-for-like figure adds writing them out.
    sync
    flushed=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }' >> "$work/curl.all"
    echo "$start $flushed" | awk '{ printf "%.3f\n", $2 - $1 }' >> "$work/curlsync.all"
    got=$(find "$work/curl" -type f -printf '%s\n' | awk '{ n += $1 } END { printf "%.0f\n", n }')
    [ "$got" -eq "$bytes" ] || { echo "curl wrote $got bytes, expected $bytes"; exit 1; }
    rm -rf "$work/curl"
}
r=0
while [ $r -lt "$rounds" ]; do
    if [ $((r % 2)) -eq 0 ]; then run_ours; run_curl; else run_curl; run_ours; fi
    r=$((r + 1))
done
median() { sort -n "$1" | awk '{v[NR] = $1} END { print v[int((NR + 1) / 2)] }'; }
ours=$(median "$work/ours.all")
curl=$(median "$work/curl.all")
curlsync=$(median "$work/curlsync.all")
rss=$(sort -n "$work/rss.all" | tail -n1)
# The rounds' own ratios: the machine's load changes between rounds.
paste "$work/ours.all" "$work/curl.all" | awk '{ printf "%.3f\n", $2 / $1 }' > "$work/ratio.all"
paste "$work/ours.all" "$work/curlsync.all" | awk '{ printf "%.3f\n", $2 / $1 }' > "$work/ratiosync.all"
ratio=$(median "$work/ratio.all")
ratiosync=$(median "$work/ratiosync.all")
echo "sync times: $(tr '\n' ' ' < "$work/ours.all")s; curl: $(tr '\n' ' ' < "$work/curl.all")s; curl then flushed: $(tr '\n' ' ' < "$work/curlsync.all")s"
echo "per-round ratios sync / curl: $(tr '\n' ' ' < "$work/ratio.all")"
awk -v b="$bytes" -v o="$ours" -v c="$curl" -v cs="$curlsync" -v r="$rss" -v q="$ratio" -v qs="$ratiosync" 'BEGIN {
    printf "sync (listing included): %.1f MiB/s (median %.2f s)\n", b / 1048576 / o, o
    printf "curl, URLs in turn:      %.1f MiB/s (median %.2f s)\n", b / 1048576 / c, c
    printf "curl, then flushed:      %.1f MiB/s (median %.2f s)\n", b / 1048576 / cs, cs
    printf "throughput ratio sync / curl, median of the rounds: %.2f (goal: at least 0.95)\n", q
    printf "throughput ratio sync / curl then flushed, median of the rounds: %.2f\n", qs
    printf "peak memory of the syncing process: %.1f MB (goal: under 64)\n", r / 1024
}'

echo "== deciding"
"$bin" --decide 5000 2>/dev/null
echo "== cancel"
"$bin" --cancel 10 2>/dev/null
