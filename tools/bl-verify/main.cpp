// bl-verify FILE: checks the embedded code signature of FILE the way the installer checks a
// package before running it, prints the verdict and exits 0 only for a valid signature.
// Extra trusted roots come from CaBundle in the bl_downloader.cfg beside this program.
#include <cstdio>
#include <string>

#include "platform/Text.h"
#include "settings/ServiceSettings.h"
#include "src/SignatureCheck.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bl-verify FILE\n");
        return 2;
    }
    const FuntionImpl::SignatureCheckResult result = FuntionImpl::CheckEmbeddedSignature(
        platform::Widen(argv[1]), ServiceSettings::Get(service_keys::kCaBundle));
    std::printf("%s\n", result.message.c_str());
    return result.valid ? 0 : 1;
}
