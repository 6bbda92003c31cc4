#!/usr/bin/env bash
# Runs the README's guide for makers command by command, as a maker would, on this machine:
# the kit from the package of BUILD (cpack, unpacked with dpkg-deb), a test CA and a maker's
# code-signing certificate (pki.sh), nginx started with the guide's own server block on a free
# port, a sandboxed home and registry store. The guide's settings block is replaced by the
# test's values for the same variables; the "release" block (a release build of the
# downloader, minutes of compiling) runs only with --release. Then it checks what the guide
# promises: the product installed, its launcher and uninstall key written, the product started,
# and the uninstaller removing all of it.
# usage: guide-test.sh BUILD [--release]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
release=${2:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/maker-guide.XXXXXX")
cleanup() {
    bash "$here/nginx.sh" stop "$work/nginx" || true
    if [ -z "${KEEP_GUIDE_TEST:-}" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
    echo "guide-test: FAILED: $*" >&2
    exit 1
}

# The guide's blocks: kind and text, in order.
blocks() { # KIND
    awk -v want="$1" '
        /^<!-- guide:[a-z]+ -->$/ { kind = substr($0, 12, length($0) - 15); next }
        /^```/ { if (inside) { inside = 0; kind = ""; next } if (kind != "") { inside = 1; take = (kind == want) } next }
        inside && take { print }
    ' "$source_dir/README.md"
}
[ -n "$(blocks run)" ] || fail "no guide blocks in README.md"

echo "guide-test: the kit from the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
dpkg-deb -x "$work"/package/bl-downloader_*.deb "$work/root"
bash "$here/pki.sh" "$work/pki"

echo "guide-test: nginx with the guide's server block"
mkdir -p "$work/www"
blocks nginx | sed -e "s|listen 443 ssl;|listen 127.0.0.1:@PORT@ ssl;|" \
    -e "s|ssl_certificate .*;|ssl_certificate $work/pki/server.pem;|" \
    -e "s|ssl_certificate_key .*;|ssl_certificate_key $work/pki/server.key;|" \
    -e "s|root .*;|root $work/www;|" > "$work/server.conf"
port=$(bash "$here/nginx.sh" start "$work/nginx" "$work/server.conf")

echo "guide-test: the product a maker starts from"
mkdir -p "$work/maker/hello-1.2.0/bin" "$work/maker/hello-1.2.0/share"
printf '#!/bin/sh\necho "started $*" >> "$(dirname "$0")/../started.log"\n' \
    > "$work/maker/hello-1.2.0/bin/hello"
chmod 755 "$work/maker/hello-1.2.0/bin/hello"
cp "$source_dir/skin/icon.png" "$work/maker/hello-1.2.0/share/hello.png"
cp "$work/pki/maker.key" "$work/maker/acme-code.key"
cp "$work/pki/maker.pem" "$work/maker/acme-code.pem"
# bl-verify's extra roots, as a maker with a root outside the system's store would set them.
printf '[Services]\nCaBundle=%s\n' "$work/pki/roots.pem" > "$work/root/usr/bin/bl_downloader.cfg"

settings=$(cat <<SETTINGS
KIT=$work/root/usr
PRODUCT=hello-1.2.0
SITE=https://127.0.0.1:$port
WEBROOT=$work/www
SIGNING_KEY=acme-code.key
SIGNING_CERT=acme-code.pem
ROOTS=$work/pki/roots.pem
SRC=$source_dir
RELEASE_BUILD=$build-maker-release
SETTINGS
)
# Every value the guide asks for is one the test sets.
for name in $(blocks settings | sed -n 's/^\([A-Z_][A-Z_]*\)=.*/\1/p'); do
    grep -q "^$name=" <<< "$settings" || fail "the test sets no $name"
done

{
    echo "set -euxo pipefail"
    echo "$settings"
    echo 'PATH=$KIT/bin:$PATH'
    blocks run
    if [ "$release" = "--release" ]; then blocks release; fi
} > "$work/guide.sh"

echo "guide-test: the guide's commands"
mkdir -p "$work/home" "$work/tmp" "$work/run" "$work/registry"
chmod 700 "$work/run"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME=
export BL_REGISTRY_DIR="$work/registry" DISPLAY= WAYLAND_DISPLAY= LANG=C LANGUAGE= LC_ALL=
export BROWSER=true
# The release build's compiling shares the machine: two jobs unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
(cd "$work/maker" && bash "$work/guide.sh") > "$work/guide.log" 2>&1 ||
    { cat "$work/guide.log"; fail "a command of the guide"; }

echo "guide-test: what the guide promises"
product="$HOME/Programs/Hello World"
# The product notes each start; the downloader starts it detached, so it may still be starting.
expected=1
if [ "$release" = "--release" ]; then expected=2; fi
starts() { if [ -f "$product/started.log" ]; then wc -l < "$product/started.log"; else echo 0; fi; }
for _ in $(seq 1 300); do
    [ "$(starts)" -ge "$expected" ] && break
    sleep 0.1
done
runs=$(starts)
[ "$runs" -ge "$expected" ] || { cat "$work/guide.log"; fail "the product started $runs times, not $expected"; }
[ -f "$HOME/.local/share/applications/acme-tools-hello-world.desktop" ] || fail "no launcher"
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Hello World'
uninstall=$("$work/root/usr/bin/bl-reg" query "$key" /v UninstallString |
    sed -n 's/^ *UninstallString *REG_SZ *//p')
[ "$uninstall" = "\"$product/unins000\"" ] || fail "UninstallString is [$uninstall]"
eval "$uninstall /VERYSILENT" > "$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log"; fail "the uninstaller"; }
[ ! -e "$product/bin/hello" ] || fail "the uninstaller left the product's files"
# started.log is the product's own, written after the setup: it stays, with its folder.
[ "$(ls -A "$product")" = "started.log" ] || fail "left in the product's folder: $(ls -A "$product")"
[ ! -e "$HOME/.local/share/applications/acme-tools-hello-world.desktop" ] || fail "launcher left"
if "$work/root/usr/bin/bl-reg" query "$key" > /dev/null 2>&1; then fail "uninstall key left"; fi
echo "guide-test: the guide works ($runs product starts)"
echo "1 passed, 0 failed"
