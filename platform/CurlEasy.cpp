#include "platform/CurlEasy.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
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
    // Never destroyed: a connection may still point at an entry while the process exits.
    static auto& known = *new std::map<std::pair<std::string, std::string>, CurlTrust>();
    std::lock_guard<std::mutex> guard(lock);
    auto [entry, added] = known.try_emplace({trust.extraRootsFile, trust.caFile}, trust);
    return &entry->second;
}

// The system's bundle file of roots, read the first time a certificate is looked for that the
// store does not hold yet. Parsing every root costs tens of milliseconds of CPU and a megabyte of
// memory, which a download from a server whose chain ends in the CaBundle never needs.
struct LazyBundle {
    std::string path;
    std::once_flag loaded;
};

int LazyBundleBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                        X509_OBJECT* result) {
    auto* bundle = static_cast<LazyBundle*>(X509_LOOKUP_get_method_data(lookup));
    if (bundle == nullptr || type != X509_LU_X509)
        return 0;
    std::call_once(bundle->loaded, [&] {
        // A missing or broken file only leaves the store without its roots; its errors must
        // not be taken for the handshake's own.
        ERR_set_mark();
        X509_load_cert_crl_file(lookup, bundle->path.c_str(), X509_FILETYPE_PEM);
        ERR_pop_to_mark();
    });
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (X509_STORE_lock(store) != 1)
        return 0;
    int found = 0;
    X509_OBJECT* object = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type,
                                                          const_cast<X509_NAME*>(name));
    if (X509* cert = object != nullptr ? X509_OBJECT_get0_X509(object) : nullptr) {
        // Like OpenSSL's own lookups the result borrows the store's reference.
        found = X509_OBJECT_set1_X509(result, cert);
        if (found == 1)
            X509_free(cert);
    }
    X509_STORE_unlock(store);
    return found;
}

void FreeLazyBundle(X509_LOOKUP* lookup) {
    delete static_cast<LazyBundle*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* LazyBundleMethod() {
    static X509_LOOKUP_METHOD* method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("lazy bundle file");
        if (made != nullptr) {
            X509_LOOKUP_meth_set_get_by_subject(made, LazyBundleBySubject);
            X509_LOOKUP_meth_set_free(made, FreeLazyBundle);
        }
        return made;
    }();
    return method;
}

// The system's roots where OpenSSL keeps them by default or the environment names them: the
// bundle file, read when first needed, and the folder of hashed names, each root of which is
// read when its subject is looked for.
void AddSystemRoots(X509_STORE* store, const std::string& file, const std::string& folders) {
    X509_LOOKUP_METHOD* method = LazyBundleMethod();
    X509_LOOKUP* bundle = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
    if (bundle == nullptr) {
        X509_STORE_set_default_paths(store);
        return;
    }
    auto data = std::make_unique<LazyBundle>();
    data->path = file;
    if (X509_LOOKUP_set_method_data(bundle, data.get()) == 1)
        data.release();
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(folder, folders.c_str(), X509_FILETYPE_PEM);
}

// The system's roots plus the extra roots, built once per extra-roots file and system root
// location and shared by every connection (with one more reference for each caller); setting up
// the roots costs CPU that a new connection must not repeat. A store stays for the process.
X509_STORE* SharedSystemStore(const std::string& extraRootsFile) {
    const char* fileVariable = std::getenv(X509_get_default_cert_file_env());
    const char* folderVariable = std::getenv(X509_get_default_cert_dir_env());
    const std::string file = fileVariable != nullptr ? fileVariable : X509_get_default_cert_file();
    const std::string folders =
        folderVariable != nullptr ? folderVariable : X509_get_default_cert_dir();

    static std::mutex lock;
    // Never destroyed, like the stores it holds: connections keep references until they close.
    static auto& stores = *new std::map<std::string, X509_STORE*>();
    std::lock_guard<std::mutex> guard(lock);
    X509_STORE*& store = stores[extraRootsFile + '\n' + file + '\n' + folders];
    if (store == nullptr) {
        X509_STORE* fresh = X509_STORE_new();
        if (fresh == nullptr)
            return nullptr;
        AddSystemRoots(fresh, file, folders);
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

// libcurl's smallest upload buffer.
constexpr long kUploadBufferBytes = 16 << 10;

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
    // A TLS request is copied into the upload buffer before it is sent; requests and posted
    // bodies here are small, and the default 64 KiB per handle would only add to the footprint.
    set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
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
