#!/bin/sh
# From start to the first picture of the live stream, whole processes: the
# CLI's snapshot (RTSP session, first whole key picture, decode, PNG) beside
# ffmpeg grabbing its first frame of the same simulated stream with its
# lowest-delay flags. Both log in to nothing and write one picture.
#   bench/first_picture_vs_ffmpeg.sh BUILD_DIR [RUNS]
# Needs hyperfine and ffmpeg (scripts/install-deps.sh) and root for port 554,
# or set TELMARON_RTSP_PORT/TELMARON_HTTP_PORT to free ports.
set -eu
build=${1:-build}
runs=${2:-40}
addr=127.0.118.2
cli=$(readlink -f "$build/cli/telmaron-cli")
sim=$(readlink -f "$(find "$build" -name qlt-camsim -type f | head -n1)")
rtsp=${TELMARON_RTSP_PORT:-554}
work=$(mktemp -d)
QT_QPA_PLATFORM=offscreen "$sim" --quiet --address "$addr" --ssid QLT-Bench --password 12345678 &
simpid=$!
trap 'kill $simpid 2>/dev/null; rm -rf "$work"' EXIT
sleep 3   # the simulator encodes its loop first
export QT_QPA_PLATFORM=offscreen ALSOFT_DRIVERS=null
hyperfine --warmup 3 --runs "$runs" --export-json "$work/first.json" \
    -n telmaron-cli "$cli snapshot --camera-address $addr --password 12345678 --out $work/cli.png" \
    -n ffmpeg "ffmpeg -hide_banner -loglevel error -y -fflags nobuffer -flags low_delay -rtsp_transport udp \
-i rtsp://$addr:$rtsp/live -frames:v 1 $work/ffmpeg.png"
