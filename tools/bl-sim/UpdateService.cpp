// The update service: GET /queryDownloaderV2 answers the <Downloader> document. What it answers
// is chosen per request by ?sim_reply=MODE, else by the file DIR/update/reply.xml (sent as it
// is, after replacing {base}, {http} and {https}), else by the mode in DIR/update/mode, else a
// valid reply for the package named in DIR/update/package (default the demo product's signed
// package, files/snapword_kelvo.exe, see DemoPackages.h).
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "tools/bl-sim/DemoPackages.h"
#include "tools/bl-sim/FaultPlan.h"
#include "tools/bl-sim/FileResponder.h"
#include "tools/bl-sim/ServiceRegistry.h"

namespace {

// Stall for "slow" without a value, in milliseconds.
constexpr long long kDefaultSlowMs = 8000;
// Blanks put before the document by "huge": 16 * 1024 * 1024 = 16777216 bytes.
constexpr size_t kHugePadding = 16 * 1024 * 1024;

// False only when the file cannot be opened, and `out` is then unchanged; an empty file gives true
// and an empty string. Callers rely on this to tell a missing override from an empty one.
bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Lets a file written with a final newline serve as a plain value: " slow:500\r\n" becomes
// "slow:500". Line ends are stripped only from the back, tabs only from the front.
std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again: "a" to "aa" turns "aba" into "aabaa" and ends. `from` must not be empty, as an
// empty string matches at every position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// MD5 of a package, cached by path, size and modification time: packages can be large.
class Md5Cache {
public:
    // Returns the digest as lower-case hex and sets `size` from the same stat call. A path that is
    // missing or not a regular file gives "" and 0, so a reply can still be built for a package
    // that is not there.
    std::string get(const std::string& path, long long& size) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            size = 0;
            return "";
        }
        size = info.st_size;
        // Size and nanosecond modification time are part of the key, so a package rewritten while
        // the simulator runs is hashed again instead of getting its old digest.
        std::string key = path + "|" + std::to_string(info.st_size) + "|" +
                          std::to_string(info.st_mtim.tv_sec) + "." +
                          std::to_string(info.st_mtim.tv_nsec);
        {
            // Held only for the lookup. Hashing runs unlocked so that a large package does not
            // hold up replies about others; two threads may then hash the same file, and both
            // store the result under the same key.
            std::lock_guard lock(mutex_);
            auto found = cache_.find(key);
            if (found != cache_.end())
                return found->second;
        }
        std::string digest = compute(path);
        std::lock_guard lock(mutex_);
        cache_[key] = digest;
        return digest;
    }

private:
    static std::string compute(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
            return "";
        std::string buffer(1 << 20, '\0');
        // The last read usually comes up short and ends the loop, but its bytes still count
        // through gcount. A file of 1.5 MiB is hashed as 1048576 and then 524288 bytes.
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount()));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx.get(), digest, &length);
        std::string hex;
        // Two hex digits and the terminating null; the 16 bytes of an MD5 give 32 characters.
        char pair[3];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            hex += pair;
        }
        return hex;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> cache_;
};

// One cache for the process, so a package hashed for the HTTP server is not hashed again for
// HTTPS.
Md5Cache& Digests() {
    static Md5Cache cache;
    return cache;
}

// A valid reply for the demo product. `package` names a file under files/ (empty: the one in
// DIR/update/package, else the demo package); `md5` replaces the package's MD5 when not empty.
std::string ValidReply(blsim::SimContext& context, const httplib::Request& request,
                       std::string package = "", const std::string& md5Override = "") {
    std::string named;
    // The file is consulted only when the caller named no package, so the modes that ask for a
    // particular package are unaffected by DIR/update/package. A file holding only blanks counts
    // as absent.
    if (package.empty() && ReadWholeFile(context.file("update/package"), named) &&
        !Trim(named).empty()) {
        package = Trim(named);
    }
    if (package.empty())
        package = blsim::kDemoPackage;
    long long size = 0;
    std::string md5 = Digests().get(context.file("files/" + package), size);
    // Replaces the digest only: `size` remains that of the real file, so Filesize stays right in
    // the wrong-MD5 modes.
    if (!md5Override.empty())
        md5 = md5Override;
    // Echoes a query parameter, or gives the fallback when it is missing or empty.
    auto number = [&](const char* name, const char* fallback) {
        std::string value = request.get_param_value(name);
        return value.empty() ? std::string(fallback) : value;
    };
    const std::string url = context.baseFor(request) + "/files/" + package;
    std::string reply = "<Downloader>\n";
    auto add = [&reply](const std::string& name, const std::string& value) {
        reply += "<" + name + ">" + value + "</" + name + ">\n";
    };
    // The request's SoftWareID comes back as Downloader_id, while Software_id below is fixed.
    add("Downloader_id", number("SoftWareID", "0"));
    add("Software_id", "101");
    add("Site_id", number("SiteID", "0"));
    add("Software_name", blsim::kDemoSoftwareName);
    add("Software_version", blsim::kDemoSoftwareVersion);
    add("Process_name", blsim::kDemoProcessName);
    add("Install_url", context.baseFor(request) + "/installed");
    add("Download_url", url);
    add("Banner_url", "");
    add("Licensefile_url", context.baseFor(request) + "/licence");
    add("Md5", md5);
    add("Filesize", std::to_string(size));
    add("Extra_download_url", url);
    add("Cnet_download_url", "");
    add("Md5_extra", "");
    add("Downloader_type", "1");
    reply += "</Downloader>\n";
    return reply;
}

// Sends a body held in memory through FileResponder, so that the fault plan is applied in the same
// place for every reply mode.
void Answer(blsim::SimContext& context, const httplib::Request& request,
            httplib::Response& response, std::string body, const blsim::FaultPlan& plan) {
    // Shared with the reader below, which keeps the text alive for as long as the responder holds
    // the callback, even after this function has returned.
    auto text = std::make_shared<std::string>(std::move(body));
    long long size = static_cast<long long>(text->size());
    blsim::FileResponder::Serve(
        context, request, response, size,
        [text](char* buffer, size_t count, long long offset) -> long long {
            auto at = static_cast<size_t>(offset);
            if (at >= text->size())
                return 0;
            // Clamped to what is left: for a body of 10 bytes, a read of 4096 at offset 8 copies
            // 2. The next read, at offset 10, returns 0 above.
            size_t n = std::min(count, text->size() - at);
            text->copy(buffer, n, at);
            return static_cast<long long>(n);
        },
        plan, "text/xml");
}

// Picks the reply in order of precedence: the query parameter, reply.xml, the mode file, then
// valid. The files are read on each request, so a test can change them while the simulator runs.
void QueryDownloader(blsim::SimContext& context, const httplib::Request& request,
                     httplib::Response& response) {
    std::string mode = request.get_param_value("sim_reply");
    std::string fixed;
    if (mode.empty() && ReadWholeFile(context.file("update/reply.xml"), fixed)) {
        // Done per request because {base} depends on the request, while {http} and {https} are the
        // same for all.
        ReplaceAll(fixed, "{base}", context.baseFor(request));
        ReplaceAll(fixed, "{http}", context.httpBase);
        ReplaceAll(fixed, "{https}", context.httpsBase);
        Answer(context, request, response, std::move(fixed), {});
        return;
    }
    // Without a mode file `mode` stays empty, which selects the valid reply below.
    if (mode.empty() && ReadWholeFile(context.file("update/mode"), mode)) {
        mode = Trim(mode);
    }
    // "NAME", "NAME=VALUE" or "NAME:VALUE"; a bare number is a status code.
    std::string value;
    // Splits at the first separator: "slow:500" gives mode "slow" and value "500".
    size_t split = mode.find_first_of("=:");
    if (split != std::string::npos) {
        value = mode.substr(split + 1);
        mode = mode.substr(0, split);
    }
    // "404" becomes mode "status" with value "404", the same as writing "status:404". The test for
    // empty is needed because an empty string also contains no non-digit.
    if (!mode.empty() && mode.find_first_not_of("0123456789") == std::string::npos) {
        value = mode;
        mode = "status";
    }
    // Built for every mode, since several of them are edits of this text; the digest cache keeps
    // the repeated work small.
    std::string valid = ValidReply(context, request);
    blsim::FaultPlan plan;
    if (mode.empty() || mode == "valid") {
        Answer(context, request, response, valid, plan);
    } else if (mode == "decl") {
        Answer(context, request, response, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + valid,
               plan);
    } else if (mode == "attr") {
        // Matches the opening root tag alone: the closing tag has a slash, and <Downloader_id>
        // does not have '>' after the name.
        ReplaceAll(valid, "<Downloader>", "<Downloader version=\"2\">");
        Answer(context, request, response, valid, plan);
    } else if (mode == "wrong_md5") {
        // The package as valid names it, with an MD5 that does not match it.
        Answer(context, request, response,
               ValidReply(context, request, "", "0123456789abcdef0123456789abcdef"), plan);
    } else if (mode == "untrusted") {
        // The MD5 and size are those of the named package, so the reply is consistent and only the
        // package itself differs from valid.
        Answer(context, request, response,
               ValidReply(context, request, blsim::kDemoPackageUntrusted), plan);
    } else if (mode == "unsigned") {
        Answer(context, request, response,
               ValidReply(context, request, blsim::kDemoPackageUnsigned), plan);
    } else if (mode == "unsigned_wrong_md5") {
        Answer(context, request, response,
               ValidReply(context, request, blsim::kDemoPackageUnsigned,
                          "0123456789abcdef0123456789abcdef"),
               plan);
    } else if (mode == "malformed") {
        // Software_name is closed by the wrong tag, so the document is not well-formed.
        Answer(context, request, response,
               "<Downloader><Software_name>Kelvo</Download_url><Md5>x</Downloader>", plan);
    } else if (mode == "truncated") {
        // Cuts at the root's closing tag, leaving every field complete. </Downloader_id> is passed
        // over because the search includes the '>'.
        Answer(context, request, response, valid.substr(0, valid.find("</Downloader>")), plan);
    } else if (mode == "empty") {
        Answer(context, request, response, "", plan);
    } else if (mode == "huge") {
        // The valid text has no XML declaration, so blanks before it leave the document
        // well-formed and only its size is unusual.
        Answer(context, request, response, std::string(kHugePadding, ' ') + valid, plan);
    } else if (mode == "binary") {
        // The same bytes each time. As 131 is odd, i * 131 + 7 runs through all 256 values before
        // repeating (7, 138, 13, ...), so 4096 bytes hold each value 16 times, zero included.
        std::string bytes;
        for (int i = 0; i < 4096; ++i)
            bytes += static_cast<char>((i * 131 + 7) & 0xff);
        Answer(context, request, response, bytes, plan);
    } else if (mode == "slow") {
        // "slow" stalls for 8000 ms and "slow:250" for 250; a value that is not a number reads as
        // 0.
        plan.stallMs = value.empty() ? kDefaultSlowMs : std::atoll(value.c_str());
        Answer(context, request, response, valid, plan);
    } else if (mode == "drop") {
        // Half the length, rounded down, so the cut falls inside the document: 901 bytes give 450.
        plan.dropAfter = static_cast<long long>(valid.size() / 2);
        Answer(context, request, response, valid, plan);
    } else if (mode == "status") {
        // A value that is missing, not a number or outside 100 to 599 becomes 500: plain "status"
        // reads as 0 and "status:700" is too high. The valid document is still the body, so a
        // client has to look at the status to notice the error.
        plan.status = std::atoi(value.c_str());
        if (plan.status < 100 || plan.status > 599)
            plan.status = 500;
        Answer(context, request, response, valid, plan);
    } else {
        // An unknown mode is refused instead of answered as valid, so a misspelt mode shows up in
        // the test. The message names the mode without its value.
        response.status = 400;
        response.set_content("unknown reply mode: " + mode + "\n", "text/plain");
    }
}

// The handler keeps a reference to the context, which has to outlive the server; main declares it
// before both servers, so it is destroyed after them.
void RegisterUpdate(httplib::Server& server, blsim::SimContext& context) {
    server.Get("/queryDownloaderV2",
               [&context](const httplib::Request& req, httplib::Response& res) {
                   QueryDownloader(context, req, res);
               });
}

}  // namespace

BL_SIM_SERVICE(update,
               "  GET /queryDownloaderV2          the download-info reply, chosen by\n"
               "       ?sim_reply=MODE, else DIR/update/reply.xml (as it is; {base}, {http},\n"
               "       {https} replaced), else the MODE in DIR/update/mode, else valid.\n"
               "       MODE: valid | decl (XML declaration first) | attr (attribute on\n"
               "       <Downloader>) | malformed | truncated (no </Downloader>) | empty |\n"
               "       huge (16 MiB of blanks first) | binary | slow[:MS] (default 8000) |\n"
               "       drop (connection cut mid-body) | CODE (a status, e.g. 404 or 500) |\n"
               "       wrong_md5 (valid with an MD5 that does not match) | untrusted |\n"
               "       unsigned (valid for snapword_kelvo_untrusted.exe / _unsigned.exe) |\n"
               "       unsigned_wrong_md5 (_unsigned.exe with an MD5 that does not match)\n"
               "       (in the file, NAME=VALUE works as well as NAME:VALUE)\n"
               "       valid names DIR/files/<DIR/update/package> (default the demo package\n"
               "       snapword_kelvo.exe) as Download_url and Extra_download_url on the\n"
               "       request's server, with its MD5 and size, the product Kelvo Snapword\n"
               "       1.0.0.0 (Process_name Kelvo Snapword.exe), and echoes SoftWareID and\n"
               "       SiteID\n",
               RegisterUpdate)
