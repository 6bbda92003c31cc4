// The timestamp on a code signature: a time-stamping authority's word that the signature
// existed at a given time. Two forms are read from the signer's unsigned attributes: an
// RFC 3161 token (a SignedData over a TSTInfo whose message imprint is the hash of the
// signature value) and a PKCS#9 countersignature (a SignerInfo over the signature value with a
// signing-time attribute, its certificate among the outer SignedData's). A timestamp counts
// only when its own signature verifies and its signer chains, at the stamped time, to a root
// of the same store as a time-stamping authority.
#pragma once

#include <openssl/pkcs7.h>

#include <ctime>
#include <optional>

namespace platform {

class SignedDataVerifier;

class SignatureTimestamp {
public:
    // The time that the first counting timestamp on `signer` (a signer of `signedData`) vouches
    // for; empty when there is none. Never fails otherwise: a timestamp that does not count is
    // as if it were absent.
    static std::optional<time_t> Find(const SignedDataVerifier& verifier, PKCS7* signedData,
                                      PKCS7_SIGNER_INFO* signer);

    // Timestamp attributes looked at per signature, so that a crafted file cannot make the
    // check spend long on thousands of them.
    static constexpr int kMaxCandidates = 8;
};

}  // namespace platform
