// Asks an RFC 3161 time-stamping authority to stamp a signature: a TimeStampReq over the
// SHA-256 of the signature value, posted to the authority's URL; the token of a granted reply
// whose imprint and nonce are ours.
#pragma once

#include <string>

namespace blsign {

class TimestampClient {
public:
    // `caBundle`: extra roots for an https authority ("" for the system's only).
    TimestampClient(std::string url, std::string caBundle)
        : url_(std::move(url)), caBundle_(std::move(caBundle)) {}

    // The DER token stamping `signatureValue`; false with `error` when the authority cannot be
    // reached or its reply does not stamp this signature.
    bool stamp(const std::string& signatureValue, std::string& token, std::string& error) const;

private:
    std::string url_;
    std::string caBundle_;
};

}  // namespace blsign
