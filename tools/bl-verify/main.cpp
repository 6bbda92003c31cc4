// bl-verify [--publisher HEX[;HEX...] | --publisher-of PROGRAM] FILE: checks the embedded code
// signature of FILE the way the installer checks a package before running it, prints the verdict
// and, for a signature it could read, its signer and the signer's key digest (the value a product
// file's Publisher_key_sha256 row names). Exits 0 only for a valid signature, and with a
// publisher given only when the signer is one of those named. --publisher-of takes the
// publishers from the product file of the skin appended to PROGRAM (a downloader packed by
// bl-skin). Extra trusted roots come from CaBundle in the bl_downloader.cfg beside this program.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PublisherPin.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "settings/ServiceSettings.h"
#include "src/CConfigure/ProductFileText.h"
#include "src/SignatureCheck.h"

namespace {

constexpr const char* kUsage =
    "usage: bl-verify [--publisher HEX[;HEX...] | --publisher-of PROGRAM] FILE\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "bl-verify: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// The Publisher_key_sha256 row of the skin appended to `program`; nullopt with a message.
std::optional<std::string> PublishersOf(const std::string& program, std::string& error) {
    const std::optional<std::string> zip = platform::ReadAppendedZip(program);
    if (!zip) {
        error = program + " carries no appended skin";
        return std::nullopt;
    }
    const std::optional<std::string> productFile = ProductFileText::FromSkinArchive(*zip);
    if (!productFile) {
        error = "the skin appended to " + program + " has no readable product file";
        return std::nullopt;
    }
    const std::string row = ProductFileText::Row(*productFile, "Publisher_key_sha256").value_or("");
    if (platform::TrimBlanks(row).empty()) {
        std::fprintf(stderr, "bl-verify: the product file of %s names no publisher\n",
                     program.c_str());
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> publishers;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if ((argument == "--publisher" || argument == "--publisher-of") && i + 1 < argc) {
            if (publishers) {
                return UsageError("give the publishers once");
            }
            if (argument == "--publisher") {
                publishers = argv[++i];
            } else {
                std::string error;
                publishers = PublishersOf(argv[++i], error);
                if (!publishers) {
                    return UsageError(error);
                }
            }
        } else if (file.empty() && !argument.starts_with("--")) {
            file = argument;
        } else {
            return UsageError("unexpected argument " + std::string(argument));
        }
    }
    if (file.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    platform::PublisherPin pin;
    if (publishers) {
        pin = platform::PublisherPin::Parse(*publishers);
        if (!pin.isValid()) {
            return UsageError("the publishers are not a list of SHA-256 key digests: " +
                              pin.error());
        }
    }
    const FuntionImpl::SignatureCheckResult result = FuntionImpl::CheckEmbeddedSignature(
        platform::Widen(file), ServiceSettings::Get(service_keys::kCaBundle), pin);
    std::printf("%s\n", result.message.c_str());
    if (!result.signer.publicKeySha256.empty()) {
        std::printf("Signer: %s\nPublisher_key_sha256: %s\n", result.signer.subject.c_str(),
                    result.signer.publicKeySha256.c_str());
    }
    if (result.publisherRefused) {
        std::fprintf(stderr, "bl-verify: the signer is not one of the publishers named\n");
    }
    return result.valid ? 0 : 1;
}
