/*
 * Obtains a time stamp for a signature from an authority over HTTP and hands back the token as
 * DER. The work runs straight through stamp: it hashes the signature value, encodes a request with
 * that hash and a fresh random nonce, posts it and parses the answer. Hash and nonce are kept
 * until the end, because the token is passed on only after both are found again in the answer. The
 * first failing step sets error and returns false, with token left as it was.
 */
#include "tools/bl-sign/TimestampClient.h"

#include <curl/curl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ts.h>

#include <cstring>
#include <memory>

namespace blsign {
namespace {

// Bounds the reply held in memory; exactly 1 MiB still passes.
constexpr size_t kMaxReply = 1024 * 1024;

// Makes the library's free function part of the pointer type, so that each early return in stamp
// releases what was built so far.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* value) const { Free(value); }
};
using RequestPtr = std::unique_ptr<TS_REQ, Deleter<TS_REQ, TS_REQ_free>>;
using ReplyPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>>;
using ImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, Deleter<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>>;
using AlgorithmPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR, X509_ALGOR_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>>;

// libcurl delivers the reply in pieces. Returning fewer bytes than offered makes it abort the
// transfer, so an oversized reply surfaces in stamp as a curl error. The test precedes the append,
// so the string never grows past kMaxReply.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<std::string*>(user);
    if (reply->size() + size * count > kMaxReply)
        return 0;
    reply->append(data, size * count);
    return size * count;
}

// With der null, i2d_TS_REQ allocates the buffer, which must be freed here after the copy. An
// empty result means that encoding failed; stamp tests for it.
std::string Der(TS_REQ* request) {
    unsigned char* der = nullptr;
    const int length = i2d_TS_REQ(request, &der);
    if (length <= 0)
        return "";
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return out;
}

}  // namespace

bool TimestampClient::stamp(const std::string& signatureValue, std::string& token,
                            std::string& error) const {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashSize = 0;
    EVP_Digest(signatureValue.data(), signatureValue.size(), hash, &hashSize, EVP_sha256(),
               nullptr);
    RequestPtr request(TS_REQ_new());
    ImprintPtr imprint(TS_MSG_IMPRINT_new());
    AlgorithmPtr algorithm(X509_ALGOR_new());
    IntegerPtr nonce(ASN1_INTEGER_new());
    unsigned char nonceBytes[8];
    // The TS setters copy their argument, so imprint and algorithm stay owned by their smart
    // pointers. The last call asks the authority to include its certificate in the token.
    if (!request || !imprint || !algorithm || !nonce || RAND_bytes(nonceBytes, 8) != 1 ||
        X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) != 1 ||
        TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
        TS_MSG_IMPRINT_set_msg(imprint.get(), hash, static_cast<int>(hashSize)) != 1 ||
        TS_REQ_set_version(request.get(), 1) != 1 ||
        TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1 ||
        TS_REQ_set_cert_req(request.get(), 1) != 1) {
        error = "cannot build the time-stamp request";
        return false;
    }
    // Clearing the top bit keeps the nonce within eight DER content bytes: a first byte of 0xFF
    // becomes 0x7F, whereas 0xFF would need a zero byte in front to stay positive.
    nonceBytes[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr);
    const bool nonceSet = number != nullptr && BN_to_ASN1_INTEGER(number, nonce.get()) != nullptr &&
                          TS_REQ_set_nonce(request.get(), nonce.get()) == 1;
    // The number was converted into nonce, so it can go before the result is tested; BN_free
    // accepts null.
    BN_free(number);
    const std::string body = Der(request.get());
    if (!nonceSet || body.empty()) {
        error = "cannot build the time-stamp request";
        return false;
    }

    std::string reply;
    std::unique_ptr<CURL, Deleter<CURL, curl_easy_cleanup>> curl(curl_easy_init());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/timestamp-query");
    long status = 0;
    // Stays in place when the handle or the header list could not be made, so that case takes the
    // error path below.
    CURLcode code = CURLE_FAILED_INIT;
    if (curl && headers != nullptr) {
        curl_easy_setopt(curl.get(), CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
        // curl keeps only the pointer, so body must live until the transfer ends. The size is
        // given explicitly because DER may contain zero bytes.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        if (!caBundle_.empty())
            curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caBundle_.c_str());
        code = curl_easy_perform(curl.get());
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    }
    curl_slist_free_all(headers);
    if (code != CURLE_OK || status != 200) {
        error = "the time-stamping authority " + url_ + " did not answer (" +
                (code != CURLE_OK ? std::string(curl_easy_strerror(code))
                                  : "HTTP " + std::to_string(status)) +
                ")";
        return false;
    }

    const auto* cursor = reinterpret_cast<const unsigned char*>(reply.data());
    ReplyPtr parsed(d2i_TS_RESP(nullptr, &cursor, static_cast<long>(reply.size())));
    if (!parsed) {
        error = "the time-stamping authority's reply is not a time-stamp response";
        return false;
    }
    // Status 0 is granted and 1 is granted with modifications; other values carry no usable token.
    // The pointers taken here belong to parsed.
    const long granted =
        ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(parsed.get())));
    TS_TST_INFO* info = TS_RESP_get_tst_info(parsed.get());
    PKCS7* stampToken = TS_RESP_get_token(parsed.get());
    if ((granted != 0 && granted != 1) || info == nullptr || stampToken == nullptr) {
        error = "the time-stamping authority refused the request (status " +
                std::to_string(granted) + ")";
        return false;
    }
    const TS_MSG_IMPRINT* stamped = TS_TST_INFO_get_msg_imprint(info);
    const ASN1_OCTET_STRING* stampedHash =
        stamped == nullptr ? nullptr : TS_MSG_IMPRINT_get_msg(const_cast<TS_MSG_IMPRINT*>(stamped));
    const ASN1_INTEGER* stampedNonce = TS_TST_INFO_get_nonce(info);
    // The length is compared first so that memcmp stays inside the stamped hash. The nonce ties
    // the answer to this request, so an older answer for the same signature is refused.
    if (stampedHash == nullptr || ASN1_STRING_length(stampedHash) != static_cast<int>(hashSize) ||
        std::memcmp(ASN1_STRING_get0_data(stampedHash), hash, hashSize) != 0 ||
        stampedNonce == nullptr || ASN1_INTEGER_cmp(stampedNonce, nonce.get()) != 0) {
        error = "the time-stamping authority stamped something else";
        return false;
    }
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(stampToken, &der);
    if (length <= 0) {
        error = "cannot encode the time-stamp token";
        return false;
    }
    token.assign(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return true;
}

}  // namespace blsign
