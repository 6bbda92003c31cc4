/*
 * Looks through a signer's unsigned attributes for a timestamp and returns the time of the first
 * one that holds. Find walks the attributes and hands each matching value to FromToken or
 * FromCountersignature. Both follow the same course: decode the value, check the signature in it,
 * tie it to the outer signature's bytes, read the time, and check the certificate chain as of that
 * time. Any step that does not succeed gives nullopt, and Find moves on to the next value. The
 * cryptographic checks themselves are done by SignedDataVerifier.
 */
#include "platform/SignatureTimestamp.h"

#include <openssl/objects.h>
#include <openssl/ts.h>

#include <string>

#include "platform/ByteSource.h"
#include "platform/OpenSslHandles.h"
#include "platform/SignedDataVerifier.h"

namespace platform {
namespace {

constexpr char kRfc3161TokenAttribute[] = "1.3.6.1.4.1.311.3.3.1";

// The view borrows the string's bytes, so it must not outlive the ASN.1 object it was taken from.
std::string_view View(const ASN1_STRING* text) {
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
            static_cast<size_t>(ASN1_STRING_length(text))};
}

std::optional<time_t> ToTime(const ASN1_TIME* time) {
    struct tm parts {};
    // The null test matters: ASN1_TIME_to_tm takes a null pointer to mean the current time, so a
    // missing time would otherwise read as now.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    // The parts are in UTC, hence timegm and not mktime, which would apply the local time zone.
    // Its error value -1 is also the last second of 1969, so that moment counts as unreadable.
    const time_t seconds = timegm(&parts);
    if (seconds == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    return seconds;
}

// True when `imprint` is the hash of `bytes` with the algorithm `algorithm`.
bool IsImprintOf(const ASN1_OBJECT* algorithm, const ASN1_OCTET_STRING* imprint,
                 const ASN1_OCTET_STRING* bytes) {
    // An algorithm that AllowedDigest does not accept gives null here, and the imprint then counts
    // as not matching.
    const EVP_MD* md =
        algorithm == nullptr ? nullptr : SignedDataVerifier::AllowedDigest(algorithm);
    if (md == nullptr || imprint == nullptr || bytes == nullptr) {
        return false;
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(ASN1_STRING_get0_data(bytes), static_cast<size_t>(ASN1_STRING_length(bytes)),
                   hash, &length, md, nullptr) != 1) {
        return false;
    }
    // The comparison includes the length, so a shortened imprint does not match.
    return View(imprint) == std::string_view(reinterpret_cast<const char*>(hash), length);
}

// An RFC 3161 token: a SignedData whose content is a TSTInfo stamping the hash of `signature`.
std::optional<time_t> FromToken(const SignedDataVerifier& verifier, const ASN1_TYPE* value,
                                const ASN1_OCTET_STRING* signature) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
        return std::nullopt;
    }
    // For a SEQUENCE, OpenSSL keeps the whole encoding with tag and length in the value, so it can
    // be decoded again as it is.
    const std::string_view der = View(value->value.sequence);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    OpenSslPtr<PKCS7> token(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    // The type is tested before d.sign is read, because `d` is a union whose valid member depends
    // on the type.
    if (!token || !PKCS7_type_is_signed(token.get()) || token->d.sign == nullptr ||
        token->d.sign->contents == nullptr ||
        OBJ_obj2nid(token->d.sign->contents->type) != NID_id_smime_ct_TSTInfo) {
        return std::nullopt;
    }
    // OpenSSL has no PKCS7 union member of its own for TSTInfo, so the content arrives as a
    // generic ASN1_TYPE.
    const ASN1_TYPE* wrapper = token->d.sign->contents->d.other;
    if (wrapper == nullptr || wrapper->type != V_ASN1_OCTET_STRING ||
        wrapper->value.octet_string == nullptr) {
        return std::nullopt;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token.get());
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) {
        return std::nullopt;
    }
    const std::string_view tstInfoDer = View(wrapper->value.octet_string);
    const MemoryByteSource tstInfoBytes(tstInfoDer);
    X509* authority = nullptr;
    // The signature is checked over the content bytes before they are decoded as a TSTInfo, so the
    // imprint and time below come from signed data. The call also hands back the signer's
    // certificate, which the chain check needs.
    if (!SignedDataVerifier::VerifySignerInfo(sk_PKCS7_SIGNER_INFO_value(signers, 0),
                                              token->d.sign->cert, tstInfoBytes, 0,
                                              tstInfoBytes.size(), true, authority)
             .ok()) {
        return std::nullopt;
    }
    cursor = reinterpret_cast<const unsigned char*>(tstInfoDer.data());
    OpenSslPtr<TS_TST_INFO> tstInfo(
        d2i_TS_TST_INFO(nullptr, &cursor, static_cast<long>(tstInfoDer.size())));
    if (!tstInfo) {
        return std::nullopt;
    }
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tstInfo.get());
    const X509_ALGOR* algorithm = imprint == nullptr ? nullptr : TS_MSG_IMPRINT_get_algo(imprint);
    // This ties the token to this very signature; without it, a valid token issued for something
    // else would count.
    if (algorithm == nullptr ||
        !IsImprintOf(algorithm->algorithm, TS_MSG_IMPRINT_get_msg(imprint), signature)) {
        return std::nullopt;
    }
    const std::optional<time_t> at = ToTime(TS_TST_INFO_get_time(tstInfo.get()));
    // The chain is judged at the stamped time and not at the present, so an authority certificate
    // that has expired since can still count.
    if (!at || !verifier
                    .verifyChain(authority, token->d.sign->cert,
                                 SignedDataVerifier::Usage::kTimeStamping, at)
                    .ok()) {
        return std::nullopt;
    }
    return at;
}

// A PKCS#9 countersignature: a SignerInfo whose message digest is the hash of `signature`,
// made by a certificate of the outer SignedData.
std::optional<time_t> FromCountersignature(const SignedDataVerifier& verifier, PKCS7* signedData,
                                           const ASN1_TYPE* value,
                                           const ASN1_OCTET_STRING* signature) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
        return std::nullopt;
    }
    const std::string_view der = View(value->value.sequence);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    OpenSslPtr<PKCS7_SIGNER_INFO> counter(
        d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(der.size())));
    if (!counter) {
        return std::nullopt;
    }
    // The outer signature value is itself the signed message here, so verifying the
    // countersignature also ties it to that signature and no separate imprint test is needed.
    const MemoryByteSource signatureBytes(View(signature));
    X509* authority = nullptr;
    if (!SignedDataVerifier::VerifySignerInfo(counter.get(), signedData->d.sign->cert,
                                              signatureBytes, 0, signatureBytes.size(), true,
                                              authority)
             .ok()) {
        return std::nullopt;
    }
    // The time is taken from the signed attributes, which the countersignature covers. The type
    // test comes before asn1_string is read from the union.
    const ASN1_TYPE* signingTime = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
    if (signingTime == nullptr ||
        (signingTime->type != V_ASN1_UTCTIME && signingTime->type != V_ASN1_GENERALIZEDTIME)) {
        return std::nullopt;
    }
    const std::optional<time_t> at = ToTime(signingTime->value.asn1_string);
    if (!at || !verifier
                    .verifyChain(authority, signedData->d.sign->cert,
                                 SignedDataVerifier::Usage::kTimeStamping, at)
                    .ok()) {
        return std::nullopt;
    }
    return at;
}

}  // namespace

std::optional<time_t> SignatureTimestamp::Find(const SignedDataVerifier& verifier,
                                               PKCS7* signedData, PKCS7_SIGNER_INFO* signer) {
    // Both helpers rely on this test for a non-null enc_digest. `signedData` must already be of
    // the signed type, since FromCountersignature reads d.sign without a check.
    if (signedData == nullptr || signer == nullptr || signer->enc_digest == nullptr ||
        signer->unauth_attr == nullptr) {
        return std::nullopt;
    }
    const OpenSslPtr<ASN1_OBJECT> tokenType(OBJ_txt2obj(kRfc3161TokenAttribute, 1));
    int candidates = 0;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(signer->unauth_attr, i);
        const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
        const bool isToken = tokenType && OBJ_cmp(type, tokenType.get()) == 0;
        const bool isCountersignature = OBJ_obj2nid(type) == NID_pkcs9_countersignature;
        if (!isToken && !isCountersignature) {
            continue;
        }
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
            // Values are counted, not attributes, and over both kinds together: the ninth value
            // ends the search with no time, even if it would have held. Attributes of other types
            // do not count.
            if (++candidates > kMaxCandidates) {
                return std::nullopt;
            }
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
            const std::optional<time_t> at =
                isToken ? FromToken(verifier, value, signer->enc_digest)
                        : FromCountersignature(verifier, signedData, value, signer->enc_digest);
            if (at) {
                return at;
            }
        }
    }
    return std::nullopt;
}

}  // namespace platform
