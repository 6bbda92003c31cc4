// Owning handles for the OpenSSL objects of the signature checks.
#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace platform {

// One deleter serves all the listed types: unique_ptr passes its own pointer type, and overload
// resolution picks the matching OpenSSL function. The unsigned char overload is for buffers that
// OpenSSL allocated, not for memory from new or malloc.
struct OpenSslFree {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(ASN1_STRING* p) const { ASN1_STRING_free(p); }
    void operator()(PKCS7_SIGNER_INFO* p) const { PKCS7_SIGNER_INFO_free(p); }
    void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// Owns what it holds, so a pointer that OpenSSL merely lends out must not be put in one.
template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

}  // namespace platform
