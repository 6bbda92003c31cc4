// Our code-signature check, the counterpart of the system trust API's file check. A PE image
// must carry an embedded signature over its image digest (SignedData with indirect-data
// content); any other executable must end with an appended PKCS#7 signature over the bytes before
// it (see AppendedSignature). Either way the signer must chain to a trusted root and may sign
// code, at the time of a trusted timestamp on the signature if it carries one. Results keep the
// trust API's codes (TrustResult).
#pragma once

#include <openssl/x509_vfy.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/ByteSource.h"
#include "platform/OpenSslHandles.h"
#include "platform/TrustResult.h"

namespace platform {

class SignatureVerifier {
public:
    // Trusted roots: the system store (unless `useSystemStore` is false) plus the certificates
    // of the PEM file `caBundlePath` when it is not empty.
    explicit SignatureVerifier(const std::string& caBundlePath = {}, bool useSystemStore = true);

    // False when a bundle was named but could not be read; its roots are then missing.
    bool bundleLoaded() const { return bundleLoaded_; }

    // Checks the signer's chain at `now` instead of the current time when no timestamp vouches
    // for the signature: lets tests look at a signature from after its signer expired.
    void setCheckTimeForTesting(time_t now) { checkTime_ = now; }

    TrustResult verifyFile(const std::string& path) const;
    TrustResult verify(const ByteSource& bytes) const;

private:
    TrustResult verifyPe(const ByteSource& bytes) const;
    TrustResult verifyAppended(const ByteSource& bytes) const;

    OpenSslPtr<X509_STORE> store_;
    bool bundleLoaded_ = true;
    std::optional<time_t> checkTime_;
};

}  // namespace platform
