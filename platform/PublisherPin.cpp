/*
 * Decides whether a signer's public key is one that a product names. Parse turns the product's
 * text into lower-case digests, PublicKeySha256 computes the same form from a certificate, and
 * accepts compares the two. OneLineSubject only describes a certificate and plays no part in the
 * decision.
 */
#include "platform/PublisherPin.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

#include "platform/OpenSslHandles.h"
#include "platform/Text.h"

namespace platform {
namespace {

// SHA-256 gives 32 bytes, written as two digits each.
constexpr size_t kDigestHexLength = 64;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsKeyDigest(std::string_view text) {
    if (text.size() != kDigestHexLength) {
        return false;
    }
    for (const char c : text) {
        if (!IsHexDigit(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

PublisherPin PublisherPin::Parse(std::string_view text) {
    PublisherPin pin;
    if (TrimBlanks(text).empty()) {
        return pin;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        const std::string piece = TrimBlanks(text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!IsKeyDigest(piece)) {
            // Digests already read are dropped, so one bad entry voids the whole list: a valid
            // digest followed by ";" fails on the empty piece after the semicolon.
            pin.keys_.clear();
            pin.error_ = piece.empty()
                             ? "an empty entry"
                             : "\"" + piece.substr(0, 80) + "\" is not 64 hexadecimal digits";
            return pin;
        }
        pin.keys_.push_back(ToLowerAscii(piece));
        if (end == std::string_view::npos) {
            return pin;
        }
        start = end + 1;
    }
}

bool PublisherPin::accepts(std::string_view keySha256Hex) const {
    // This must come before the empty-list test: a refused text also leaves no keys and would
    // otherwise accept any signer.
    if (!isValid()) {
        return false;
    }
    if (keys_.empty()) {
        return true;
    }
    const std::string key = ToLowerAscii(keySha256Hex);
    for (const std::string& named : keys_) {
        if (named == key) {
            return true;
        }
    }
    return false;
}

std::string PublicKeySha256(X509* certificate) {
    if (certificate == nullptr) {
        return {};
    }
    unsigned char* der = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    // i2d_X509_PUBKEY allocates the buffer because der starts as null; the owner frees it on every
    // return.
    const OpenSslPtr<unsigned char> owner(der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (size <= 0 || EVP_Digest(der, static_cast<size_t>(size), digest, &digestSize, EVP_sha256(),
                                nullptr) != 1) {
        return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestSize; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xF]);
    }
    return hex;
}

std::string OneLineSubject(X509* certificate) {
    if (certificate == nullptr) {
        return {};
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    // Clearing ASN1_STRFLGS_ESC_MSB leaves bytes above 127 as they are, so names with non-ASCII
    // letters stay readable.
    if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0,
                                   XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        return {};
    }
    char* data = nullptr;
    // The data belongs to the BIO, so it is copied into the result before the BIO is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

}  // namespace platform
