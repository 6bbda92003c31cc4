#!/usr/bin/env bash
# Whole-process benchmarks of the download engine (bl-fetch) against peers in the same run, over
# HTTPS against the simulator on loopback. Every fetch uses N connections (bl-fetch's own worker
# count on this machine; aria2c -x N -s N -k 1M; curl one connection):
#   (a) loopback without a limit: wall time, CPU per MiB, peak RSS;
#   (b) a 50 ms round trip and 16 MiB/s per connection (the simulator's link model: a round trip
#       before every answer, one more per new connection, the cap held across a connection's
#       requests), with N x cap as the ideal;
#   (c) a 100 ms round trip without a cap;
#   (d) the MD5 check against md5sum;
#   (e) CPU used by bl-fetch while the server stalls;
#   (f) one stalled connection among N (it stops sending mid-segment and stays open): the time
#       against the same download without a stall, 64 MiB at N x 8 MiB/s with a 50 ms round
#       trip (aria2c with --lowest-speed-limit); and a link that is merely slow (every
#       connection at 64 KiB/s), where no connection may be taken for stalled;
#   (g) how long after the last byte of a 1 GiB package its MD5 is known (case (b)'s link;
#       bl-fetch --md5 digests while it downloads), against md5sum of the downloaded file;
#   (h) two mirrors of one file, each a server link of N x 8 MiB/s (8 MiB/s per connection,
#       50 ms round trip): the time against one mirror alone;
#   (i) the same with the second mirror dying a quarter of the way (its answers cut, then 503):
#       the time against one mirror alone.
# Goals (ratios from one run): (b)/(c) wall <= 0.95x aria2c's and (b) within 10 % of N x cap;
# (a) CPU per MiB <= 1.0x curl's, wall <= 1.1x curl's, peak RSS <= 16 MiB; (d) >= 0.95x md5sum's
# throughput; (e) < 2 % of a core; (f) <= 1.0 s more than without the stall, and no stall found
# on the slow link; (g) <= 0.1 s; (h) <= 0.55x one mirror; (i) <= 1.0x one mirror.
# SIZE_MIB (default 128) sets the payload of (a)-(c), MIRROR_MIB (default 256) that of (h) and
# (i); ROUNDS (default 3) how often each fetch runs (the fetchers take turns, and the median of
# the rounds is reported beside the spread); BENCH_ROWS (default all: "a b c d e f g h i")
# chooses the rows. The machine's load is printed with the figures.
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

for tool in aria2c curl md5sum bc /usr/bin/time; do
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
HTTP=$(sed -n 's/^http=//p' "$WORK/sim.out")
# The same server under a second host name: a mirror with connections of its own.
HTTPS_MIRROR=${HTTPS/127.0.0.1/localhost}
CA="$WORK/sim/ca.pem"
cp "$BIN/bl-fetch" "$WORK/bin/"
printf '[Services]\nCaBundle=%s\n' "$CA" >"$WORK/bin/bl_downloader.cfg"
FETCH="$WORK/bin/bl-fetch"

SIZE_MIB=${SIZE_MIB:-128}
MIRROR_MIB=${MIRROR_MIB:-256}
BENCH_ROWS=${BENCH_ROWS:-a b c d e f g h i}
want() { [[ " ${BENCH_ROWS//,/ } " == *" $1 "* ]]; }
# Forgets the simulator's request counters and links (a fault with times=, a dead server).
sim_reset() { curl -s -X POST -d '' "$HTTP/_sim/reset" >/dev/null; }
# bl-fetch's worker count: max(4, 1.6 x processors).
N=$(($(nproc) * 8 / 5))
((N < 4)) && N=4
CAP_MIB=16
# serve NAME MIB: a random file on the simulator; its MD5 goes to EXPECTED[NAME].
declare -A EXPECTED
serve() {
    head -c $(($2 * 1048576)) /dev/urandom >"$WORK/sim/files/$1"
    EXPECTED[$1]=$(md5sum "$WORK/sim/files/$1" | cut -d' ' -f1)
}
# What run_once checks: the file every fetch writes ($WORK/out/$TARGET).
TARGET=big.bin
if want a || want b || want c; then serve big.bin "$SIZE_MIB"; fi

echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
    "load $(cut -d' ' -f1-3 /proc/loadavg); payload $SIZE_MIB MiB; N = $N connections"

ROUNDS=${ROUNDS:-3}

# run_once NAME COMMAND...: runs the command under GNU time and checks the file; appends
# "wall cpu rss" to the record of NAME.
declare -A RUNS
run_once() {
    local name=$1
    shift
    rm -f "$WORK/out/"*
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$@" >"$WORK/run.log" 2>&1 || {
        echo "bench: $name failed"
        tail -n 5 "$WORK/run.log"
        exit 1
    }
    [[ $(md5sum "$WORK/out/$TARGET" | cut -d' ' -f1) == "${EXPECTED[$TARGET]}" ]] ||
        { echo "bench: $name delivered a wrong file"; exit 1; }
    read -r wall user sys rss <"$WORK/time.txt"
    RUNS[$name]+="$wall $(echo "$user + $sys" | bc -l) $rss"$'\n'
}

# median COLUMN NAME: the median of one column (1 wall, 2 cpu, 3 rss) of NAME's runs.
median() {
    local values
    values=$(printf '%s' "${RUNS[$2]}" | awk -v c="$1" 'NF { print $c }' | sort -g)
    local count
    count=$(printf '%s\n' "$values" | wc -l)
    printf '%s\n' "$values" | sed -n "$(((count + 1) / 2))p"
}
spread() {
    printf '%s' "${RUNS[$2]}" | awk -v c="$1" 'NF { print $c }' | sort -g |
        awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.2f-%.2f", low, high }'
}

declare -A WALL CPU RSS
report() {
    local name=$1
    WALL[$name]=$(median 1 "$name")
    CPU[$name]=$(median 2 "$name")
    RSS[$name]=$(median 3 "$name")
    printf '  %-10s wall %6.2f s (%s)  %7.1f MiB/s  cpu %5.2f s (%.4f s/MiB)  peak RSS %5.1f MiB\n' \
        "$name" "${WALL[$name]}" "$(spread 1 "$name")" "$(echo "$SIZE_MIB / ${WALL[$name]}" | bc -l)" \
        "${CPU[$name]}" "$(echo "${CPU[$name]} / $SIZE_MIB" | bc -l)" \
        "$(echo "${RSS[$name]} / 1024" | bc -l)"
}

ratio() { echo "scale=2; $1 / $2" | bc -l; }

# scenario TITLE URL: the three fetchers on one URL, taking turns for ROUNDS rounds; then the
# medians and their ratios.
scenario() {
    echo "== $1"
    local url=$2
    RUNS=()
    for _ in $(seq 1 "$ROUNDS"); do
        run_once bl-fetch "$FETCH" "$url" "$WORK/out/big.bin" --log "$WORK/fetch.log"
        run_once aria2c aria2c -q -x "$N" -s "$N" -k 1M --ca-certificate="$CA" \
            --file-allocation=none --allow-overwrite=true -d "$WORK/out" -o big.bin "$url"
        run_once curl curl -sS --cacert "$CA" -o "$WORK/out/big.bin" "$url"
    done
    report bl-fetch
    report aria2c
    report curl
    echo "  bl-fetch/aria2c: wall $(ratio "${WALL[bl-fetch]}" "${WALL[aria2c]}")x," \
        "cpu $(ratio "${CPU[bl-fetch]}" "${CPU[aria2c]}")x;" \
        "bl-fetch/curl: wall $(ratio "${WALL[bl-fetch]}" "${WALL[curl]}")x," \
        "cpu $(ratio "${CPU[bl-fetch]}" "${CPU[curl]}")x"
}

if want a; then scenario "(a) loopback, no limit" "$HTTPS/files/big.bin"; fi
if want b; then
    scenario "(b) 50 ms round trip, $CAP_MIB MiB/s per connection" \
        "$HTTPS/fault/rtt=50,conn_rate=$((CAP_MIB * 1048576))/files/big.bin"
    ideal=$(echo "$SIZE_MIB / ($N * $CAP_MIB)" | bc -l)
    printf '  N x cap = %d MiB/s: ideal wall %.2f s; bl-fetch at %.2fx of it\n' $((N * CAP_MIB)) \
        "$ideal" "$(echo "${WALL[bl-fetch]} / $ideal" | bc -l)"
fi
if want c; then scenario "(c) 100 ms round trip, no cap" "$HTTPS/fault/rtt=100/files/big.bin"; fi

MD5_MIB=$((SIZE_MIB * 2))
if want d; then
    echo "== (d) MD5 of a $MD5_MIB MiB file"
    head -c $((MD5_MIB * 1048576)) /dev/urandom >"$WORK/md5.bin"
    cat "$WORK/md5.bin" >/dev/null  # both runs read from the page cache
    RUNS=()
    for _ in $(seq 1 "$ROUNDS"); do
        /usr/bin/time -f '%e' -o "$WORK/t1" "$FETCH" --md5sum "$WORK/md5.bin" >"$WORK/m1"
        /usr/bin/time -f '%e' -o "$WORK/t2" md5sum "$WORK/md5.bin" >"$WORK/m2"
        ours=$(cut -d' ' -f1 "$WORK/m1")
        theirs=$(cut -d' ' -f1 "$WORK/m2")
        [[ $ours == "$theirs" ]] || { echo "bench: MD5 differs: $ours vs $theirs"; exit 1; }
        RUNS[bl-fetch]+="$(cat "$WORK/t1")"$'\n'
        RUNS[md5sum]+="$(cat "$WORK/t2")"$'\n'
    done
    t1=$(median 1 bl-fetch)
    t2=$(median 1 md5sum)
    printf '  bl-fetch %.0f MiB/s, md5sum %.0f MiB/s (medians of %d), ratio %s\n' \
        "$(echo "$MD5_MIB / $t1" | bc -l)" "$(echo "$MD5_MIB / $t2" | bc -l)" "$ROUNDS" \
        "$(ratio "$t2" "$t1")"
    rm -f "$WORK/md5.bin"
fi

if want e; then
    echo "== (e) bl-fetch while the server stalls for 5 s"
    head -c $((4 * 1048576)) /dev/urandom >"$WORK/sim/files/stall.bin"
    # The process's CPU ticks (all threads), sampled from 1.5 s to 4.5 s into the stall: start-up
    # and the transfer after the stall are not counted.
    ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$FETCH" \
        "$HTTPS/fault/stall=5000,stall_at=0/files/stall.bin" "$WORK/out/stall.bin" \
        --log "$WORK/stall.log" >/dev/null 2>&1 &
    TIME_PID=$!
    sleep 1.5
    FETCH_PID=$(pgrep -P "$TIME_PID" -x bl-fetch || true)
    t1=$( [[ -n $FETCH_PID ]] && ticks "$FETCH_PID" || echo 0)
    sleep 3
    t2=$( [[ -n $FETCH_PID ]] && ticks "$FETCH_PID" || echo 0)
    wait "$TIME_PID" || true
    read -r wall user sys rss <"$WORK/time.txt"
    hz=$(getconf CLK_TCK)
    printf '  during the stall: %.2f %% of a core (%d ticks of 1/%d s in 3 s); whole run: wall %.2f s,' \
        "$(echo "($t2 - $t1) * 100 / $hz / 3" | bc -l)" $((t2 - t1)) "$hz" "$wall"
    printf ' cpu %.3f s\n' "$(echo "$user + $sys" | bc -l)"
fi

# Rows (f), (h) and (i) cap every connection at 8 MiB/s behind a 50 ms round trip.
SLOW_CAP=$((8 * 1048576))
LINK="rtt=50,conn_rate=$SLOW_CAP"

if want f; then
    echo "== (f) one stalled connection among $N: 64 MiB at $N x 8 MiB/s, 50 ms round trip"
    serve stall64.bin 64
    TARGET=stall64.bin
    # The request for the first bytes stops after 4 MiB for a minute and keeps its connection.
    clean="$HTTPS/fault/$LINK/files/stall64.bin"
    stalled="$HTTPS/fault/$LINK,stall=60000,stall_at=4194304,at=0,times=1/files/stall64.bin"
    aria=(aria2c -q -x "$N" -s "$N" -k 1M --ca-certificate="$CA" --file-allocation=none
        --allow-overwrite=true --lowest-speed-limit=1M -d "$WORK/out" -o stall64.bin)
    RUNS=()
    taken=0
    for _ in $(seq 1 "$ROUNDS"); do
        run_once bl-fetch "$FETCH" "$clean" "$WORK/out/stall64.bin" --log "$WORK/fetch.log"
        sim_reset
        rm -f "$WORK/stalled.log"  # the log is appended to
        run_once bl-stalled "$FETCH" "$stalled" "$WORK/out/stall64.bin" --log "$WORK/stalled.log"
        taken=$((taken + $(grep -ac ' Stalled request ended' "$WORK/stalled.log" || true)))
        run_once aria2c "${aria[@]}" "$clean"
        sim_reset
        run_once aria2c-st "${aria[@]}" "$stalled"
    done
    for name in bl-fetch bl-stalled aria2c aria2c-st; do
        WALL[$name]=$(median 1 "$name")
        printf '  %-10s wall %6.2f s (%s)\n' "$name" "${WALL[$name]}" "$(spread 1 "$name")"
    done
    printf '  the stall costs bl-fetch %.2f s (goal <= 1.0 s; %d stalled requests ended in %d runs), aria2c %.2f s\n' \
        "$(echo "${WALL[bl-stalled]} - ${WALL[bl-fetch]}" | bc -l)" "$taken" "$ROUNDS" \
        "$(echo "${WALL[aria2c-st]} - ${WALL[aria2c]}" | bc -l)"
    # A merely slow link: every connection at 64 KiB/s (one 1 MiB segment takes 16 s).
    serve slow.bin 4
    TARGET=slow.bin
    RUNS=()
    rm -f "$WORK/slow.log"
    run_once bl-fetch "$FETCH" "$HTTPS/fault/rtt=50,conn_rate=65536/files/slow.bin" \
        "$WORK/out/slow.bin" --log "$WORK/slow.log"
    printf '  slow link (every connection at 64 KiB/s, 4 MiB): wall %.2f s, %d connections taken for stalled (goal 0)\n' \
        "$(median 1 bl-fetch)" "$(grep -ac ' Stalled request ended' "$WORK/slow.log" || true)"
    rm -f "$WORK/sim/files/stall64.bin" "$WORK/sim/files/slow.bin"
fi

if want g; then
    echo "== (g) MD5 of a 1 GiB package after its last byte ($N x $CAP_MIB MiB/s, 50 ms round trip)"
    truncate -s 1G "$WORK/sim/files/huge.bin"
    EXPECTED[huge.bin]=$(md5sum "$WORK/sim/files/huge.bin" | cut -d' ' -f1)
    TARGET=huge.bin
    RUNS=()
    lags=()
    sums=()
    for _ in $(seq 1 "$ROUNDS"); do
        run_once bl-fetch "$FETCH" "$HTTPS/fault/rtt=50,conn_rate=$((CAP_MIB * 1048576))/files/huge.bin" \
            "$WORK/out/huge.bin" --md5 "${EXPECTED[huge.bin]}" --log "$WORK/huge.log"
        lags+=("$(sed -n 's/.* Package MD5 known \(-\?[0-9]*\) ms after its last byte.*/\1/p' \
            "$WORK/huge.log" | tail -1)")
        # What a fetcher without it does next: read the file back (from the page cache).
        /usr/bin/time -f '%e' -o "$WORK/t1" md5sum "$WORK/out/huge.bin" >/dev/null
        sums+=("$(cat "$WORK/t1")")
    done
    lag=$(printf '%s\n' "${lags[@]}" | sort -g | sed -n "$(((ROUNDS + 1) / 2))p")
    sum=$(printf '%s\n' "${sums[@]}" | sort -g | sed -n "$(((ROUNDS + 1) / 2))p")
    printf '  bl-fetch: MD5 known %s ms after the last byte (runs: %s; goal <= 100 ms); download wall %.2f s; md5sum of the downloaded file afterwards: %.0f ms\n' \
        "$lag" "${lags[*]}" "$(median 1 bl-fetch)" "$(echo "$sum * 1000" | bc -l)"
    rm -f "$WORK/sim/files/huge.bin" "$WORK/out/huge.bin"
fi

if want h || want i; then
    serve mirror.bin "$MIRROR_MIB"
    TARGET=mirror.bin
    rate=$((N * SLOW_CAP))
    one="$HTTPS/fault/$LINK,link=a,link_rate=$rate/files/mirror.bin"
    other="$HTTPS_MIRROR/fault/$LINK,link=b,link_rate=$rate/files/mirror.bin"
    dying="$HTTPS_MIRROR/fault/$LINK,link=d,link_rate=$rate,die_after=$((MIRROR_MIB * 1048576 / 4))/files/mirror.bin"
    aria=(aria2c -q -x "$N" -k 1M --ca-certificate="$CA" --file-allocation=none
        --allow-overwrite=true -d "$WORK/out" -o mirror.bin)
    echo "== (h)/(i) mirrors: $MIRROR_MIB MiB, each mirror a link of $N x 8 MiB/s (8 MiB/s per" \
        "connection, 50 ms round trip)"
    RUNS=()
    for _ in $(seq 1 "$ROUNDS"); do
        run_once bl-one "$FETCH" "$one" "$WORK/out/mirror.bin" --log "$WORK/mirror.log"
        run_once aria2c-one "${aria[@]}" -s "$N" "$one"
        if want h; then
            run_once bl-two "$FETCH" "$one" --mirror "$other" "$WORK/out/mirror.bin" \
                --log "$WORK/mirror.log"
            run_once aria2c-two "${aria[@]}" -s $((2 * N)) "$one" "$other"
        fi
        if want i; then
            sim_reset
            run_once bl-dying "$FETCH" "$one" --mirror "$dying" "$WORK/out/mirror.bin" \
                --log "$WORK/mirror.log"
            sim_reset
            run_once aria2c-dying "${aria[@]}" -s $((2 * N)) "$one" "$dying"
        fi
    done
    for name in bl-one bl-two bl-dying aria2c-one aria2c-two aria2c-dying; do
        [[ -n ${RUNS[$name]:-} ]] || continue
        WALL[$name]=$(median 1 "$name")
        printf '  %-12s wall %6.2f s (%s)\n' "$name" "${WALL[$name]}" "$(spread 1 "$name")"
    done
    if want h; then
        echo "  (h) two mirrors against one: bl-fetch $(ratio "${WALL[bl-two]}" "${WALL[bl-one]}")x" \
            "(goal <= 0.55), aria2c $(ratio "${WALL[aria2c-two]}" "${WALL[aria2c-one]}")x"
    fi
    if want i; then
        echo "  (i) one mirror dying against one mirror alone: bl-fetch" \
            "$(ratio "${WALL[bl-dying]}" "${WALL[bl-one]}")x (goal <= 1.0)," \
            "aria2c $(ratio "${WALL[aria2c-dying]}" "${WALL[aria2c-one]}")x"
    fi
fi
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
