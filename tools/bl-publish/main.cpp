// bl-publish --url URL [--reply FILE] PACKAGE
// Writes the update service's reply for a signed setup program, so that any web server that
// serves static files can be a small maker's update service: the reply (by default the file
// "queryDownloaderV2" beside PACKAGE, which a server rooted at that folder serves at the
// address the downloader asks, /queryDownloaderV2) names URL, where PACKAGE will be served,
// with the package's MD5 and size and the product's name, version and executable from its
// manifest. Refuses what the downloader would not run: an address that is not http(s), that
// does not end in ".exe" or whose host begins with "dl." or "cdn." (the downloader does not
// take such addresses as package addresses), a package that is not a setup program or not
// signed.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppendedSignature.h"
#include "platform/AtomicFile.h"
#include "platform/FileByteSource.h"
#include "tools/bl-setup-stub/PayloadReader.h"
#include "tools/bl-setup-stub/SetupManifest.h"
#include "tools/bl-setup-stub/SetupTrailer.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] = "usage: bl-publish --url URL [--reply FILE] PACKAGE\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "bl-publish: %s\n", message.c_str());
    return 2;
}

std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// "" when the downloader would take `url` as the package's address, else why not.
std::string CheckUrl(const std::string& url) {
    std::string rest;
    if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else {
        return "the package's address must begin with https:// or http://";
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>')
            return "the package's address may not hold blanks, control characters, '\"', '<' or "
                   "'>'";
    }
    const std::string host = rest.substr(0, rest.find('/'));
    if (host.empty() || rest.find('/') == std::string::npos)
        return "the package's address names no host and file";
    std::string lower;
    for (char c : host)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.rfind("dl.", 0) == 0 || lower.rfind("cdn.", 0) == 0)
        return "the downloader skips package addresses on hosts beginning with \"dl.\" or "
               "\"cdn.\": serve the package from another host name";
    if (url.size() < 4 || url.compare(url.size() - 4, 4, ".exe") != 0)
        return "the downloader runs a package as an installer only when its address ends in "
               "\".exe\"";
    return "";
}

bool Md5OfFile(const platform::ByteSource& file, std::string& hex) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return false;
    if (!file.feed(0, file.size(), [&](const unsigned char* data, size_t size) {
            return EVP_DigestUpdate(context.get(), data, size) == 1;
        })) {
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    hex = blsetup::HexOf(digest, size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> values;
    std::vector<std::string> packages;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--url" || arg == "--reply") {
            if (i + 1 >= argc)
                return Fail(arg + " needs a value");
            values[arg] = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            std::fputs(kUsage, stderr);
            return Fail("unknown option " + arg);
        } else {
            packages.push_back(arg);
        }
    }
    if (values.count("--url") == 0 || packages.size() != 1) {
        std::fputs(kUsage, stderr);
        return Fail("give --url and one PACKAGE");
    }
    const std::string url = values["--url"];
    if (std::string problem = CheckUrl(url); !problem.empty())
        return Fail(problem);
    const std::string package = packages[0];
    const platform::FileByteSource file(package);
    if (!file.isOpen())
        return Fail("cannot read " + package);
    if (!platform::AppendedSignature::HasTrailer(file))
        return Fail(package +
                    " is not signed: sign it with bl-sign first (the downloader runs "
                    "only packages whose signature verifies)");
    uint64_t dataSize = 0;
    std::string error;
    if (!blsetup::SignedDataSize(file, dataSize, error))
        return Fail(package + ": " + error);
    const blsetup::SetupTrailer::Found found = blsetup::SetupTrailer::Find(file, dataSize);
    if (found.kind != blsetup::SetupTrailer::Kind::Setup)
        return Fail(package + " is not a setup program made by bl-pack");
    blsetup::PayloadReader reader(file, found.trailer);
    blsetup::SetupManifest manifest;
    if (!reader.verifyDigest(error) || !reader.readManifest(manifest, error))
        return Fail(package + ": " + error);
    std::string md5;
    if (!Md5OfFile(file, md5))
        return Fail("cannot read " + package);

    const std::string processName = fs::path(manifest.exe).filename().string();
    std::string reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Downloader>\n";
    for (const auto& [element, value] : std::vector<std::pair<std::string, std::string>>{
             {"Software_name", manifest.name},
             {"Software_version", manifest.version},
             {"Process_name", processName},
             {"Download_url", url},
             {"Extra_download_url", url},
             {"Md5", md5},
             {"Filesize", std::to_string(file.size())}}) {
        reply += "  <" + element + ">" + XmlText(value) + "</" + element + ">\n";
    }
    reply += "</Downloader>\n";
    const std::string replyPath =
        values.count("--reply") != 0
            ? values["--reply"]
            : (fs::path(package).parent_path() / "queryDownloaderV2").string();
    if (!platform::WriteFileAtomically(replyPath, reply))
        return Fail("cannot write " + replyPath);
    std::printf("bl-publish: %s names %s (%s %s, MD5 %s, %llu bytes)\n", replyPath.c_str(),
                url.c_str(), manifest.name.c_str(), manifest.version.c_str(), md5.c_str(),
                static_cast<unsigned long long>(file.size()));
    return 0;
}
