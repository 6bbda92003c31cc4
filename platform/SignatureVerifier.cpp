/*
 * Decides whether a file carries a signature that holds and whose signer is acceptable. verifyFile
 * opens the file and passes it to verify, which picks the PE path or the appended-signature path
 * by looking at the bytes. Each path extracts the PKCS#7 structure, notes the signer's identity,
 * and leaves the signature and chain to SignedDataVerifier with the certificate store built in the
 * constructor. The publisher pin is applied last, to a result that is already good. Results come
 * in two kinds, NoSignature when nothing usable was found or read, and Failed when a check turned
 * it down.
 */
#include "platform/SignatureVerifier.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <cerrno>

#include "platform/AppendedSignature.h"
#include "platform/DerReader.h"
#include "platform/FileByteSource.h"
#include "platform/PeImage.h"
#include "platform/SignedDataVerifier.h"

namespace platform {
namespace {

constexpr char kIndirectDataContent[] = "1.3.6.1.4.1.311.2.1.4";

// Clears OpenSSL's thread-local error queue when a check ends, whatever its outcome.
struct ErrorQueueGuard {
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

OpenSslPtr<PKCS7> ParseSignedData(const std::string& der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // `parsed` is only a second name for the object that signedData owns, and must not be used
    // after the reset below.
    PKCS7* parsed = d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
    OpenSslPtr<PKCS7> signedData(parsed);
    // The type test has to come before d.sign is read, since that union member is valid for the
    // signed type alone. Later code relies on d.sign and its contents being non-null.
    if (signedData && (!PKCS7_type_is_signed(parsed) || parsed->d.sign == nullptr ||
                       parsed->d.sign->contents == nullptr)) {
        signedData.reset();
    }
    return signedData;
}

// The certificate that the (first) signer of `signedData` names, among those it carries.
SignerIdentity IdentityOf(PKCS7* signedData) {
    SignerIdentity identity;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signedData);
    // No signer, or one whose certificate is not among those carried, leaves the identity empty;
    // that is not an error at this point.
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) {
        return identity;
    }
    const PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    if (info == nullptr || info->issuer_and_serial == nullptr) {
        return identity;
    }
    X509* certificate = X509_find_by_issuer_and_serial(
        signedData->d.sign->cert, info->issuer_and_serial->issuer, info->issuer_and_serial->serial);
    if (certificate != nullptr) {
        identity.subject = OneLineSubject(certificate);
        identity.publicKeySha256 = PublicKeySha256(certificate);
    }
    return identity;
}

// The indirect-data content of a PE signature: the digest algorithm and value of the image,
// and the bytes (the content's value without its tag and length) that the signer's
// message-digest attribute covers.
struct IndirectData {
    OpenSslPtr<ASN1_OBJECT> algorithm;
    std::string_view digest;
    std::string_view signedBytes;
};

// Walks SEQUENCE { data, SEQUENCE { SEQUENCE { algorithm id }, digest } } and stops at the first
// element with another tag. The views put in `out` point into `der`, so its bytes must live as
// long as they are used.
bool ParseIndirectData(std::string_view der, IndirectData& out) {
    DerReader top(der);
    DerElement content;
    if (!top.next(content) || content.tag != DerReader::kSequence) {
        return false;
    }
    DerReader fields(content.value);
    DerElement data;
    DerElement digestInfo;
    if (!fields.next(data) || data.tag != DerReader::kSequence || !fields.next(digestInfo) ||
        digestInfo.tag != DerReader::kSequence) {
        return false;
    }
    DerReader digestFields(digestInfo.value);
    DerElement algorithm;
    DerElement digest;
    if (!digestFields.next(algorithm) || algorithm.tag != DerReader::kSequence ||
        !digestFields.next(digest) || digest.tag != DerReader::kOctetString) {
        return false;
    }
    DerReader algorithmFields(algorithm.value);
    DerElement oid;
    if (!algorithmFields.next(oid) || oid.tag != DerReader::kObjectId) {
        return false;
    }
    // d2i_ASN1_OBJECT expects the tag and length too, so it gets `whole` and not `value`.
    const auto* cursor = reinterpret_cast<const unsigned char*>(oid.whole.data());
    out.algorithm.reset(d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(oid.whole.size())));
    out.digest = digest.value;
    // For content encoded as 30 0A and ten more bytes, signedBytes is just those ten.
    out.signedBytes = content.value;
    return out.algorithm != nullptr;
}

}  // namespace

SignatureVerifier::SignatureVerifier(const std::string& caBundlePath, bool useSystemStore)
    : store_(X509_STORE_new()) {
    ErrorQueueGuard clearErrors;
    // Without a store the object still exists, but verify answers each call with kProviderUnknown.
    if (!store_) {
        bundleLoaded_ = false;
        return;
    }
    if (useSystemStore) {
        X509_STORE_set_default_paths(store_.get());
    }
    if (!caBundlePath.empty()) {
        // A bundle that cannot be loaded does not stop construction; it is only recorded in
        // bundleLoaded_.
        bundleLoaded_ = X509_STORE_load_file(store_.get(), caBundlePath.c_str()) == 1;
    }
}

TrustResult SignatureVerifier::verifyFile(const std::string& path, SignerIdentity* signer) const {
    // Cleared at once, because the early returns below do not reach verify and would leave the
    // caller with an identity from an earlier check.
    if (signer != nullptr) {
        *signer = {};
    }
    FileByteSource file(path);
    if (!file.isOpen()) {
        switch (file.openError()) {
            // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
            // either.
            case ENOENT:
            case ENOTDIR:
                return TrustResult::NoSignature(trust_codes::kFileNotFound);
            case EACCES:
            case EPERM:
                return TrustResult::NoSignature(trust_codes::kAccessDenied);
            default:
                return TrustResult::NoSignature(trust_codes::kFileError);
        }
    }
    return verify(file, signer);
}

TrustResult SignatureVerifier::verify(const ByteSource& bytes, SignerIdentity* signer) const {
    // Declared first so that it is destroyed last, after the other locals.
    ErrorQueueGuard clearErrors;
    SignerIdentity identity;
    TrustResult result = TrustResult::NoSignature(trust_codes::kNoSignature);
    if (!store_) {
        result = TrustResult::Failed(trust_codes::kProviderUnknown);
    } else if (PeImage::LooksLikePe(bytes)) {
        result = verifyPe(bytes, identity);
    } else if (AppendedSignature::HasTrailer(bytes)) {
        result = verifyAppended(bytes, identity);
    }
    // A signature that holds is still refused when its signer is not a publisher the pin names.
    if (result.ok() && !pin_.accepts(identity.publicKeySha256)) {
        result = TrustResult::Failed(trust_codes::kSubjectNotTrusted);
    }
    // The identity is handed out for failed checks too, so the caller must look at the result
    // before relying on it.
    if (signer != nullptr) {
        *signer = std::move(identity);
    }
    return result;
}

TrustResult SignatureVerifier::verifyPe(const ByteSource& bytes, SignerIdentity& signer) const {
    PeImage image;
    if (TrustResult parsed = PeImage::Parse(bytes, image); !parsed.ok()) {
        return parsed;
    }
    if (!image.hasCertificateTable()) {
        return TrustResult::NoSignature(trust_codes::kNoSignature);
    }
    std::string der;
    if (TrustResult read = image.readSignature(bytes, der); !read.ok()) {
        return read;
    }
    OpenSslPtr<PKCS7> signedData = ParseSignedData(der);
    if (!signedData) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    }
    // Read before anything is verified, so that a refusal further down can still name the signer.
    signer = IdentityOf(signedData.get());
    PKCS7* contents = signedData->d.sign->contents;
    const OpenSslPtr<ASN1_OBJECT> indirectType(OBJ_txt2obj(kIndirectDataContent, 1));
    if (contents->type == nullptr || !indirectType ||
        OBJ_cmp(contents->type, indirectType.get()) != 0 || contents->d.other == nullptr ||
        contents->d.other->type != V_ASN1_SEQUENCE) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    }
    const ASN1_STRING* sequence = contents->d.other->value.sequence;
    IndirectData indirect;
    // The views in `indirect` point into memory owned by signedData, which therefore has to stay
    // alive until the final verify call.
    if (!ParseIndirectData(
            std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(sequence)),
                             static_cast<size_t>(ASN1_STRING_length(sequence))),
            indirect)) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    }
    const EVP_MD* md = SignedDataVerifier::AllowedDigest(indirect.algorithm.get());
    if (md == nullptr) {
        return TrustResult::Failed(trust_codes::kBadAlgorithm);
    }
    std::string imageDigest;
    if (!image.digest(bytes, md, imageDigest)) {
        return TrustResult::NoSignature(trust_codes::kFileError);
    }
    // The first of two links: the image must match the digest in the indirect data. The second,
    // below, is the signer's signature over that indirect data. Without the first, a signature
    // copied from another program would hold for this one.
    if (imageDigest != indirect.digest) {
        return TrustResult::Failed(trust_codes::kBadDigest);
    }
    const MemoryByteSource signedBytes(indirect.signedBytes);
    return SignedDataVerifier(store_.get(), checkTime_)
        .verify(signedData.get(), signedBytes, 0, signedBytes.size(), true);
}

TrustResult SignatureVerifier::verifyAppended(const ByteSource& bytes,
                                              SignerIdentity& signer) const {
    AppendedSignature trailer;
    if (TrustResult parsed = AppendedSignature::Parse(bytes, trailer); !parsed.ok()) {
        return parsed;
    }
    std::string der(static_cast<size_t>(trailer.signatureSize()), '\0');
    if (!bytes.read(trailer.signatureOffset(), der.data(), der.size())) {
        return TrustResult::NoSignature(trust_codes::kFileError);
    }
    OpenSslPtr<PKCS7> signedData = ParseSignedData(der);
    // The signature is detached: it names the data type and carries no content of its own.
    if (!signedData || !PKCS7_type_is_data(signedData->d.sign->contents) ||
        !PKCS7_get_detached(signedData.get())) {
        return TrustResult::NoSignature(trust_codes::kBadEncoding);
    }
    signer = IdentityOf(signedData.get());
    // The signer's digest covers the file's own bytes, so no separate digest step is needed. With
    // a dataSize of 1000, bytes 0 to 999 are checked.
    return SignedDataVerifier(store_.get(), checkTime_)
        .verify(signedData.get(), bytes, 0, trailer.dataSize(), false);
}

}  // namespace platform
