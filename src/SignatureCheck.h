// The package signature check of the install flow: a downloaded package or sub-program is run
// only when its embedded code signature verifies against the trusted roots (the system store
// plus the CaBundle service setting) and, when the product file names its publishers
// (Publisher_key_sha256), was made by one of them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ByteSource.h"
#include "platform/PublisherPin.h"
#include "platform/SignatureVerifier.h"

namespace FuntionImpl {

// The publishers of this product: the product file's Publisher_key_sha256 row, read at window
// start. Every package check of the process applies them; until they are set, and when the row
// is empty, any signer under the trusted roots passes. A row that is not a list of key digests
// makes every check fail. Logs what the row means.
void SetProductPublishers(const std::wstring& row);
platform::PublisherPin ProductPublishers();

// True when the file's embedded signature verifies and its signer is one of the product's
// publishers. Shows nothing; logs " VerifyEmbeddedSignature result is <code>, <message>" and,
// when the signer is refused for not being a publisher, a line that names it.
bool VerifyEmbeddedSignature(const wchar_t* path);
// The same check of a file already open (`path` names it in the log): what is checked is the
// bytes of `file`, whatever the path names by now.
bool VerifyEmbeddedSignature(const platform::ByteSource& file, const wchar_t* path);

struct SignatureCheckResult {
    bool valid = false;
    uint32_t code = 0;                // the trust check's result, 0 when the signature verifies
    uint32_t lastError = 0;           // the last-error value that goes with it
    std::string message;              // the text that the log and the command-line tool show
    platform::SignerIdentity signer;  // empty when the signature could not be read that far
    // The signature's signer is not among the publishers (or the publishers are broken).
    bool publisherRefused = false;
};

// The check itself with an explicit extra-roots bundle (empty: the system store only) and the
// publishers to require (by default the product's, so no way in can skip them).
SignatureCheckResult CheckEmbeddedSignature(
    const std::wstring& path, const std::string& caBundle,
    const platform::PublisherPin& publishers = ProductPublishers());
SignatureCheckResult CheckEmbeddedSignature(
    const platform::ByteSource& file, const std::wstring& path, const std::string& caBundle,
    const platform::PublisherPin& publishers = ProductPublishers());

// The text for a check result; `path` is the whole path of the file, in UTF-8.
std::string SignatureCheckMessage(uint32_t code, uint32_t lastError, const std::string& path);

}  // namespace FuntionImpl
