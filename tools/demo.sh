#!/usr/bin/env bash
# The main job: bl-sim plays the update service, the package server and the statistics services
# on loopback, and bl-downloader runs from window start to a started product in a sandbox of its
# own (home, temporary folder, runtime folder, registry store). With a display the real window
# opens and a person presses Install; without one the run is unattended and tells its story.
set -euo pipefail

BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
PICTURES=$(cd "$BUILD" && pwd)/demo-screenshots
WORK=$(mktemp -d "${TMPDIR:-/tmp}/bl-demo.XXXXXX")
SIM_PID=
cleanup() {
    [[ -n $SIM_PID ]] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

say "Starting the service simulator"
mkdir -p "$WORK/sim" "$WORK/bin" "$WORK/tmp" "$WORK/home" "$WORK/run" "$WORK/registry"
chmod 700 "$WORK/run"
"$BIN/bl-sim" --dir "$WORK/sim" >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 1 100); do
    grep -q '^ready' "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
done
grep -q '^ready' "$WORK/sim.out" || { echo "bl-sim did not start"; cat "$WORK/sim.err"; exit 1; }
HTTP=$(sed -n 's/^http=//p' "$WORK/sim.out")
HTTPS=$(sed -n 's/^https=//p' "$WORK/sim.out")
echo "simulator at $HTTPS and $HTTP"
curl -s --cacert "$WORK/sim/ca.pem" "$HTTPS/queryDownloaderV2" | tr -d '\n' |
    sed -e 's/.*<Download_url>\([^<]*\)<.*<Md5>\([^<]*\)<.*/update service names \1 (MD5 \2)\n/'

# The downloader as a user gets it: a file whose name carries the campaign after "_", with the
# settings file beside it that points every service at the simulator and trusts its CA.
DOWNLOADER="$WORK/bin/bl-downloader_demo.exe"
cp "$BIN/bl-downloader" "$DOWNLOADER"
{
    echo "[Services]"
    for key in UpdateService ExceptionService ContentService ContentServiceTest KitService \
        KitServiceSpecial FunnelCollector FunnelCollectorTest Ga4Collect; do
        echo "$key = $HTTPS"
    done
    for key in UpdateServiceTest GeoJsonService GeoCsvService WebLogService ServiceAddress; do
        echo "$key = $HTTP"
    done
    echo "CaBundle = $WORK/sim/ca.pem"
} >"$WORK/bin/bl_downloader.cfg"

run() {
    env TMPDIR="$WORK/tmp" HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" \
        BL_REGISTRY_DIR="$WORK/registry" "$DOWNLOADER" "$@"
}

TARGET="$WORK/home/Programs"
status=0
if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    say "Opening the installer window: press Install, then start the product"
    run || status=$?
else
    say "No display: an unattended run into $TARGET (pictures in $PICTURES)"
    rm -rf "$PICTURES"
    run --unattended --dir "$TARGET" --start --screenshots "$PICTURES" || status=$?
fi

say "What the run left"
find "$TARGET" -type f 2>/dev/null | sed "s|^$WORK/||" || true
for log in "$TARGET"/*/started.log; do
    [[ -f $log ]] && echo "the product says: $(tail -n 1 "$log")"
done
BL_REGISTRY_DIR="$WORK/registry" "$BIN/bl-reg" query 'HKLM\SoftWare\Microsoft\Windows\CurrentVersion\Uninstall\Kelvo Snapword' \
    2>/dev/null <<<"" | sed 's/^/registry: /' || true
events=$(curl -s "$HTTP/_sim/requests" | grep -o '"path":"/g/collect"' | wc -l || true)
echo "usage events received by the statistics service: $events"
if [[ -d $PICTURES ]]; then
    echo "pictures: $(ls "$PICTURES" | tr '\n' ' ')"
fi

if [[ $status -eq 0 ]]; then
    say "Done: installed and started"
else
    say "FAILED: bl-downloader exit status $status"
    exit 1
fi
