#!/usr/bin/env bash
# The sanitizer run behind `scripts/test.sh --sanitize` (packages already there).
# One clang build serves both: the libraries carry AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzer's coverage hooks; the tests run on
# them under CTest and the fuzz/ harnesses link as libFuzzer targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELMARON_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$(nproc)"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure -j"$(($(nproc) * 2))" "$@")

# Each harness on a scratch copy of its corpus: what it finds stays out of the
# tree unless someone commits it as a regression input.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for harness in build-asan/fuzz/fuzz_*; do
    [ -x "$harness" ] || continue
    name=$(basename "$harness")
    cp -r "fuzz/corpus/$name" "$scratch/$name"
    mkdir -p "$scratch/$name-crashes"
    echo "fuzzing $name for ${seconds}s"
    if ! "$harness" "$scratch/$name" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$scratch/$name-crashes/" >"$scratch/$name.log" 2>&1; then
        echo "$name found a fault:"; tail -40 "$scratch/$name.log"
        ls "$scratch/$name-crashes"
        status=1
    else
        grep -E '^stat::number_of_executed_runs' "$scratch/$name.log" || true
    fi
done
exit $status
