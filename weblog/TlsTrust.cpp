/*
 * Sets up certificate checking on a libcurl handle. Apply turns on the peer and host checks, then
 * registers addBundle, which libcurl calls during the transfer to load the extra PEM roots into
 * the OpenSSL store. The path travels there as a raw pointer to bundlePath_.
 */
#include "weblog/TlsTrust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

#include "settings/ServiceSettings.h"

namespace weblog {
namespace {

// Adds every certificate of the PEM file to the context's store; a missing or unreadable file
// adds nothing (the system store still applies).
CURLcode addBundle(CURL*, void* sslContext, void* bundlePath) {
    std::FILE* file = std::fopen(static_cast<const std::string*>(bundlePath)->c_str(), "r");
    if (!file) {
        return CURLE_OK;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
        // The store takes its own reference, so the loop must release the one it got from
        // PEM_read_X509.
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    // Reaching the end of a PEM file leaves a "no start line" error in OpenSSL's queue; left
    // there, it could be mistaken for a failure of the handshake.
    ERR_clear_error();
    std::fclose(file);
    return CURLE_OK;
}

}  // namespace

TlsTrust::TlsTrust() : bundlePath_(ServiceSettings::Get(service_keys::kCaBundle)) {}

CURLcode TlsTrust::Apply(CURL* handle) const {
    CURLcode code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    if (code == CURLE_OK && !bundlePath_.empty()) {
        code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, addBundle);
        if (code == CURLE_OK) {
            code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &bundlePath_);
        }
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    }
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    return code;
}

}  // namespace weblog
