#!/usr/bin/env bash
# Runs every libFuzzer binary of a BL_FUZZ build for the given number of seconds, starting from
# the checked-in corpus; new inputs stay in a scratch folder.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus_root="$root/tests/fuzz/corpus"
# The font and text libraries' process-lifetime caches are not leaks of ours (as in the tests).
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
status=0
for fuzzer in "$build"/fuzz/*_fuzz; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    scratch=$(mktemp -d)
    mkdir -p "$corpus_root/$name"
    echo "== $name ($seconds s)"
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$scratch" "$corpus_root/$name" || status=1
    rm -rf "$scratch"
done
exit $status
