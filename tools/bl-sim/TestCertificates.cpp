/*
 * Builds a small certificate chain in memory with OpenSSL and exports its root as PEM.
 * TestCertificates::generate makes both keys, then the self-signed CA, then the server
 * certificate, which needs the CA's certificate and key to be signed. MakeTestCertificate does the
 * common work for both profiles and for callers elsewhere, while the caller's extension list
 * decides what a certificate may be used for. writeCaPem reads the CA that generate left in the
 * object, so generate has to succeed first.
 */
#include "tools/bl-sim/TestCertificates.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace blsim {
namespace {

KeyPtr MakeKey() {
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool SetRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return false;
    }
    bytes[0] &= 0x7f;  // keep the serial positive
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (number == nullptr) {
        return false;
    }
    // Writes into the serial that the certificate already owns, so only the temporary BIGNUM has
    // to be freed.
    bool ok = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return ok;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Values such as "hash" and "keyid:always" are computed from the certificates in this context:
    // the subject's key for the first, the issuer's key identifier for the second.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        return false;
    }
    // X509_add_ext stores a copy, so the extension is freed here whether or not the call
    // succeeded.
    bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A null issuer selects the CA profile, which may sign certificates; otherwise the result is a
// server certificate limited to localhost and the two loopback addresses.
X509Ptr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
    if (issuer == nullptr) {
        return MakeTestCertificate(key, commonName, nullptr, nullptr,
                                   {{NID_basic_constraints, "critical,CA:TRUE"},
                                    {NID_key_usage, "critical,keyCertSign,cRLSign"}});
    }
    return MakeTestCertificate(key, commonName, issuer, issuerKey,
                               {{NID_basic_constraints, "critical,CA:FALSE"},
                                {NID_key_usage, "critical,digitalSignature"},
                                {NID_ext_key_usage, "serverAuth"},
                                {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"}});
}

}  // namespace

KeyPtr MakeTestKey() {
    return MakeKey();
}

X509Ptr MakeTestCertificate(EVP_PKEY* key, const char* commonName, X509* issuer,
                            EVP_PKEY* issuerKey,
                            const std::vector<std::pair<int, const char*>>& extensions) {
    X509Ptr cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) {
        return nullptr;
    }
    // Valid from an hour ago (clock skew between processes is irrelevant here, but cheap to
    // allow) for thirty days.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Counted from now, not from notBefore: 30 * 24 * 3600 = 2592000 seconds ahead, so the whole
    // span is thirty days and one hour.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("bl-sim test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer. Its subject has to be filled in by now, because
    // it is copied as the issuer name below.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1 ||
        X509_set_pubkey(cert.get(), key) != 1) {
        return nullptr;
    }
    // Needs the public key set above, since "hash" digests it.
    bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) {
        ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    for (const auto& [nid, value] : extensions) {
        ok = ok && AddExtension(cert.get(), signer, nid, value);
    }
    // Signing comes last because the signature covers the names, key and extensions; a later
    // change would invalidate it.
    if (!ok || X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
        return nullptr;
    }
    return cert;
}

bool TestCertificates::generate(std::string& error) {
    caKey_ = MakeKey();
    serverKey_ = MakeKey();
    if (!caKey_ || !serverKey_) {
        error = OpenSslError("key generation failed");
        return false;
    }
    caCert_ = MakeCertificate(caKey_.get(), "bl-sim test CA", nullptr, nullptr);
    if (!caCert_) {
        error = OpenSslError("CA certificate failed");
        return false;
    }
    serverCert_ = MakeCertificate(serverKey_.get(), "localhost", caCert_.get(), caKey_.get());
    if (!serverCert_) {
        error = OpenSslError("server certificate failed");
        return false;
    }
    return true;
}

bool TestCertificates::writeCaPem(const std::string& path, std::string& error,
                                  const std::string& morePem) const {
    std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + temp;
        return false;
    }
    bool ok = PEM_write_X509(file, caCert_.get()) == 1;
    ok = ok && std::fwrite(morePem.data(), 1, morePem.size(), file) == morePem.size();
    // fclose stands first so that the file is closed even after a failed write, and its own result
    // counts because buffered data may only reach the disk here.
    ok = std::fclose(file) == 0 && ok;
    // Renamed into place so that a reader never sees half a file.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string OpenSslError(const std::string& what) {
    std::string text = what;
    // Takes one entry off the calling thread's OpenSSL error queue; 0 means the queue was empty
    // and `what` is returned alone.
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    return text;
}

}  // namespace blsim
