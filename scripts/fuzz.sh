#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the fuzz targets with Clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs them, starting from the
# seeds in fuzz/corpus/. Two ways:
#
#   scripts/fuzz.sh --check [TARGET...]
#       what the test command runs: a fixed number of inputs per target from
#       a fixed seed, over the committed seeds only, with address-space
#       randomisation off for the run, so that two runs try the very same
#       inputs and give the same answer whatever the machine's speed;
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#       deeper fuzzing by hand: each target runs for the given time (25
#       seconds unless told otherwise; give minutes or hours), from a fresh
#       random seed, and what it finds along the way is kept in
#       build-fuzz/corpus/<target>/ and used again by the next run.
#
# TARGET names one of PreferenceFileFuzzer, NumbersFuzzer, JpegImageFuzzer,
# ServerMessagesFuzzer, ServerAnswersFuzzer;
# all of them by default. The committed seeds are only read. A finding stops
# its target, leaves the input in build-fuzz/artifacts/ and makes the script
# fail. Replay one with: build-fuzz/<target> build-fuzz/artifacts/<file>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_FUZZ_BUILD_DIR:-$here/build-fuzz}"

usage() {
    echo "usage: scripts/fuzz.sh --check [TARGET...] | scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]" >&2
    exit 2
}

check=0
seconds=25
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
elif [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    [[ "$1" =~ ^[1-9][0-9]*$ ]] || usage
    seconds="$1"
    shift
fi

# Each target with its seed folder, the longest input it is given, and the
# number of inputs the check runs (about 10 to 20 seconds each on one core).
declare -A seeds=(
    [PreferenceFileFuzzer]=preference_file
    [NumbersFuzzer]=numbers
    [JpegImageFuzzer]=jpeg_image
    [ServerMessagesFuzzer]=server_messages
    [ServerAnswersFuzzer]=server_answers
)
declare -A max_len=(
    [PreferenceFileFuzzer]=4096
    [NumbersFuzzer]=256
    [JpegImageFuzzer]=16384
    [ServerMessagesFuzzer]=4096
    [ServerAnswersFuzzer]=4096
)
declare -A check_runs=(
    [PreferenceFileFuzzer]=150000
    [NumbersFuzzer]=2000000
    [JpegImageFuzzer]=200000
    [ServerMessagesFuzzer]=30000
    [ServerAnswersFuzzer]=100000
)
check_seed=20261212

targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(PreferenceFileFuzzer NumbersFuzzer JpegImageFuzzer ServerMessagesFuzzer ServerAnswersFuzzer)
fi
for target in "${targets[@]}"; do
    [ -n "${seeds[$target]:-}" ] || { echo "unknown fuzz target: $target" >&2; usage; }
done

# A build folder configured by hand with another compiler or build type is
# configured again.
configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
bash "$here/scripts/configure.sh" "$here/fuzz" "$build_dir" "${configure[@]}" >/dev/null
cmake --build "$build_dir" -j2 --target "${targets[@]}" >/dev/null

# Without address-space randomisation the comparisons libFuzzer learns from
# (pointers among them) are the same on every run. Where the system does not
# allow switching it off, the check still runs, but may differ between runs.
no_aslr=()
if [ "$check" = 1 ]; then
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        no_aslr=(setarch "$(uname -m)" -R)
    else
        echo "note: address-space randomisation cannot be switched off here; the check's inputs may differ between runs"
    fi
fi

mkdir -p "$build_dir/artifacts" "$build_dir/logs"
failed=0
for target in "${targets[@]}"; do
    log="$build_dir/logs/$target.log"
    common=(-max_len="${max_len[$target]}" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1
            -artifact_prefix="$build_dir/artifacts/$target-")
    status=0
    if [ "$check" = 1 ]; then
        # The fuzzer runs in a folder of its own, with the same short
        # arguments, the same executable name and an environment of nothing
        # but PATH, since even without address-space randomisation these
        # strings move the stack, and with it the addresses compared. New
        # inputs go into a folder that starts empty every time; the seeds
        # are a copy of the committed ones.
        work="$build_dir/check/$target"
        rm -rf "$work"
        mkdir -p "$work/new" "$work/seeds"
        cp "$here/fuzz/corpus/${seeds[$target]}"/* "$work/seeds/"
        (cd "$work" && env -i PATH=/usr/bin:/bin "${no_aslr[@]}" "../../$target" \
            -runs="${check_runs[$target]}" -seed="$check_seed" -reload=0 \
            -max_len="${max_len[$target]}" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="../../artifacts/$target-" new seeds) >"$log" 2>&1 || status=$?
        rm -rf "$work"
        what="$(printf '%9s inputs, seed %s' "${check_runs[$target]}" "$check_seed")"
    else
        corpus="$build_dir/corpus/$target"
        mkdir -p "$corpus"
        "$build_dir/$target" -max_total_time="$seconds" "${common[@]}" \
            "$corpus" "$here/fuzz/corpus/${seeds[$target]}" >"$log" 2>&1 || status=$?
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
        what="$(printf '%6s s, %10s inputs' "$seconds" "${runs:-?}")"
    fi
    coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)"
    if [ "$status" -eq 0 ]; then
        printf '%-22s %s  %s  no finding\n' "$target" "$what" "$coverage"
    else
        failed=1
        printf '%-22s FAILED (exit code %s); the log ends:\n' "$target" "$status"
        tail -n 40 "$log"
    fi
done
exit "$failed"
