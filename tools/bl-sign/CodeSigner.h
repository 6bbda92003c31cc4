// Signs a file with the appended signature the downloader's verifier accepts: a detached
// PKCS#7 SignedData over the file's bytes (less any earlier signature), the signer's chain in
// it, optionally an RFC 3161 time-stamp token as an unsigned attribute of the signer, then the
// descriptor and the magic text (see platform/AppendedSignature.h).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/bl-sign/TimestampClient.h"

namespace blsign {

class CodeSigner {
public:
    ~CodeSigner();

    // Reads the key and the chain (signer first) and checks that they belong together and that
    // the signer may sign code; false with `error` otherwise.
    bool load(const std::string& keyPath, const std::string& chainPath, std::string& error);

    // Signs `path` in place (a new file renamed over it, with the same mode).
    bool sign(const std::string& path, const TimestampClient* timestamp, std::string& error);

    // "CN=..., O=..." of the signer.
    std::string signerSubject() const;
    // SHA-256 (hex) of the signer's DER SubjectPublicKeyInfo: the publisher pin.
    std::string publisherKeySha256() const;

private:
    EVP_PKEY* key_ = nullptr;
    std::vector<X509*> chain_;
};

}  // namespace blsign
