#!/usr/bin/env bash
# The download engine alone against the local service simulator: bl-sim hosts a generated
# package over HTTPS, bl-fetch downloads it with the download engine, is killed half-way, and
# resumes to a package whose MD5 is checked.
set -euo pipefail

BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/bl-demo.XXXXXX")
SIM_PID=
FETCH_PID=
cleanup() {
    [[ -n $FETCH_PID ]] && kill "$FETCH_PID" 2>/dev/null || true
    [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

say "Starting the service simulator"
mkdir -p "$WORK/sim/files" "$WORK/bin" "$WORK/download"
"$BIN/bl-sim" --dir "$WORK/sim" >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 1 100); do
    grep -q '^ready' "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
done
grep -q '^ready' "$WORK/sim.out" || { echo "bl-sim did not start"; cat "$WORK/sim.err"; exit 1; }
HTTPS=$(sed -n 's/^https=//p' "$WORK/sim.out")
echo "simulator at $HTTPS (test CA $WORK/sim/ca.pem)"

say "Generating a 48 MiB package"
head -c $((48 * 1048576 + 12345)) /dev/urandom >"$WORK/sim/files/package.exe"
EXPECTED=$(md5sum "$WORK/sim/files/package.exe" | cut -d' ' -f1)
echo "package.exe, MD5 $EXPECTED"

# A copy of bl-fetch with its settings file beside it: the simulator's CA is trusted.
cp "$BIN/bl-fetch" "$WORK/bin/"
printf '[Services]\nCaBundle=%s\n' "$WORK/sim/ca.pem" >"$WORK/bin/bl_downloader.cfg"
FETCH="$WORK/bin/bl-fetch"
TARGET="$WORK/download/package.exe"

say "Downloading over a slow link (4 MB/s per connection), killed after two seconds"
"$FETCH" "$HTTPS/fault/rate=4000000/files/package.exe" "$TARGET" >"$WORK/first.out" 2>&1 &
FETCH_PID=$!
sleep 2
kill -KILL "$FETCH_PID" 2>/dev/null || true
wait "$FETCH_PID" 2>/dev/null || true
FETCH_PID=
done_segments=$(grep -c '<TaskStatus>1</TaskStatus>' "$TARGET.xml" 2>/dev/null || echo 0)
all_segments=$(grep -c '<Task>' "$TARGET.xml" 2>/dev/null || echo 0)
echo "killed: the resume file records $done_segments of $all_segments segments as complete"

say "Resuming at full speed, with the MD5 check"
set +e
"$FETCH" "$HTTPS/files/package.exe" "$TARGET" --md5 "$EXPECTED" --log "$WORK/resume.log" |
    tr '\r' '\n' | tail -n 4
status=${PIPESTATUS[0]}
set -e
requested=$(grep -c ' Request Range: ' "$WORK/resume.log" || true)
echo "the resumed run made $requested segment requests for $all_segments segments"

if [[ $status -eq 0 ]]; then
    say "Done: the package was resumed and its MD5 matches"
else
    say "FAILED (bl-fetch exit code $status); log: $TARGET.log"
    tail -n 20 "$TARGET.log" || true
    exit 1
fi
