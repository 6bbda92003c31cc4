#!/usr/bin/env bash
# Whole-process benchmarks of the download engine (bl-fetch) against peers, on loopback against
# the simulator over HTTPS:
#   - a 512 MiB file under a per-connection rate limit (~40 MiB/s) and without a limit, fetched
#     by bl-fetch, aria2c (-x 4 -s 4 -k 1M) and curl: wall time, user+sys CPU, peak RSS;
#   - the MD5 check against md5sum on a 1 GiB file;
#   - CPU used by bl-fetch while the server stalls for 10 seconds.
# Goals: wall time under the limit no worse than aria2c's; CPU per MiB <= 1.5x curl's;
# MD5 >= 0.9x md5sum's throughput; < 2 % of a core while stalled; peak RSS < 32 MiB.
set -euo pipefail

BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/bl-bench.XXXXXX")
SIM_PID=
cleanup() {
    [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

for tool in aria2c curl md5sum /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (tools/setup.sh)"; exit 1; }
done

mkdir -p "$WORK/sim/files" "$WORK/bin" "$WORK/out"
"$BIN/bl-sim" --dir "$WORK/sim" >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 1 100); do
    grep -q '^ready' "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
done
HTTPS=$(sed -n 's/^https=//p' "$WORK/sim.out")
CA="$WORK/sim/ca.pem"
cp "$BIN/bl-fetch" "$WORK/bin/"
printf '[Services]\nCaBundle=%s\n' "$CA" >"$WORK/bin/bl_downloader.cfg"
FETCH="$WORK/bin/bl-fetch"

SIZE_MIB=512
head -c $((SIZE_MIB * 1048576)) /dev/urandom >"$WORK/sim/files/big.bin"
EXPECTED=$(md5sum "$WORK/sim/files/big.bin" | cut -d' ' -f1)
RATE=$((40 * 1048576))

# measure NAME COMMAND...: runs the command under GNU time; prints and records
# "name wall cpu rss".
declare -A WALL CPU RSS
measure() {
    local name=$1
    shift
    rm -f "$WORK/out/"*
    sync
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$@" >"$WORK/run.log" 2>&1 || {
        echo "bench: $name failed"
        tail -n 5 "$WORK/run.log"
        exit 1
    }
    read -r wall user sys rss <"$WORK/time.txt"
    WALL[$name]=$wall
    CPU[$name]=$(echo "$user + $sys" | bc -l)
    RSS[$name]=$rss
    printf '%-22s wall %7.2f s   cpu %6.2f s (%.4f s/MiB)   peak RSS %6.1f MiB\n' "$name" \
        "$wall" "${CPU[$name]}" "$(echo "${CPU[$name]} / $SIZE_MIB" | bc -l)" \
        "$(echo "$rss / 1024" | bc -l)"
}

ratio() { echo "scale=2; $1 / $2" | bc -l; }

for mode in limited unlimited; do
    if [[ $mode == limited ]]; then
        url="$HTTPS/fault/rate=$RATE/files/big.bin"
        echo "== $SIZE_MIB MiB at most 40 MiB/s per connection"
    else
        url="$HTTPS/files/big.bin"
        echo "== $SIZE_MIB MiB without a limit"
    fi
    measure "bl-fetch/$mode" "$FETCH" "$url" "$WORK/out/big.bin" --log "$WORK/fetch.log"
    # The download is checked outside the timed run, as the peers' are not checked either.
    [[ $(md5sum "$WORK/out/big.bin" | cut -d' ' -f1) == "$EXPECTED" ]] ||
        { echo "bench: bl-fetch delivered a wrong file"; exit 1; }
    measure "aria2c/$mode" aria2c -q -x 4 -s 4 -k 1M --ca-certificate="$CA" \
        --file-allocation=none -d "$WORK/out" -o big.bin "$url"
    measure "curl/$mode" curl -s --cacert "$CA" -o "$WORK/out/big.bin" "$url"
    echo "   bl-fetch/aria2c wall $(ratio "${WALL[bl-fetch/$mode]}" "${WALL[aria2c/$mode]}")x," \
        "cpu $(ratio "${CPU[bl-fetch/$mode]}" "${CPU[aria2c/$mode]}")x;" \
        "bl-fetch/curl wall $(ratio "${WALL[bl-fetch/$mode]}" "${WALL[curl/$mode]}")x," \
        "cpu $(ratio "${CPU[bl-fetch/$mode]}" "${CPU[curl/$mode]}")x"
done

echo "== MD5 of a 1 GiB file"
head -c $((1024 * 1048576)) /dev/urandom >"$WORK/gib.bin"
cat "$WORK/gib.bin" >/dev/null  # both runs read from the page cache
/usr/bin/time -f '%e' -o "$WORK/t1" "$FETCH" --md5sum "$WORK/gib.bin" >"$WORK/m1"
/usr/bin/time -f '%e' -o "$WORK/t2" md5sum "$WORK/gib.bin" >"$WORK/m2"
ours=$(cut -d' ' -f1 "$WORK/m1")
theirs=$(cut -d' ' -f1 "$WORK/m2")
[[ $ours == "$theirs" ]] || { echo "bench: MD5 differs: $ours vs $theirs"; exit 1; }
t1=$(cat "$WORK/t1")
t2=$(cat "$WORK/t2")
printf 'checkMD5 %.0f MiB/s, md5sum %.0f MiB/s, ratio %s\n' "$(echo "1024 / $t1" | bc -l)" \
    "$(echo "1024 / $t2" | bc -l)" "$(ratio "$t2" "$t1")"
rm -f "$WORK/gib.bin"

echo "== bl-fetch while the server stalls for 10 s"
head -c $((4 * 1048576)) /dev/urandom >"$WORK/sim/files/stall.bin"
/usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$FETCH" \
    "$HTTPS/fault/stall=10000,stall_at=0/files/stall.bin" "$WORK/out/stall.bin" \
    --log "$WORK/stall.log" >/dev/null 2>&1 || true
read -r wall user sys rss <"$WORK/time.txt"
printf 'wall %.2f s, cpu %.3f s: %.2f %% of a core\n' "$wall" "$(echo "$user + $sys" | bc -l)" \
    "$(echo "($user + $sys) * 100 / $wall" | bc -l)"
