// Our code-signature check, the counterpart of the system trust API's file check. A PE image
// must carry an embedded signature over its image digest (SignedData with indirect-data
// content); any other executable must end with an appended PKCS#7 signature over the bytes before
// it (see AppendedSignature). Either way the signer must chain to a trusted root and may sign
// code, at the time of a trusted timestamp on the signature if it carries one, and, when a
// publisher pin is set, its key must be one the pin names. Results keep the trust API's codes
// (TrustResult).
#pragma once

#include <openssl/x509_vfy.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/ByteSource.h"
#include "platform/OpenSslHandles.h"
#include "platform/PublisherPin.h"
#include "platform/TrustResult.h"

namespace platform {

// Who signed a file, as far as its signature could be read.
struct SignerIdentity {
    std::string subject;          // one line, see OneLineSubject
    std::string publicKeySha256;  // see PublicKeySha256
};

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

    // Only signers whose key the pin names pass; a signature that verifies but whose signer is
    // not named, or any signature under an invalid pin, gives kSubjectNotTrusted. The default
    // pin accepts any signer.
    void setPublisherPin(PublisherPin pin) { pin_ = std::move(pin); }

    // `signer`, when given, receives the signer's identity whenever the signature could be
    // parsed far enough to name its certificate, whatever the verdict; else it is left empty.
    TrustResult verifyFile(const std::string& path, SignerIdentity* signer = nullptr) const;
    TrustResult verify(const ByteSource& bytes, SignerIdentity* signer = nullptr) const;

private:
    TrustResult verifyPe(const ByteSource& bytes, SignerIdentity& signer) const;
    TrustResult verifyAppended(const ByteSource& bytes, SignerIdentity& signer) const;

    OpenSslPtr<X509_STORE> store_;
    PublisherPin pin_;
    bool bundleLoaded_ = true;
    std::optional<time_t> checkTime_;
};

}  // namespace platform
