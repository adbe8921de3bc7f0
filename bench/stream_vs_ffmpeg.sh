#!/bin/sh
# Pictures per second of our decode + RGB conversion beside ffmpeg's decode of
# the same streams, one thread each. Usage: bench/stream_vs_ffmpeg.sh BUILD_DIR
set -eu
build=${1:-build}
bin=$(find "$build" -name bench_stream -type f | head -n1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin" --benchmark_filter=BM_DecodeToRgb --benchmark_min_time=2 | tee ours.txt
for size in 432x240 1920x1080; do
    f=bench_stream_$size.264
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$f")
    # Several passes so the timing is not dominated by start-up.
    start=$(date +%s.%N)
    for i in 1 2 3 4 5; do ffmpeg -v error -threads 1 -i "$f" -f null - ; done
    end=$(date +%s.%N)
    echo "ffmpeg -threads 1 $size: $(echo "$frames * 5 / ($end - $start)" | bc -l) pictures/s"
done
