#!/bin/sh
# Several cameras synced in one action against curl, in one run, against
# simulated cameras on loopback (127.0.162.11 on, one simulator thread for all
# of them, as one network is shared by all cameras):
#  - MultiSync with one camera at a time and with two at a time;
#  - four curl processes fetching the same URLs (one per camera), one after
#    another, and all four at once;
# alternately ROUNDS times (default 3). Prints median times, throughputs and
# the per-round ratios (curl time / ours: 1.00 means as fast as curl).
# Usage: bench/multi_sync_vs_curl.sh BUILD_DIR [CAMERAS] [FILES] [MIB_PER_CAMERA] [ROUNDS]
# The default, 4 cameras of 16 files / 512 MiB each, writes 2 GiB per
# transfer (removed after each); the script checks the free space of the
# work folder first and scales MIB down (saying so) when it would not fit twice.
set -eu
build=${1:-build}
cameras=${2:-4}
files=${3:-16}
mib=${4:-512}
rounds=${5:-3}
bin=$(readlink -f "$(find "$build" -name bench_sync -type f | head -n1)")
work=$(mktemp -d)
free_mib=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if [ $((cameras * mib * 2 + 512)) -gt "$free_mib" ]; then
    mib=$(( (free_mib - 512) / cameras / 2 ))
    echo "only $free_mib MiB free in $work: scaled down to $mib MiB per camera"
fi
addresses=""
i=1
while [ $i -le "$cameras" ]; do
    addresses="${addresses:+$addresses,}127.0.162.$((10 + i))"
    i=$((i + 1))
done
"$bin" --serve-many "$addresses" "$files" "$mib" > "$work/urls" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
i=0
while ! grep -q '^ready$' "$work/urls" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
grep -v '^ready$' "$work/urls" > "$work/list"
bytes=$(( (mib * 1024 * 1024 / files) * files * cameras ))

echo "== $cameras cameras of $files files, $mib MiB each (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for k in one two curlseq curlpar; do : > "$work/$k.all"; done

check() {   # folder, who
    got=$(find "$1" -type f ! -name .telmaron-sync.json -printf '%s\n' | awk '{ n += $1 } END { printf "%.0f\n", n }')
    [ "$got" -eq "$bytes" ] || { echo "$2 wrote $got bytes, expected $bytes"; exit 1; }
}
run_ours() {   # at once, result file
    rm -rf "$work/ours"
    sync
    "$bin" --sync-all "$addresses" "$work/ours" "$1" > "$work/ours.txt" 2>/dev/null
    sed -n 's/^sync ok \([0-9.]*\) .*/\1/p' "$work/ours.txt" >> "$work/$2.all"
    check "$work/ours" "the sync ($1 at a time)"
    rm -rf "$work/ours"
}
# One curl process per camera with its URLs; like the sync it ends with the
# bytes on disk (sync), so both figures include writing them out.
curl_camera() {   # camera number
    mkdir -p "$work/curl/$1"
    args=""
    for url in $(awk -v c="$1" '$1 == c { print $2 }' "$work/list"); do
        args="$args -o $work/curl/$1/$(basename "$url") $url"
    done
    # shellcheck disable=SC2086
    curl -s $args
}
run_curl() {   # seq | par, result file
    rm -rf "$work/curl"
    sync
    start=$(date +%s.%N)
    c=1
    if [ "$1" = seq ]; then
        while [ $c -le "$cameras" ]; do curl_camera $c; c=$((c + 1)); done
    else
        pids=""
        while [ $c -le "$cameras" ]; do curl_camera $c & pids="$pids $!"; c=$((c + 1)); done
        # shellcheck disable=SC2086
        wait $pids
    fi
    sync
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }' >> "$work/$2.all"
    check "$work/curl" "curl ($1)"
    rm -rf "$work/curl"
}
r=0
while [ $r -lt "$rounds" ]; do
    if [ $((r % 2)) -eq 0 ]; then
        run_ours 1 one; run_ours 2 two; run_curl seq curlseq; run_curl par curlpar
    else
        run_curl par curlpar; run_curl seq curlseq; run_ours 2 two; run_ours 1 one
    fi
    r=$((r + 1))
done
median() { sort -n "$1" | awk '{v[NR] = $1} END { print v[int((NR + 1) / 2)] }'; }
ratio() {   # curl file, ours file: the rounds' own ratios (the load changes between rounds)
    paste "$work/$1.all" "$work/$2.all" | awk '{ printf "%.3f\n", $1 / $2 }' > "$work/r.all"
    echo "$(median "$work/r.all") (rounds: $(tr '\n' ' ' < "$work/r.all"))"
}
for k in one two curlseq curlpar; do
    m=$(median "$work/$k.all")
    awk -v k="$k" -v m="$m" -v b="$bytes" -v all="$(tr '\n' ' ' < "$work/$k.all")" 'BEGIN {
        name["one"] = "sync all, one camera at a time"; name["two"] = "sync all, two at a time"
        name["curlseq"] = "four curl, one after another"; name["curlpar"] = "four curl, all at once"
        printf "%-32s %7.1f MiB/s (median %.2f s; %s)\n", name[k], b / 1048576 / m, m, all }'
done
echo "ratio curl one after another / sync one at a time: $(ratio curlseq one)"
echo "ratio curl all at once / sync one at a time:       $(ratio curlpar one)"
echo "ratio curl one after another / sync two at a time: $(ratio curlseq two)"
echo "ratio curl all at once / sync two at a time:       $(ratio curlpar two)"
