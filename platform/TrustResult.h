// The outcome of a code-signature check, in the result codes of the system's trust API so that
// callers and logs speak the same numbers on every platform.
#pragma once

#include <cstdint>

namespace platform {

namespace trust_codes {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kProviderUnknown = 0x800B0001;     // TRUST_E_PROVIDER_UNKNOWN
inline constexpr uint32_t kSubjectFormUnknown = 0x800B0003;  // TRUST_E_SUBJECT_FORM_UNKNOWN
inline constexpr uint32_t kSubjectNotTrusted = 0x800B0004;   // TRUST_E_SUBJECT_NOT_TRUSTED
inline constexpr uint32_t kNoSignature = 0x800B0100;         // TRUST_E_NOSIGNATURE
inline constexpr uint32_t kCertExpired = 0x800B0101;         // CERT_E_EXPIRED
inline constexpr uint32_t kUntrustedRoot = 0x800B0109;       // CERT_E_UNTRUSTEDROOT
inline constexpr uint32_t kChaining = 0x800B010A;            // CERT_E_CHAINING
inline constexpr uint32_t kWrongUsage = 0x800B0110;          // CERT_E_WRONG_USAGE
inline constexpr uint32_t kExplicitDistrust = 0x800B0111;    // TRUST_E_EXPLICIT_DISTRUST
inline constexpr uint32_t kNoSignerCert = 0x80096002;        // TRUST_E_NO_SIGNER_CERT
inline constexpr uint32_t kCertSignature = 0x80096004;       // TRUST_E_CERT_SIGNATURE
inline constexpr uint32_t kBadDigest = 0x80096010;           // TRUST_E_BAD_DIGEST
inline constexpr uint32_t kBasicConstraints = 0x80096019;    // TRUST_E_BASIC_CONSTRAINTS
inline constexpr uint32_t kSecuritySettings = 0x80092026;    // CRYPT_E_SECURITY_SETTINGS
inline constexpr uint32_t kFileError = 0x80092003;           // CRYPT_E_FILE_ERROR
inline constexpr uint32_t kBadEncoding = 0x8009310B;         // CRYPT_E_ASN1_BADTAG
inline constexpr uint32_t kBadSignature = 0x80090006;        // NTE_BAD_SIGNATURE
inline constexpr uint32_t kBadAlgorithm = 0x80090008;        // NTE_BAD_ALGID
inline constexpr uint32_t kFileNotFound = 0x80070002;        // HRESULT of ERROR_FILE_NOT_FOUND
inline constexpr uint32_t kAccessDenied = 0x80070005;        // HRESULT of ERROR_ACCESS_DENIED
}  // namespace trust_codes

// `code` is what the trust check returns (0 = the signature verifies); `lastError` is the
// thread's last-error value after the check, which tells "not signed" apart from a file that
// could not be examined when the code is kNoSignature.
struct TrustResult {
    uint32_t code = trust_codes::kNoSignature;
    uint32_t lastError = trust_codes::kNoSignature;

    bool ok() const { return code == trust_codes::kSuccess; }
    static TrustResult Valid() { return {trust_codes::kSuccess, trust_codes::kSuccess}; }
    static TrustResult Failed(uint32_t failure) { return {failure, failure}; }
    // A file whose signature is absent (lastError kNoSignature) or cannot be examined.
    static TrustResult NoSignature(uint32_t why) { return {trust_codes::kNoSignature, why}; }
};

}  // namespace platform
