#!/usr/bin/env bash
# The certificates of the maker's end-to-end tests, made fresh in OUT:
#   tls-ca.pem, server.pem/.key   a test CA and a server certificate for 127.0.0.1, localhost
#   code-root.pem                 a code-signing root
#   maker.pem/.key                Acme Tools' code-signing certificate under that root
#   other.pem/.key                another maker's, under the same root
#   roots.pem                     tls-ca.pem and code-root.pem: the downloader's CaBundle
# usage: pki.sh OUT
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

root() { # NAME FILE-STEM
    key "$2.key"
    openssl req -x509 -new -key "$2.key" -out "$2.pem" -days 30 -subj "/O=bl test/CN=$1" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

leaf() { # SUBJECT FILE-STEM CA-STEM EXTENSIONS
    key "$2.key"
    openssl req -new -key "$2.key" -out "$2.csr" -subj "$1" 2>/dev/null
    printf '%b' "$4" > "$2.ext"
    openssl x509 -req -in "$2.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial \
        -out "$2.pem" -days 30 -extfile "$2.ext" 2>/dev/null
    rm -f "$2.csr" "$2.ext"
}

code='basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
root "maker test TLS CA" tls-ca
leaf "/O=bl test/CN=localhost" server tls-ca \
    'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n'
root "maker test code-signing root" code-root
leaf "/O=Acme/CN=Acme Tools" maker code-root "$code"
leaf "/O=Other/CN=Other Maker" other code-root "$code"
cat tls-ca.pem code-root.pem > roots.pem
