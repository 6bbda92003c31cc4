// bl-sign --key KEY.pem --cert CHAIN.pem [--timestamp URL] [--timestamp-ca PEM] FILE
// Signs FILE in place with the appended signature the downloader's verifier accepts (an
// earlier signature is replaced). KEY.pem is the signer's unencrypted private key, CHAIN.pem
// its certificate (which must allow code signing) followed by any intermediates. With
// --timestamp, an RFC 3161 authority at URL stamps the signature, so that it stays valid after
// the certificate expires. Prints the signer and the publisher pin (Publisher_key_sha256) that
// a product file names to accept only this maker's packages.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/bl-sign/CodeSigner.h"
#include "tools/bl-sign/TimestampClient.h"

namespace {

constexpr char kUsage[] =
    "usage: bl-sign --key KEY.pem --cert CHAIN.pem [--timestamp URL] [--timestamp-ca PEM] FILE\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "bl-sign: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> values;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--key" || arg == "--cert" || arg == "--timestamp" || arg == "--timestamp-ca") {
            if (i + 1 >= argc)
                return Fail(arg + " needs a value");
            values[arg] = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            std::fputs(kUsage, stderr);
            return Fail("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (values.count("--key") == 0 || values.count("--cert") == 0 || files.size() != 1) {
        std::fputs(kUsage, stderr);
        return Fail("give --key, --cert and one FILE");
    }
    if (values.count("--timestamp-ca") != 0 && values.count("--timestamp") == 0)
        return Fail("--timestamp-ca without --timestamp cannot be applied");
    blsign::CodeSigner signer;
    std::string error;
    if (!signer.load(values["--key"], values["--cert"], error))
        return Fail(error);
    std::unique_ptr<blsign::TimestampClient> timestamp;
    if (values.count("--timestamp") != 0) {
        timestamp = std::make_unique<blsign::TimestampClient>(values["--timestamp"],
                                                              values["--timestamp-ca"]);
    }
    if (!signer.sign(files[0], timestamp.get(), error))
        return Fail(error);
    std::printf("bl-sign: %s signed%s\nSigner: %s\nPublisher_key_sha256: %s\n", files[0].c_str(),
                timestamp ? " and time-stamped" : "", signer.signerSubject().c_str(),
                signer.publisherKeySha256().c_str());
    return 0;
}
