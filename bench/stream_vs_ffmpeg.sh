#!/bin/sh
# Pictures per CPU second of our decode + RGB conversion beside ffmpeg's decode
# of the same streams, one thread each. Usage: bench/stream_vs_ffmpeg.sh BUILD_DIR
set -eu
build=${1:-build}
bin=$(readlink -f "$(find "$build" -name bench_stream -type f | head -n1)")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin" --benchmark_filter=BM_DecodeToRgb --benchmark_min_time=2 2>/dev/null | grep BM_
for size in 432x240 1920x1080; do
    f=bench_stream_$size.264
    # -benchmark reports the CPU time (utime + stime) of the whole run.
    out=$(ffmpeg -hide_banner -benchmark -threads 1 -i "$f" -f null - 2>&1 | tr '\r' '\n')
    n=$(printf '%s\n' "$out" | grep -o 'frame= *[0-9]*' | tail -n1 | tr -dc '0-9')
    cpu=$(printf '%s\n' "$out" | sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 + \2/p' | tail -n1)
    echo "ffmpeg -threads 1 $size: $n pictures, $(echo "$n / ($cpu)" | bc -l | cut -c1-7) pictures per CPU second"
done
