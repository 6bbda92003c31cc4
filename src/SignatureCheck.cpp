/*
 * Checks a file's embedded signature and turns the outcome into a verdict, a message and log
 * lines. SetProductPublishers stores the accepted publishers for the process; each
 * VerifyEmbeddedSignature call copies them, passes them with the CaBundle setting to
 * CheckEmbeddedSignature, and logs the result. There MakeVerifier prepares the verifier and Judged
 * translates its answer. The stored publishers are the state shared between threads, guarded by
 * one mutex that is not held while a file is being checked.
 */
#include "src/SignatureCheck.h"

#include <cstdio>
#include <mutex>

#include "platform/Log.h"
#include "platform/SignatureVerifier.h"
#include "platform/Text.h"
#include "settings/ServiceSettings.h"

namespace FuntionImpl {

namespace codes = platform::trust_codes;

// The path appears only in the texts for success and for kNoSignature; the other texts do not name
// the file.
std::string SignatureCheckMessage(uint32_t code, uint32_t lastError, const std::string& path) {
    switch (code) {
        case codes::kSuccess:
            return "The file \"" + path + "\" is signed and the signature was verified.";
        case codes::kNoSignature:
            // kNoSignature alone does not prove the file is unsigned. Only these three lastError
            // values do; with any other, the signature may exist but could not be examined, so the
            // text reports an unknown error.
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
            // The longest text, such as "Error is: 0x800b0109.", takes 21 characters and a
            // terminating zero, so 32 is enough.
            char text[32];
            std::snprintf(text, sizeof text, "Error is: 0x%x.", static_cast<unsigned>(code));
            return text;
        }
    }
}

namespace {

std::mutex gPublishersLock;
platform::PublisherPin& Publishers() {
    // Allocated once and never freed, so a thread still checking a file during process exit does
    // not meet a destroyed object.
    static auto* publishers = new platform::PublisherPin();
    return *publishers;
}

platform::SignatureVerifier MakeVerifier(const std::string& caBundle,
                                         const platform::PublisherPin& publishers) {
    platform::SignatureVerifier verifier(caBundle);
    // An unreadable bundle is logged but does not stop the check; the verifier is still used and
    // its own result decides.
    if (!verifier.bundleLoaded()) {
        BL_LOG << " [Error]: CaBundle not readable: " << caBundle;
    }
    verifier.setPublisherPin(publishers);
    return verifier;
}

// valid comes from the trust result alone. The other fields explain that verdict and do not change
// it.
SignatureCheckResult Judged(const platform::TrustResult& trust, platform::SignerIdentity signer,
                            const platform::PublisherPin& publishers,
                            const std::string& narrowPath) {
    SignatureCheckResult out;
    out.valid = trust.ok();
    out.code = trust.code;
    out.lastError = trust.lastError;
    out.message = SignatureCheckMessage(trust.code, trust.lastError, narrowPath);
    // kSubjectNotTrusted can have other causes than the publisher list, so the refusal is blamed
    // on the publishers only when a signer key was read and the list does not accept it. This must
    // run before signer is moved into the result.
    out.publisherRefused = trust.code == codes::kSubjectNotTrusted &&
                           !signer.publicKeySha256.empty() &&
                           !publishers.accepts(signer.publicKeySha256);
    out.signer = std::move(signer);
    return out;
}

// The cast makes codes with the top bit set negative: 0x80000001 is logged as -2147483647. An
// extra line follows only for a publisher refusal and tells a broken list from an unlisted signer.
bool LoggedVerdict(const SignatureCheckResult& result, const platform::PublisherPin& publishers) {
    // The trust API returns a signed 32-bit value; the log shows it that way.
    BL_LOG << " VerifyEmbeddedSignature result is " << static_cast<int32_t>(result.code) << ", "
           << result.message;
    if (result.publisherRefused) {
        if (!publishers.isValid()) {
            BL_LOG << " [Error]: Publisher_key_sha256 of the product file is broken ("
                   << publishers.error() << "): no package is run";
        } else {
            BL_LOG << " [Error]: the signer \"" << result.signer.subject << "\" (key "
                   << result.signer.publicKeySha256
                   << ") is not a publisher that the product file names";
        }
    }
    return result.valid;
}

}  // namespace

// Parsing and logging happen outside the lock; only the replacement is guarded. A broken row is
// stored too, not ignored: keeping the earlier publishers would let packages pass under a list
// that no longer applies.
void SetProductPublishers(const std::wstring& row) {
    platform::PublisherPin publishers = platform::PublisherPin::Parse(platform::Narrow(row));
    if (!publishers.isValid()) {
        BL_LOG << " [Error]: Publisher_key_sha256 of the product file is broken ("
               << publishers.error() << "): every package will be refused";
    } else if (publishers.acceptsAnySigner()) {
        BL_LOG << " Packages are accepted from any signer under the trusted roots: the product "
                  "file names no publisher";
    } else {
        BL_LOG << " Packages are accepted only from the " << publishers.keys().size()
               << " publisher key(s) the product file names";
    }
    std::lock_guard<std::mutex> guard(gPublishersLock);
    Publishers() = std::move(publishers);
}

// Returns a copy, so callers can go on using it without the lock while another thread stores new
// publishers.
platform::PublisherPin ProductPublishers() {
    std::lock_guard<std::mutex> guard(gPublishersLock);
    return Publishers();
}

SignatureCheckResult CheckEmbeddedSignature(const std::wstring& path, const std::string& caBundle,
                                            const platform::PublisherPin& publishers) {
    const std::string narrowPath = platform::Narrow(path);
    const platform::SignatureVerifier verifier = MakeVerifier(caBundle, publishers);
    platform::SignerIdentity signer;
    const platform::TrustResult trust = verifier.verifyFile(narrowPath, &signer);
    return Judged(trust, std::move(signer), publishers, narrowPath);
}

// Here path serves only the message text; the verifier reads from file, so a path that has since
// been replaced does not affect the verdict.
SignatureCheckResult CheckEmbeddedSignature(const platform::ByteSource& file,
                                            const std::wstring& path, const std::string& caBundle,
                                            const platform::PublisherPin& publishers) {
    const platform::SignatureVerifier verifier = MakeVerifier(caBundle, publishers);
    platform::SignerIdentity signer;
    const platform::TrustResult trust = verifier.verify(file, &signer);
    return Judged(trust, std::move(signer), publishers, platform::Narrow(path));
}

bool VerifyEmbeddedSignature(const wchar_t* path) {
    // One copy serves both the check and its log lines. Fetching the publishers twice could log a
    // reason that does not match the verdict if they changed in between.
    const platform::PublisherPin publishers = ProductPublishers();
    return LoggedVerdict(
        CheckEmbeddedSignature(path == nullptr ? std::wstring() : std::wstring(path),
                               ServiceSettings::Get(service_keys::kCaBundle), publishers),
        publishers);
}

bool VerifyEmbeddedSignature(const platform::ByteSource& file, const wchar_t* path) {
    const platform::PublisherPin publishers = ProductPublishers();
    return LoggedVerdict(
        CheckEmbeddedSignature(file, path == nullptr ? std::wstring() : std::wstring(path),
                               ServiceSettings::Get(service_keys::kCaBundle), publishers),
        publishers);
}

}  // namespace FuntionImpl
