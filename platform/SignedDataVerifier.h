// Checks the one signer of a PKCS#7 SignedData: the digest it signed against the content, its
// signature, its certificate chain to a trusted root, and that the signer may sign code
// (extended key usage). The chain is checked at the time a trusted timestamp on the signature
// vouches for (SignatureTimestamp), otherwise at the check time.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/ByteSource.h"
#include "platform/TrustResult.h"

namespace platform {

class SignedDataVerifier {
public:
    // What a chain must be good for.
    enum class Usage { kCodeSigning, kTimeStamping };

    // `store` holds the trusted roots; it is not owned. `checkTime` is "now" for the signer's
    // chain when no timestamp counts; empty means the current time (tests move it).
    explicit SignedDataVerifier(X509_STORE* store, std::optional<time_t> checkTime = std::nullopt)
        : store_(store), checkTime_(checkTime) {}

    // `content` bytes [offset, offset + size) are what the signer signed (through the
    // message-digest attribute when signed attributes are present, directly otherwise).
    // `requireAttributes` refuses a signer without signed attributes.
    TrustResult verify(PKCS7* signedData, const ByteSource& content, uint64_t offset, uint64_t size,
                       bool requireAttributes) const;

    // The signature of `info` over the content, made by its certificate among `certificates`,
    // which is handed back in `signerCertificate` (not owned). Neither chain nor usage is
    // looked at.
    static TrustResult VerifySignerInfo(PKCS7_SIGNER_INFO* info, STACK_OF(X509) * certificates,
                                        const ByteSource& content, uint64_t offset, uint64_t size,
                                        bool requireAttributes, X509*& signerCertificate);

    // The chain from `leaf` through `untrusted` to a trusted root, valid at `at` (empty: the
    // current time), every certificate of it good for `usage`.
    TrustResult verifyChain(X509* leaf, STACK_OF(X509) * untrusted, Usage usage,
                            std::optional<time_t> at) const;

    // The digest for an algorithm that may protect a signature (SHA-1 and SHA-2), else null.
    static const EVP_MD* AllowedDigest(const ASN1_OBJECT* algorithm);

private:
    X509_STORE* store_;
    std::optional<time_t> checkTime_;
};

}  // namespace platform
