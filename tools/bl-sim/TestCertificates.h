// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost, made
// fresh at every start so that HTTPS clients can be pointed at a CA file they trust.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace blsim {

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// `what`, followed by OpenSSL's text for its last error when there is one.
std::string OpenSslError(const std::string& what);

// A fresh P-256 key.
KeyPtr MakeTestKey();

// A certificate for `key` named O=bl-sim test, CN=`commonName`, valid from an hour ago for
// thirty days, signed by `issuer`/`issuerKey` (self-signed when `issuer` is null), with a
// subject key identifier, an authority key identifier when issued, and `extensions` (NID and
// value in the openssl configuration syntax). Null when OpenSSL fails.
X509Ptr MakeTestCertificate(EVP_PKEY* key, const char* commonName, X509* issuer,
                            EVP_PKEY* issuerKey,
                            const std::vector<std::pair<int, const char*>>& extensions);

class TestCertificates {
public:
    // Generates the CA and the server certificate; false (with `error`) when OpenSSL fails.
    bool generate(std::string& error);

    // Writes the CA certificate as PEM, followed by `morePem` (other roots to trust).
    bool writeCaPem(const std::string& path, std::string& error,
                    const std::string& morePem = "") const;

    X509* serverCertificate() const { return serverCert_.get(); }
    X509* caCertificate() const { return caCert_.get(); }
    EVP_PKEY* caKey() const { return caKey_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

private:
    KeyPtr caKey_;
    X509Ptr caCert_;
    KeyPtr serverKey_;
    X509Ptr serverCert_;
};

}  // namespace blsim
