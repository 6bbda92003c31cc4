// A time-stamping authority (RFC 3161): POST /tsa with a TimeStampReq answers a TimeStampResp
// whose token is signed by a TSA certificate (extended key usage timeStamping, critical) that
// the simulator's test CA issues at start, so a stamp chains to a root of ca.pem.
// /tsa?sim_tsa=reject answers a rejection; a body that is no request is a bad request (400).
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <memory>
#include <mutex>

#include "tools/bl-sim/ServiceRegistry.h"
#include "tools/bl-sim/TestCertificates.h"

namespace {

// The policy named in a stamp when the request asks for none.
constexpr char kPolicy[] = "1.3.6.1.4.1.99999.1.1";

// Owns its key and certificate, but only borrows `ca` from the TestCertificates it was made from,
// which therefore has to outlive every stamp.
struct Authority {
    blsim::KeyPtr key;
    blsim::X509Ptr certificate;
    X509* ca = nullptr;
};

// Made once for both servers; null when OpenSSL failed (the service then answers 503).
const Authority* TheAuthority(const blsim::TestCertificates* certificates) {
    // The first call settles the outcome for the whole process: later calls ignore their argument,
    // and a failure is not tried again because the lambda returned normally.
    static std::once_flag once;
    static Authority authority;
    static bool made = false;
    std::call_once(once, [&] {
        if (certificates == nullptr || certificates->caCertificate() == nullptr)
            return;
        authority.key = blsim::MakeTestKey();
        if (!authority.key)
            return;
        authority.certificate =
            blsim::MakeTestCertificate(authority.key.get(), "bl-sim time-stamping authority",
                                       certificates->caCertificate(), certificates->caKey(),
                                       {{NID_basic_constraints, "critical,CA:FALSE"},
                                        {NID_key_usage, "critical,digitalSignature"},
                                        {NID_ext_key_usage, "critical,timeStamping"}});
        authority.ca = certificates->caCertificate();
        // Set only after everything else is in place, so the early returns above leave it false
        // and callers get null.
        made = static_cast<bool>(authority.certificate);
    });
    return made ? &authority : nullptr;
}

// Encodes a response as DER. An empty string stands for failure, including a null response, so
// callers can pass on a failed creation without checking it.
std::string Der(TS_RESP* response) {
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself, hence the OPENSSL_free after
    // the copy.
    const int length = response == nullptr ? 0 : i2d_TS_RESP(response, &der);
    if (length <= 0)
        return "";
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return out;
}

// A rejection: a status and no token.
std::string Rejection() {
    std::unique_ptr<TS_RESP, decltype(&TS_RESP_free)> response(TS_RESP_new(), TS_RESP_free);
    std::unique_ptr<TS_STATUS_INFO, decltype(&TS_STATUS_INFO_free)> status(TS_STATUS_INFO_new(),
                                                                           TS_STATUS_INFO_free);
    // The response takes a copy of the status, so both objects keep their own deleter.
    if (!response || !status || TS_STATUS_INFO_set_status(status.get(), TS_STATUS_REJECTION) != 1 ||
        TS_RESP_set_status_info(response.get(), status.get()) != 1) {
        return "";
    }
    return Der(response.get());
}

// Answers the DER request with a signed response, using a new context for each call so that
// concurrent requests share only the authority, which is read and not changed. An empty string
// means that OpenSSL could not set up or produce a response.
std::string Stamp(const Authority& authority, const std::string& request) {
    std::unique_ptr<TS_RESP_CTX, decltype(&TS_RESP_CTX_free)> context(TS_RESP_CTX_new(),
                                                                      TS_RESP_CTX_free);
    // The 1 makes OpenSSL accept only the dotted numeric form, not an object name.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> policy(OBJ_txt2obj(kPolicy, 1),
                                                                     ASN1_OBJECT_free);
    // Frees the stack but not the certificates in it, because `ca` is borrowed; sk_X509_pop_free
    // would release the CA that the simulator still uses.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    // The digests added here are the ones a request may use for its message imprint, SHA-256 or
    // SHA-1. The signer digest is separate and concerns the token's own signature.
    if (!context || !policy || !chain ||
        TS_RESP_CTX_set_signer_cert(context.get(), authority.certificate.get()) != 1 ||
        TS_RESP_CTX_set_signer_key(context.get(), authority.key.get()) != 1 ||
        TS_RESP_CTX_set_def_policy(context.get(), policy.get()) != 1 ||
        TS_RESP_CTX_add_md(context.get(), EVP_sha256()) != 1 ||
        TS_RESP_CTX_add_md(context.get(), EVP_sha1()) != 1 ||
        TS_RESP_CTX_set_signer_digest(context.get(), EVP_sha256()) != 1) {
        return "";
    }
    // Extra certificates for the token, which OpenSSL includes when the request asks for
    // certificates, so that a client can build the chain up to the test CA.
    sk_X509_push(chain.get(), authority.ca);
    TS_RESP_CTX_set_certs(context.get(), chain.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(request.data(), static_cast<int>(request.size())), BIO_free);
    // OpenSSL parses the request again from the BIO. A request it understands but does not accept,
    // such as one with another digest, still gives a response, with a rejection status; null is
    // left for internal failures.
    std::unique_ptr<TS_RESP, decltype(&TS_RESP_free)> response(
        in ? TS_RESP_create_response(context.get(), in.get()) : nullptr, TS_RESP_free);
    return Der(response.get());
}

void RegisterTimestamp(httplib::Server& server, blsim::SimContext& context) {
    // Resolved at registration, not per request. The pointer refers to a static object, so the
    // handler can keep a plain copy of it.
    const Authority* authority = TheAuthority(context.certificates);
    server.Post("/tsa", [authority](const httplib::Request& req, httplib::Response& res) {
        if (authority == nullptr) {
            res.status = 503;
            return;
        }
        // This parse only separates a malformed body (400) from a real request; the parsed object
        // is not used further, and Stamp reads the body afresh.
        std::unique_ptr<BIO, decltype(&BIO_free)> in(
            BIO_new_mem_buf(req.body.data(), static_cast<int>(req.body.size())), BIO_free);
        std::unique_ptr<TS_REQ, decltype(&TS_REQ_free)> parsed(
            in ? d2i_TS_REQ_bio(in.get(), nullptr) : nullptr, TS_REQ_free);
        if (!parsed) {
            res.status = 400;
            return;
        }
        // Checked after the parse, so a malformed body gets 400 even with sim_tsa=reject.
        const std::string reply =
            req.get_param_value("sim_tsa") == "reject" ? Rejection() : Stamp(*authority, req.body);
        // Both builders report failure as an empty string, which is never a valid DER response.
        if (reply.empty()) {
            res.status = 500;
            return;
        }
        res.set_content(reply, "application/timestamp-reply");
    });
}

}  // namespace

BL_SIM_SERVICE(timestamp,
               "  POST /tsa                      an RFC 3161 time-stamping authority (its\n"
               "                                 certificate issued by the test CA of ca.pem);\n"
               "                                 ?sim_tsa=reject answers a rejection\n",
               RegisterTimestamp)
