// The package signature check of the install flow: a downloaded package or sub-program is run
// only when its embedded code signature verifies against the trusted roots (the system store
// plus the CaBundle service setting).
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class ByteSource;
}

namespace FuntionImpl {

// True when the file's embedded signature verifies. Shows nothing; logs
// " VerifyEmbeddedSignature result is <code>, <message>".
bool VerifyEmbeddedSignature(const wchar_t* path);
// The same check of a file already open (`path` names it in the log): what is checked is the
// bytes of `file`, whatever the path names by now.
bool VerifyEmbeddedSignature(const platform::ByteSource& file, const wchar_t* path);

struct SignatureCheckResult {
    bool valid = false;
    uint32_t code = 0;       // the trust check's result, 0 when the signature verifies
    uint32_t lastError = 0;  // the last-error value that goes with it
    std::string message;     // the text that the log and the command-line tool show
};

// The check itself with an explicit extra-roots bundle (empty: the system store only).
SignatureCheckResult CheckEmbeddedSignature(const std::wstring& path, const std::string& caBundle);
SignatureCheckResult CheckEmbeddedSignature(const platform::ByteSource& file,
                                            const std::wstring& path, const std::string& caBundle);

// The text for a check result; `path` is the whole path of the file, in UTF-8.
std::string SignatureCheckMessage(uint32_t code, uint32_t lastError, const std::string& path);

}  // namespace FuntionImpl
