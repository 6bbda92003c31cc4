#!/usr/bin/env bash
# Runs the libFuzzer binaries of a BL_FUZZ build, one after another, each for the given number
# of seconds on one core, starting from the checked-in corpus:
#   tools/run-fuzzers.sh BUILD [SECONDS] [TARGET...]     (no TARGET: every *_fuzz binary)
# Inputs the runs find stay in BUILD/corpus/<target>/ and carry over to the next run (minimise
# them into tests/fuzz/corpus/<target>/ with -merge=1 to keep them). Crash, leak, time-out and
# out-of-memory inputs land in BUILD/artifacts/<target>/; the script exits non-zero and lists
# them when any target found something. An input that runs longer than FUZZ_TIMEOUT seconds
# (default 10) is a time-out finding; raise it for runs at low priority on a busy machine, where
# a starved process can miss 10 s without any fault of the input.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$build" && pwd)"
corpus_root="$root/tests/fuzz/corpus"
# The font and text libraries' process-lifetime caches are not leaks of ours (as in the tests).
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fuzzers=()
if [ $# -gt 0 ]; then
    for name in "$@"; do
        fuzzers+=("$build/fuzz/$name")
    done
else
    fuzzers=("$build"/fuzz/*_fuzz)
fi

failed=()
for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer")
    if [ ! -x "$fuzzer" ]; then
        echo "== $name: no such fuzz binary" >&2
        failed+=("$name")
        continue
    fi
    artifacts="$build/artifacts/$name"
    grown="$build/corpus/$name"
    mkdir -p "$artifacts" "$grown" "$corpus_root/$name"
    echo "== $name ($seconds s)"
    if ! "$fuzzer" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$grown" "$corpus_root/$name"; then
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== FUZZING FOUND FAULTS in: ${failed[*]}" >&2
    for name in "${failed[@]}"; do
        ls -1 "$build/artifacts/$name" 2>/dev/null | sed "s|^|   $build/artifacts/$name/|" >&2
    done
    exit 1
fi
echo "== no findings"
