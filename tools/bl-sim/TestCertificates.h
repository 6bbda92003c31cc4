// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost, made
// fresh at every start so that HTTPS clients can be pointed at a CA file they trust.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace blsim {

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

class TestCertificates {
public:
    // Generates the CA and the server certificate; false (with `error`) when OpenSSL fails.
    bool generate(std::string& error);

    // Writes the CA certificate as PEM.
    bool writeCaPem(const std::string& path, std::string& error) const;

    X509* serverCertificate() const { return serverCert_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

private:
    KeyPtr caKey_;
    X509Ptr caCert_;
    KeyPtr serverKey_;
    X509Ptr serverCert_;
};

}  // namespace blsim
