/*
 * Decides whether a parsed PKCS#7 signature holds for a range of bytes and whether its signer may
 * sign code. verify runs three steps in order: VerifySignerInfo checks the signature and hands
 * back the signer's certificate, the timestamp lookup picks the moment to judge by, and
 * verifyChain checks the path to a trusted root. The first step that fails decides the code
 * returned. NoSignature results stand for a signature that is absent or malformed or whose content
 * cannot be read, Failed results for one that was read but is not accepted.
 */
#include "platform/SignedDataVerifier.h"

#include <openssl/x509v3.h>

#include "platform/OpenSslHandles.h"
#include "platform/SignatureTimestamp.h"

namespace platform {
namespace {

// Errors without a case of their own, such as a revoked certificate, fall to the default and still
// refuse the signer.
uint32_t ChainFailure(int error) {
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return trust_codes::kCertExpired;
        // The self-signed cases are complete chains whose top is not a trusted root; in the group
        // below, the chain stopped short for want of an issuer.
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return trust_codes::kUntrustedRoot;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return trust_codes::kChaining;
        case X509_V_ERR_CERT_REJECTED:
            return trust_codes::kExplicitDistrust;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return trust_codes::kCertSignature;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
            return trust_codes::kBasicConstraints;
        case X509_V_ERR_INVALID_PURPOSE:
            return trust_codes::kWrongUsage;
        default:
            return trust_codes::kSubjectNotTrusted;
    }
}

// A certificate limited to other purposes cannot vouch for code or times; one without the
// extension is good for every purpose, except that a time-stamping authority must name its
// purpose itself.
bool GoodFor(X509* certificate, SignedDataVerifier::Usage usage, bool leaf) {
    const bool limited = (X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) != 0;
    // OpenSSL reports all purpose bits as set when the extension is absent, so the flag is tested
    // first and zero stands for "names no purpose". That zero is what makes a leaf without the
    // extension fail the time-stamping test below.
    const uint32_t purposes = limited ? X509_get_extended_key_usage(certificate) : 0;
    if (usage == SignedDataVerifier::Usage::kCodeSigning) {
        return !limited || (purposes & (XKU_CODE_SIGN | XKU_ANYEKU)) != 0;
    }
    // For the leaf the "any purpose" bit is not enough; the issuers above it may carry that bit or
    // have no limit at all.
    if (leaf) {
        return (purposes & XKU_TIMESTAMP) != 0;
    }
    return !limited || (purposes & (XKU_TIMESTAMP | XKU_ANYEKU)) != 0;
}

// Hashes one range of the content piece by piece. `out` receives the raw digest bytes, not hex (32
// of them for SHA-256), and stays untouched on failure.
bool DigestOf(const EVP_MD* md, const ByteSource& content, uint64_t offset, uint64_t size,
              std::string& out) {
    OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
        return false;
    }
    EVP_MD_CTX* ctx = context.get();
    const bool fed = content.feed(offset, size, [ctx](const unsigned char* bytes, size_t length) {
        return EVP_DigestUpdate(ctx, bytes, length) == 1;
    });
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!fed || EVP_DigestFinal_ex(ctx, value, &length) != 1) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(value), length);
    return true;
}

}  // namespace

// A closed list: MD5, for example, gives null, which VerifySignerInfo turns into kBadAlgorithm.
// The digests belong to OpenSSL and are not freed by the caller.
const EVP_MD* SignedDataVerifier::AllowedDigest(const ASN1_OBJECT* algorithm) {
    switch (OBJ_obj2nid(algorithm)) {
        case NID_sha1:
            return EVP_sha1();
        case NID_sha256:
            return EVP_sha256();
        case NID_sha384:
            return EVP_sha384();
        case NID_sha512:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

TrustResult SignedDataVerifier::verify(PKCS7* signedData, const ByteSource& content,
                                       uint64_t offset, uint64_t size,
                                       bool requireAttributes) const {
    // The type is tested before d.sign is read, because d is a union whose valid member depends on
    // the type.
    if (signedData == nullptr || !PKCS7_type_is_signed(signedData) ||
        signedData->d.sign == nullptr) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signedData);
    const int signerCount = signers == nullptr ? 0 : sk_PKCS7_SIGNER_INFO_num(signers);
    if (signerCount == 0) {
        return TrustResult::NoSignature(trust_codes::kNoSignature);
    }
    // No signer reads as unsigned, several as malformed, so the verdict never depends on which
    // signer is looked at.
    if (signerCount != 1) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    }
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    X509* signer = nullptr;
    // `signer` points into the certificates of signedData, so it must not be used after signedData
    // is freed.
    if (TrustResult signature = VerifySignerInfo(info, signedData->d.sign->cert, content, offset,
                                                 size, requireAttributes, signer);
        !signature.ok()) {
        return signature;
    }
    // A signature that a trusted authority saw while the signer was valid stays valid after
    // the signer's certificate expires.
    std::optional<time_t> at = SignatureTimestamp::Find(*this, signedData, info);
    // Without a timestamp the configured check time applies; if that is empty too, verifyChain
    // judges by the current time. A certificate that expired last year can thus pass with a
    // timestamp from before that, but with neither it gives kCertExpired.
    if (!at) {
        at = checkTime_;
    }
    return verifyChain(signer, signedData->d.sign->cert, Usage::kCodeSigning, at);
}

// Finds the signer's certificate by issuer and serial number, then takes one of two routes. With
// signed attributes, the content must match the digest attribute and the signature must match the
// attributes; both checks are needed, since the signature reaches the content only through that
// digest. Without attributes, the signature is checked over the content itself.
TrustResult SignedDataVerifier::VerifySignerInfo(PKCS7_SIGNER_INFO* info,
                                                 STACK_OF(X509) * certificates,
                                                 const ByteSource& content, uint64_t offset,
                                                 uint64_t size, bool requireAttributes,
                                                 X509*& signerCertificate) {
    signerCertificate = nullptr;
    if (info == nullptr || info->issuer_and_serial == nullptr || info->digest_alg == nullptr ||
        info->enc_digest == nullptr) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    }
    // Finding the certificate says nothing about trust, which verifyChain decides separately.
    X509* signer = X509_find_by_issuer_and_serial(certificates, info->issuer_and_serial->issuer,
                                                  info->issuer_and_serial->serial);
    if (signer == nullptr || X509_get0_pubkey(signer) == nullptr) {
        return TrustResult::Failed(trust_codes::kNoSignerCert);
    }
    const EVP_MD* md = AllowedDigest(info->digest_alg->algorithm);
    if (md == nullptr) {
        return TrustResult::Failed(trust_codes::kBadAlgorithm);
    }
    OpenSslPtr<EVP_MD_CTX> verifyContext(EVP_MD_CTX_new());
    // Prepared once for both routes: the attributes go through it in one call, direct content in
    // pieces. A key that cannot be used with this digest fails here.
    if (!verifyContext || EVP_DigestVerifyInit(verifyContext.get(), nullptr, md, nullptr,
                                               X509_get0_pubkey(signer)) != 1) {
        return TrustResult::Failed(trust_codes::kBadAlgorithm);
    }
    const auto* signature = ASN1_STRING_get0_data(info->enc_digest);
    const auto signatureSize = static_cast<size_t>(ASN1_STRING_length(info->enc_digest));

    STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(info);
    if (attributes != nullptr && sk_X509_ATTRIBUTE_num(attributes) > 0) {
        // The signer signed its attributes; they carry the digest of the content.
        const ASN1_TYPE* digestAttribute =
            PKCS7_get_signed_attribute(info, NID_pkcs9_messageDigest);
        // The type is tested first because the attribute's value is a union as well.
        if (digestAttribute == nullptr || digestAttribute->type != V_ASN1_OCTET_STRING ||
            digestAttribute->value.octet_string == nullptr) {
            return TrustResult::NoSignature(trust_codes::kBadEncoding);
        }
        const ASN1_OCTET_STRING* expected = digestAttribute->value.octet_string;
        std::string actual;
        if (!DigestOf(md, content, offset, size, actual)) {
            return TrustResult::NoSignature(trust_codes::kFileError);
        }
        // The lengths must be compared first: compare reads actual.size() bytes from the attribute
        // and would run past the end of a shorter one.
        if (actual.size() != static_cast<size_t>(ASN1_STRING_length(expected)) ||
            actual.compare(0, actual.size(),
                           reinterpret_cast<const char*>(ASN1_STRING_get0_data(expected)),
                           actual.size()) != 0) {
            return TrustResult::Failed(trust_codes::kBadDigest);
        }
        unsigned char* encoded = nullptr;
        // The signature covers the attributes encoded as a SET, not under the context tag they
        // have inside the signer info, so they are encoded again. PKCS7_ATTR_VERIFY keeps the
        // order in which they were received; sorting them could change the bytes and fail a good
        // signature.
        const int encodedSize = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes), &encoded,
                                              ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
        // Takes ownership before the size is checked, so the buffer is freed on each way out.
        OpenSslPtr<unsigned char> encodedOwner(encoded);
        if (encodedSize <= 0 || EVP_DigestVerify(verifyContext.get(), signature, signatureSize,
                                                 encoded, static_cast<size_t>(encodedSize)) != 1) {
            return TrustResult::Failed(trust_codes::kBadSignature);
        }
    } else if (requireAttributes) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    } else {
        // Signed directly over the content: a changed content shows as a failed signature.
        EVP_MD_CTX* ctx = verifyContext.get();
        const bool fed = content.feed(offset, size, [ctx](const unsigned char* bytes, size_t n) {
            return EVP_DigestVerifyUpdate(ctx, bytes, n) == 1;
        });
        if (!fed) {
            return TrustResult::NoSignature(trust_codes::kFileError);
        }
        // A damaged signature value ends here as kBadDigest too, since this route has no separate
        // digest to compare.
        if (EVP_DigestVerifyFinal(ctx, signature, signatureSize) != 1) {
            return TrustResult::Failed(trust_codes::kBadDigest);
        }
    }
    // Set only on success; after any failure the caller sees null.
    signerCertificate = signer;
    return TrustResult::Valid();
}

// OpenSSL builds and verifies the path first, then the usage rules are applied to the path it
// found. `untrusted` only supplies candidates for the links in between; being in it does not make
// a certificate a root.
TrustResult SignedDataVerifier::verifyChain(X509* leaf, STACK_OF(X509) * untrusted, Usage usage,
                                            std::optional<time_t> at) const {
    OpenSslPtr<X509_STORE_CTX> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store_, leaf, untrusted) != 1) {
        return TrustResult::Failed(trust_codes::kSubjectNotTrusted);
    }
    if (at) {
        // This moment replaces the clock for the validity dates of the issuers as well as the
        // leaf.
        X509_STORE_CTX_set_time(context.get(), 0, *at);
    }
    // Trust settings of the roots are read for the usage, so a root marked as rejected for it
    // is distrusted explicitly.
    X509_STORE_CTX_set_trust(
        context.get(), usage == Usage::kCodeSigning ? X509_TRUST_OBJECT_SIGN : X509_TRUST_TSA);
    if (X509_verify_cert(context.get()) != 1) {
        return TrustResult::Failed(ChainFailure(X509_STORE_CTX_get_error(context.get())));
    }
    // The chain belongs to the context and starts with the leaf, hence the leaf rule for index 0.
    // The loop includes the root, so a purpose limit on the root counts too.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        if (!GoodFor(sk_X509_value(chain, i), usage, i == 0)) {
            return TrustResult::Failed(trust_codes::kWrongUsage);
        }
    }
    // Key usage is a different extension from the extended key usage tested above. When present it
    // must allow digital signatures; when absent it sets no limit.
    if ((X509_get_extension_flags(leaf) & EXFLAG_KUSAGE) != 0 &&
        (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0) {
        return TrustResult::Failed(trust_codes::kWrongUsage);
    }
    return TrustResult::Valid();
}

}  // namespace platform
