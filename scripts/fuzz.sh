#!/usr/bin/env bash
# Builds the fuzz targets with Clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each of them for a
# bounded time, starting from the seeds in fuzz/corpus/.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 25 (the test command runs all three, about
# 75 seconds); give a longer time for a run by hand. TARGET names one of
# PreferenceFileFuzzer, NumbersFuzzer, JpegImageFuzzer; all of them by default.
#
# What the fuzzer finds along the way is kept in build-fuzz/corpus/<target>/
# (and used again by the next run); the committed seeds are only read. A
# finding stops its target, leaves the input in build-fuzz/artifacts/ and makes
# the script fail. Replay one with: build-fuzz/<target> build-fuzz/artifacts/<file>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-25}"
shift || true

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]" >&2
    exit 2
fi

# Each target with its seed folder and the longest input it is given.
declare -A seeds=(
    [PreferenceFileFuzzer]=preference_file
    [NumbersFuzzer]=numbers
    [JpegImageFuzzer]=jpeg_image
)
declare -A max_len=(
    [PreferenceFileFuzzer]=4096
    [NumbersFuzzer]=256
    [JpegImageFuzzer]=16384
)
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(PreferenceFileFuzzer NumbersFuzzer JpegImageFuzzer)
fi
for target in "${targets[@]}"; do
    if [ -z "${seeds[$target]:-}" ]; then
        echo "unknown fuzz target: $target" >&2
        exit 2
    fi
done

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$here/fuzz" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build_dir" -j2 --target "${targets[@]}" >/dev/null

mkdir -p "$build_dir/artifacts" "$build_dir/logs"
failed=0
for target in "${targets[@]}"; do
    corpus="$build_dir/corpus/$target"
    log="$build_dir/logs/$target.log"
    mkdir -p "$corpus"
    status=0
    "$build_dir/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build_dir/artifacts/$target-" \
        "$corpus" "$here/fuzz/corpus/${seeds[$target]}" >"$log" 2>&1 || status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)"
    if [ "$status" -eq 0 ]; then
        printf '%-22s %3s s  %10s runs  %s  no finding\n' "$target" "$seconds" "${runs:-?}" "$coverage"
    else
        failed=1
        printf '%-22s FAILED (exit code %s); the log ends:\n' "$target" "$status"
        tail -n 40 "$log"
    fi
done
exit "$failed"
