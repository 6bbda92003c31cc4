// Which signers a product accepts: the SHA-256 digests of the public keys (the DER
// SubjectPublicKeyInfo) of the certificates that may sign its packages, as the product file
// names them. More than one digest lets a maker roll its key over; none accepts any signer that
// the trusted roots vouch for. The key is pinned rather than the subject, so a certificate that
// some other authority issues to the same name is still refused.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PublisherPin {
public:
    // Any signer (what a product file without the row asks for).
    PublisherPin() = default;

    // "HEX[;HEX...]": 64 hexadecimal digits each, either case, blanks around each ignored. A
    // blank text accepts any signer; anything else that is not such a list gives an invalid pin
    // that accepts nobody (a broken product file must never widen trust).
    static PublisherPin Parse(std::string_view text);

    bool isValid() const { return error_.empty(); }
    // Why the text was refused; empty for a valid pin.
    const std::string& error() const { return error_; }
    bool acceptsAnySigner() const { return isValid() && keys_.empty(); }
    // The digests named, in lower case.
    const std::vector<std::string>& keys() const { return keys_; }

    // Whether a signer whose key digest is `keySha256Hex` (either case) may sign.
    bool accepts(std::string_view keySha256Hex) const;

private:
    std::vector<std::string> keys_;
    std::string error_;
};

// The SHA-256 of the certificate's DER SubjectPublicKeyInfo in 64 lower-case hexadecimal digits
// (what `openssl x509 -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum` prints);
// empty when it cannot be computed.
std::string PublicKeySha256(X509* certificate);

// The certificate's subject on one line ("CN=Maker,O=Maker Ltd,C=DE"); control characters are
// escaped, so the text is safe for a log line.
std::string OneLineSubject(X509* certificate);

}  // namespace platform
