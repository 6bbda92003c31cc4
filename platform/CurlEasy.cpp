#include "platform/CurlEasy.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

void AddPemCertificates(X509_STORE* store, const std::string& file) {
    if (file.empty())
        return;
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr)
        return;
    while (X509* certificate = PEM_read_X509(stream, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    ERR_clear_error();  // the end of the file reads as an error
    std::fclose(stream);
}

// Trust settings live for the whole process, so a connection's callback can point at them
// whenever libcurl makes a TLS context, however long after the handle was set up.
const CurlTrust* InternedTrust(const CurlTrust& trust) {
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, CurlTrust> known;
    std::lock_guard<std::mutex> guard(lock);
    auto [entry, added] = known.try_emplace({trust.extraRootsFile, trust.caFile}, trust);
    return &entry->second;
}

// The system's roots plus the extra roots, built once per file, with one more reference for
// each caller.
X509_STORE* SharedSystemStore(const std::string& extraRootsFile) {
    static std::mutex lock;
    static std::map<std::string, X509_STORE*> stores;
    std::lock_guard<std::mutex> guard(lock);
    X509_STORE*& store = stores[extraRootsFile];
    if (store == nullptr) {
        X509_STORE* fresh = X509_STORE_new();
        if (fresh == nullptr)
            return nullptr;
        X509_STORE_set_default_paths(fresh);
        AddPemCertificates(fresh, extraRootsFile);
        store = fresh;
    }
    X509_STORE_up_ref(store);
    return store;
}

CURLcode SetTrustStore(CURL*, void* sslContext, void* userData) {
    const auto* trust = static_cast<const CurlTrust*>(userData);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    if (!trust->caFile.empty()) {
        // libcurl has filled the context's store from the CA file.
        AddPemCertificates(SSL_CTX_get_cert_store(context), trust->extraRootsFile);
        return CURLE_OK;
    }
    X509_STORE* store = SharedSystemStore(trust->extraRootsFile);
    if (store == nullptr)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(context, store);  // takes over the reference
    return CURLE_OK;
}

}  // namespace

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLcode ApplyCurlPolicy(CURL* handle, const CurlTrust& trust,
                         const std::optional<std::string>& proxy) {
    const CurlTrust* kept = InternedTrust(trust);
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Without a CA file of the caller libcurl loads none: the store comes from SetTrustStore.
    set(CURLOPT_CAINFO, kept->caFile.empty() ? nullptr : kept->caFile.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, SetTrustStore);
    set(CURLOPT_SSL_CTX_DATA, const_cast<CurlTrust*>(kept));
    if (proxy)
        set(CURLOPT_PROXY, proxy->c_str());  // libcurl copies the text
    return code;
}

CurlEasyHandle MakeCurlEasy(const CurlTrust& trust, const std::optional<std::string>& proxy,
                            CURLcode* failure) {
    CurlGlobalInit();
    CurlEasyHandle handle(curl_easy_init());
    CURLcode code = handle ? ApplyCurlPolicy(handle.get(), trust, proxy) : CURLE_FAILED_INIT;
    if (failure != nullptr)
        *failure = code;
    if (code != CURLE_OK)
        handle.reset();
    return handle;
}

}  // namespace platform
