// Checks the one signer of a PKCS#7 SignedData: the digest it signed against the content, its
// signature, its certificate chain to a trusted root at the current time, and that the signer
// may sign code (extended key usage).
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include <cstdint>

#include "platform/ByteSource.h"
#include "platform/TrustResult.h"

namespace platform {

class SignedDataVerifier {
public:
    // `store` holds the trusted roots; it is not owned.
    explicit SignedDataVerifier(X509_STORE* store) : store_(store) {}

    // `content` bytes [offset, offset + size) are what the signer signed (through the
    // message-digest attribute when signed attributes are present, directly otherwise).
    // `requireAttributes` refuses a signer without signed attributes.
    TrustResult verify(PKCS7* signedData, const ByteSource& content, uint64_t offset, uint64_t size,
                       bool requireAttributes) const;

    // The digest for an algorithm that may protect a signature (SHA-1 and SHA-2), else null.
    static const EVP_MD* AllowedDigest(const ASN1_OBJECT* algorithm);

private:
    TrustResult verifyChain(PKCS7* signedData, X509* signer) const;

    X509_STORE* store_;
};

}  // namespace platform
