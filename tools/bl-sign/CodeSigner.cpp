/*
 * Signs a file by appending a detached PKCS#7 signature over its bytes. A successful load must
 * come before sign: it fills the key and certificate chain that the other methods share, and
 * rejects a signer that does not fit. From there sign finds where the unsigned data ends, streams
 * that part through the digest, has the signature value time-stamped if asked, and builds the tail
 * of DER signature, descriptor and magic. Data and tail go to a temporary file that is renamed
 * over the target, so a failure before the rename leaves the target as it was.
 */
#include "tools/bl-sign/CodeSigner.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/AppendedSignature.h"
#include "platform/FileByteSource.h"
#include "tools/bl-setup-stub/SetupManifest.h"
#include "tools/bl-setup-stub/SetupTrailer.h"

namespace blsign {
namespace {

constexpr char kRfc3161TokenAttribute[] = "1.3.6.1.4.1.311.3.3.1";

// Takes the oldest error in OpenSSL's queue, formatted to be appended to a message, or "" when
// there is none. Errors left from earlier calls would show up here, which is why load clears those
// it expects.
std::string OpenSslText() {
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return "";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(" (") + text + ")";
}

// A PEM key must not ask for a pass phrase on the terminal of a build.
int NoPassphrase(char*, int, int, void*) {
    // A negative length tells OpenSSL that there is no pass phrase, so reading an encrypted key
    // fails. With no callback at all, OpenSSL's default one would prompt.
    return -1;
}

// write may take only part of the data, so the loop goes on from where it stopped. An interrupted
// call is repeated; a return of zero counts as failure, which rules out an endless loop.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The key and the certificates belong to this object; sign only lends them to OpenSSL.
CodeSigner::~CodeSigner() {
    EVP_PKEY_free(key_);
    for (X509* certificate : chain_)
        X509_free(certificate);
}

bool CodeSigner::load(const std::string& keyPath, const std::string& chainPath,
                      std::string& error) {
    std::unique_ptr<BIO, decltype(&BIO_free)> keyFile(BIO_new_file(keyPath.c_str(), "r"), BIO_free);
    if (!keyFile) {
        error = "cannot read the key " + keyPath;
        return false;
    }
    key_ = PEM_read_bio_PrivateKey(keyFile.get(), nullptr, NoPassphrase, nullptr);
    if (key_ == nullptr) {
        error = "the key " + keyPath + " is not an unencrypted PEM private key" + OpenSslText();
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> chainFile(BIO_new_file(chainPath.c_str(), "r"),
                                                        BIO_free);
    if (!chainFile) {
        error = "cannot read the certificate chain " + chainPath;
        return false;
    }
    while (X509* certificate = PEM_read_bio_X509(chainFile.get(), nullptr, nullptr, nullptr))
        chain_.push_back(certificate);
    // The loop above ends with a failed read at the end of the file, which leaves an error in the
    // queue that is no fault.
    ERR_clear_error();
    if (chain_.empty()) {
        error = chainPath + " holds no PEM certificate";
        return false;
    }
    // The order in the file matters: the signer's certificate comes first, and sign passes the
    // others along as extra certificates.
    X509* signer = chain_.front();
    if (X509_check_private_key(signer, key_) != 1) {
        ERR_clear_error();
        error = "the key " + keyPath + " does not belong to the first certificate of " + chainPath +
                " (" + signerSubject() + ")";
        return false;
    }
    // The verifier accepts only signers that may sign code.
    if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0) {
        error = "the certificate " + signerSubject() +
                " may not sign code (no extended key usage codeSigning)";
        return false;
    }
    // The comparison is negative for a time in the past and positive for one in the future, so
    // this rejects an expired certificate and one that is not valid yet.
    if (X509_cmp_current_time(X509_get0_notAfter(signer)) < 0 ||
        X509_cmp_current_time(X509_get0_notBefore(signer)) > 0) {
        error = "the certificate " + signerSubject() + " is not valid now";
        return false;
    }
    return true;
}

std::string CodeSigner::signerSubject() const {
    if (chain_.empty())
        return "";
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(out.get(), X509_get_subject_name(chain_.front()), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied into a string before
    // the BIO is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string CodeSigner::publisherKeySha256() const {
    if (chain_.empty())
        return "";
    unsigned char* der = nullptr;
    // Encodes the public key alone, not the certificate, so the hash stays the same when a
    // certificate is renewed with the same key. As der is null, OpenSSL allocates the buffer and
    // it must be freed here.
    const int length = i2d_PUBKEY(X509_get0_pubkey(chain_.front()), &der);
    if (length <= 0)
        return "";
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(der, static_cast<size_t>(length), hash, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    return blsetup::HexOf(hash, size);
}

bool CodeSigner::sign(const std::string& path, const TimestampClient* timestamp,
                      std::string& error) {
    const platform::FileByteSource file(path);
    if (!file.isOpen()) {
        error = "cannot read " + path + ": " + std::strerror(file.openError());
        return false;
    }
    // An earlier signature is replaced, never signed over.
    uint64_t dataSize = 0;
    if (!blsetup::SignedDataSize(file, dataSize, error)) {
        error = path + ": " + error;
        return false;
    }
    if (dataSize == 0) {
        error = path + " is empty";
        return false;
    }

    // Frees the stack but not its certificates, which still belong to chain_.
    struct StackFree {
        void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
    };
    std::unique_ptr<STACK_OF(X509), StackFree> extra(sk_X509_new_null());
    for (size_t i = 1; extra && i < chain_.size(); ++i)
        sk_X509_push(extra.get(), chain_[i]);
    // PARTIAL leaves the structure open so that the data can be streamed in later, DETACHED keeps
    // the data out of the signature, BINARY prevents line-end conversion, and NOSMIMECAP omits the
    // mail capabilities attribute.
    const int flags = PKCS7_PARTIAL | PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP;
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signedData(
        PKCS7_sign(chain_.front(), key_, extra.get(), nullptr, flags), PKCS7_free);
    if (!signedData) {
        error = "cannot start the signature" + OpenSslText();
        return false;
    }
    PKCS7_set_detached(signedData.get(), 1);
    // The file's bytes are streamed through the digest, never loaded whole.
    BIO* stream = PKCS7_dataInit(signedData.get(), nullptr);
    // A short write returns false from the callback and so counts as a failure: a digest over part
    // of the data would give a signature that does not match the file.
    bool fed =
        stream != nullptr && file.feed(0, dataSize, [&](const unsigned char* data, size_t size) {
            return BIO_write(stream, data, static_cast<int>(size)) == static_cast<int>(size);
        });
    // The signature value is computed in PKCS7_dataFinal, so the time-stamp step has to come after
    // this.
    fed = fed && BIO_flush(stream) == 1 && PKCS7_dataFinal(signedData.get(), stream) == 1;
    BIO_free_all(stream);
    if (!fed) {
        error = "cannot sign " + path + OpenSslText();
        return false;
    }

    if (timestamp != nullptr) {
        PKCS7_SIGNER_INFO* signer =
            sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(signedData.get()), 0);
        // The stamp is made over the signature value, not the file, and so shows that this
        // signature existed at that time.
        const ASN1_OCTET_STRING* value = signer == nullptr ? nullptr : signer->enc_digest;
        std::string token;
        if (value == nullptr ||
            !timestamp->stamp(
                std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                            static_cast<size_t>(ASN1_STRING_length(value))),
                token, error)) {
            if (error.empty())
                error = "the signature has no value to stamp";
            return false;
        }
        // The 1 makes OpenSSL read the text only as a dotted number, never as a name.
        std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> type(
            OBJ_txt2obj(kRfc3161TokenAttribute, 1), ASN1_OBJECT_free);
        // The token is already DER, so it is stored as a ready-made sequence and not encoded
        // again.
        X509_ATTRIBUTE* attribute = type ? X509_ATTRIBUTE_create_by_OBJ(
                                               nullptr, type.get(), V_ASN1_SEQUENCE,
                                               reinterpret_cast<const unsigned char*>(token.data()),
                                               static_cast<int>(token.size()))
                                         : nullptr;
        if (attribute == nullptr) {
            error = "cannot add the time-stamp token" + OpenSslText();
            return false;
        }
        // Unauthenticated attributes lie outside what the signature covers, so adding one now does
        // not invalidate it. The list does not exist until the first one is added.
        if (signer->unauth_attr == nullptr)
            signer->unauth_attr = sk_X509_ATTRIBUTE_new_null();
        if (signer->unauth_attr == nullptr ||
            sk_X509_ATTRIBUTE_push(signer->unauth_attr, attribute) <= 0) {
            // The list owns the attribute only after a successful push; until then it must be
            // freed here.
            X509_ATTRIBUTE_free(attribute);
            error = "cannot add the time-stamp token";
            return false;
        }
    }

    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(signedData.get(), &der);
    if (length <= 0) {
        error = "cannot encode the signature" + OpenSslText();
        return false;
    }
    std::string trailer(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    // Bytes not set below stay zero.
    std::string descriptor(platform::AppendedSignature::kDescriptorSize, '\0');
    descriptor[2] = static_cast<char>(platform::AppendedSignature::kIdTypePkcs7);
    // Taken before the descriptor and magic are appended, so it counts the DER signature alone.
    const auto size = static_cast<uint32_t>(trailer.size());
    // Stored with the highest byte first, unlike the numbers in the setup trailer: a size of 1500
    // (0x5DC) becomes 00 00 05 DC in bytes 8 to 11.
    for (int i = 0; i < 4; ++i)
        descriptor[8 + i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    trailer += descriptor;
    trailer += platform::AppendedSignature::kMagic;

    // The signed file replaces the old one whole.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Lies beside the target, so both are on the same file system, as rename requires.
    const std::string temp = path + ".bl-sign.tmp";
    // Only the owner has access while the file is being written; the old file's mode is applied at
    // the end.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    // Copies only the first dataSize bytes, which is how an earlier signature drops off.
    bool ok = file.feed(0, dataSize, [&](const unsigned char* data, size_t n) {
        return WriteAll(out, reinterpret_cast<const char*>(data), n);
    });
    // fsync comes before the rename so that the new name does not come to stand for data that has
    // not reached the disk.
    ok = ok && WriteAll(out, trailer.data(), trailer.size()) && ::fsync(out) == 0 &&
         ::fchmod(out, info.st_mode & 07777) == 0;
    // close stands first so that the descriptor is released even after a failed write, and its own
    // error still counts.
    ok = ::close(out) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace blsign
