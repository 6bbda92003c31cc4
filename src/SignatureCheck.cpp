#include "src/SignatureCheck.h"

#include <cstdio>

#include "platform/Log.h"
#include "platform/SignatureVerifier.h"
#include "platform/Text.h"
#include "settings/ServiceSettings.h"

namespace FuntionImpl {

namespace codes = platform::trust_codes;

std::string SignatureCheckMessage(uint32_t code, uint32_t lastError, const std::string& path) {
    switch (code) {
        case codes::kSuccess:
            return "The file \"" + path + "\" is signed and the signature was verified.";
        case codes::kNoSignature:
            if (lastError == codes::kNoSignature || lastError == codes::kSubjectFormUnknown ||
                lastError == codes::kProviderUnknown) {
                return "The file \"" + path + "\" is not signed.";
            }
            return "An unknown error occurred trying to verify the signature of the \"" + path +
                   "\" file.";
        case codes::kExplicitDistrust:
            return "The signature is present, but specifically disallowed.";
        case codes::kSubjectNotTrusted:
            return "The signature is present, but not trusted.";
        case codes::kSecuritySettings:
            return "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the "
                   "publisher wasn't explicitly trusted by the admin and admin policy has "
                   "disabled user trust. No signature, publisher or timestamp errors.";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "Error is: 0x%x.", static_cast<unsigned>(code));
            return text;
        }
    }
}

namespace {

platform::SignatureVerifier VerifierWith(const std::string& caBundle) {
    platform::SignatureVerifier verifier(caBundle);
    if (!verifier.bundleLoaded()) {
        BL_LOG << " [Error]: CaBundle not readable: " << caBundle;
    }
    return verifier;
}

SignatureCheckResult Described(const platform::TrustResult& result, const std::string& path) {
    SignatureCheckResult out;
    out.valid = result.ok();
    out.code = result.code;
    out.lastError = result.lastError;
    out.message = SignatureCheckMessage(result.code, result.lastError, path);
    return out;
}

bool Logged(const SignatureCheckResult& result) {
    // The trust API returns a signed 32-bit value; the log shows it that way.
    BL_LOG << " VerifyEmbeddedSignature result is " << static_cast<int32_t>(result.code) << ", "
           << result.message;
    return result.valid;
}

std::wstring PathText(const wchar_t* path) {
    return path == nullptr ? std::wstring() : std::wstring(path);
}

}  // namespace

SignatureCheckResult CheckEmbeddedSignature(const std::wstring& path, const std::string& caBundle) {
    const std::string narrowPath = platform::Narrow(path);
    return Described(VerifierWith(caBundle).verifyFile(narrowPath), narrowPath);
}

SignatureCheckResult CheckEmbeddedSignature(const platform::ByteSource& file,
                                            const std::wstring& path, const std::string& caBundle) {
    return Described(VerifierWith(caBundle).verify(file), platform::Narrow(path));
}

bool VerifyEmbeddedSignature(const wchar_t* path) {
    return Logged(
        CheckEmbeddedSignature(PathText(path), ServiceSettings::Get(service_keys::kCaBundle)));
}

bool VerifyEmbeddedSignature(const platform::ByteSource& file, const wchar_t* path) {
    return Logged(CheckEmbeddedSignature(file, PathText(path),
                                         ServiceSettings::Get(service_keys::kCaBundle)));
}

}  // namespace FuntionImpl
