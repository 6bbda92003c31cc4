// The content service and the kit service. Banner and privacy requests carry "verify", the MD5
// of the query before it followed by the signing key (kContentKey; the tests' settings name the
// same key); a wrong or missing one is answered with the refusal object {"code":403,...}. The
// banner pictures (a PNG and a JPEG, made at start under DIR/files/banners/) are served by the
// package hosting. The kit list names the two demo sub-programs (see DemoPackages.h).
//
// Options, as a path prefix /content/<k=v,...>/ before the service's own path:
//   banners=N      banners in the reply (default 2: 1.png and 2.jpg, then .png and .jpg by turns)
//   missing=K      banner K's picture URL answers 404
//   code=C         answer the status object {"code":C} instead of the list
//   privacy=partial  the German terms link is empty
//   kit=none       an empty kit list; kit=bad an entry whose file name leaves its folder
//   kit_fails=N    the first sub-program's first bytes are refused (403) the first N times, so
//                  that each of its first N downloads fails
#include <openssl/evp.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "tools/bl-sim/DemoPackages.h"
#include "tools/bl-sim/ServiceRegistry.h"

namespace {

constexpr const char* kContentKey = "bl-sim-test-key1";
// Both encoders and the PNG header use this size, so the two constants can be changed together
// here.
constexpr int kPictureWidth = 650;
constexpr int kPictureHeight = 300;

using Options = std::map<std::string, std::string>;

// Splits at commas, then at the first equals sign: "banners=3,missing=2" gives two entries. A
// piece without an equals sign is dropped, an empty text gives no options, and a repeated key
// keeps its last value.
Options OptionsOf(const std::string& spec) {
    Options options;
    size_t start = 0;
    while (start < spec.size()) {
        size_t end = spec.find(',', start);
        if (end == std::string::npos)
            end = spec.size();
        const std::string pair = spec.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos)
            options[pair.substr(0, equals)] = pair.substr(equals + 1);
        start = end + 1;
    }
    return options;
}

// A value that stoi cannot read or that overflows int gives the fallback. Trailing text is
// ignored, so "3x" counts as 3, and negative numbers come through.
int NumberOf(const Options& options, const std::string& key, int fallback) {
    const auto found = options.find(key);
    if (found == options.end())
        return fallback;
    try {
        return std::stoi(found->second);
    } catch (...) {
        return fallback;
    }
}

// Writes lower-case hex, 32 characters for an MD5. Verified compares text exactly, so a client
// that sends upper case is refused.
std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// True when the request's verify is the MD5 of the query text before "&verify=" and the key.
bool Verified(const httplib::Request& req) {
    // Works on the target as it was sent, not on decoded parameters, because the client hashed the
    // escaped text.
    const size_t question = req.target.find('?');
    if (question == std::string::npos)
        return false;
    const std::string query = req.target.substr(question + 1);
    // The last "&verify=" counts, and everything after it is taken as the hash, so verify must be
    // the final parameter. A query that has nothing before verify lacks the ampersand and is
    // refused.
    const size_t at = query.rfind("&verify=");
    if (at == std::string::npos)
        return false;
    // For "a=1&verify=V", V must be the MD5 of "a=1" followed directly by kContentKey; 8 is the
    // length of "&verify=".
    return query.substr(at + 8) == Md5Hex(query.substr(0, at) + kContentKey);
}

// Leaves the HTTP status alone: the code travels only in the JSON body, so clients have to read it
// there.
void Refuse(httplib::Response& res, int code) {
    res.set_content("{\"code\":" + std::to_string(code) + ",\"msg\":\"request refused\"}",
                    "application/json");
}

// zlib's crc32 is the checksum PNG uses; PNG stores it with the most significant byte first.
std::string Crc(const std::string& chunk) {
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    return out;
}

// PNG stores its numbers this way: 650 is 0x28A and becomes the bytes 00 00 02 8A.
std::string BigEndian(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    return out;
}

// A striped RGB picture; stripes tell the pictures apart in screenshots.
unsigned char Channel(int x, int y, int c, int seed) {
    // Cells of 50 by 50 pixels alternate between two colours, and the parity of the sum picks one.
    // At the top left corner, seed 1 gives (40, 110, 180) and seed 2 gives (200, 150, 100), so
    // consecutive seeds swap the colours.
    return static_cast<unsigned char>(((x / 50 + y / 50 + seed) % 2) ? 40 + 70 * c : 200 - 50 * c);
}

// Builds the file by hand: unpacked rows, one zlib stream, then the chunks. The rows take 300 * (1
// + 650 * 3) = 585300 bytes before compression.
std::string MakePng(int seed) {
    std::string raw;
    for (int y = 0; y < kPictureHeight; ++y) {
        // Each PNG row starts with a filter byte; 0 means unfiltered. Without it a decoder would
        // take the first colour value for the filter.
        raw.push_back('\0');
        for (int x = 0; x < kPictureWidth; ++x)
            for (int c = 0; c < 3; ++c)
                raw.push_back(static_cast<char>(Channel(x, y, c, seed)));
    }
    // compressBound gives the worst case to allocate; compress then sets size to the length really
    // used, and the resize cuts the rest off.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(size);
    // The length field counts the data alone, while the checksum covers type and data.
    const auto chunk = [](const std::string& type, const std::string& data) {
        return BigEndian(static_cast<uint32_t>(data.size())) + type + data + Crc(type + data);
    };
    // The explicit length 5 is needed because the literal contains zero bytes, at which a plain C
    // string would end. With width and height this makes the 13 bytes of an IHDR, and it must
    // agree with the rows' three one-byte samples per pixel.
    const std::string header = BigEndian(kPictureWidth) + BigEndian(kPictureHeight) +
                               std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
           chunk("IEND", "");
}

std::string MakeJpeg(int seed) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kPictureWidth;
    info.image_height = kPictureHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they would also overwrite a
    // quality chosen earlier.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(kPictureWidth * 3);
    // jpeg_write_scanlines advances next_scanline, which ends the loop after the last row.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < kPictureWidth; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = Channel(x, y, c, seed);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the encoder and settles buffer and size, so the copy must come after it.
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated this buffer and leaves it to the caller; destroying the compressor
    // does not free it.
    std::free(buffer);
    return out;
}

// Odd numbers are PNG, even ones JPEG. WritePictures chooses the encoder by the same rule, so both
// must change together.
std::string PictureName(int number) {
    return std::to_string(number) + (number % 2 == 1 ? ".png" : ".jpg");
}

// Writes pictures 1 to 5, the same limit that Banners puts on its list. The lock lets one call at
// a time check and write the files.
void WritePictures(const blsim::SimContext& context) {
    static std::mutex once;
    std::lock_guard<std::mutex> guard(once);
    std::filesystem::create_directories(context.file("files/banners"));
    for (int number = 1; number <= 5; ++number) {
        // An existing file is kept, so a change to the drawing code shows only after the old
        // pictures are deleted.
        const std::string path = context.file("files/banners/" + PictureName(number));
        if (std::filesystem::exists(path))
            continue;
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = number % 2 == 1 ? MakePng(number) : MakeJpeg(number);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// A file that cannot be read counts as empty and gives the MD5 of no bytes, not an error.
std::string FileMd5(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Md5Hex(bytes);
}

void Banners(blsim::SimContext& context, const Options& options, const httplib::Request& req,
             httplib::Response& res) {
    // The check comes before the options, so code=C takes effect only for a correctly signed
    // request.
    if (!Verified(req))
        return Refuse(res, 403);
    if (options.count("code") != 0)
        return Refuse(res, NumberOf(options, "code", 500));
    // The loop stops at 5 whatever is asked for; 0 or a negative count gives an empty array.
    // Numbers start at 1, so the default missing=0 matches no banner.
    const int count = NumberOf(options, "banners", 2);
    const int missing = NumberOf(options, "missing", 0);
    std::string body = "[";
    for (int number = 1; number <= count && number <= 5; ++number) {
        // With missing=2 the second URL ends in /files/banners/missing/2.jpg, a place where
        // WritePictures puts nothing.
        const std::string picture =
            number == missing ? "missing/" + PictureName(number) : PictureName(number);
        body += std::string(number > 1 ? "," : "") + "{\"banner_url\":\"" + context.baseFor(req) +
                "/files/banners/" + picture + "\",\"jump_url\":\"https://www.kelvo.example/banner" +
                std::to_string(number) + "\",\"prompt\":\"Banner " + std::to_string(number) +
                "\",\"sort\":" + std::to_string(number) + "}";
    }
    res.set_content(body + "]", "application/json");
}

void Privacy(const httplib::Request& req, httplib::Response& res, const Options& options) {
    if (!Verified(req))
        return Refuse(res, 403);
    if (options.count("code") != 0)
        return Refuse(res, NumberOf(options, "code", 500));
    // The entry for the German terms stays in the list with an empty url, so clients meet an empty
    // link and not an absent field.
    const bool partial = options.count("privacy") != 0 && options.at("privacy") == "partial";
    res.set_content(
        "[{\"lang_code\":\"en\",\"urls\":[{\"field\":\"p\",\"url\":"
        "\"https://www.kelvo.example/privacy-en\"},{\"field\":\"tc\",\"url\":"
        "\"https://www.kelvo.example/terms-en\"}]},"
        "{\"lang_code\":\"de\",\"urls\":[{\"field\":\"p\",\"url\":"
        "\"https://www.kelvo.example/privacy-de\"},{\"field\":\"tc\",\"url\":\"" +
            std::string(partial ? "" : "https://www.kelvo.example/terms-de") + "\"}]}]",
        "application/json");
}

// Unlike the other two lists, this one is given without a verify check.
void Kits(blsim::SimContext& context, const Options& options, const httplib::Request& req,
          httplib::Response& res) {
    const std::string kit = options.count("kit") != 0 ? options.at("kit") : "";
    const int fails = NumberOf(options, "kit_fails", 0);
    std::string data;
    if (kit != "none") {
        const auto entry = [&](int pid, const char* file, const char* folder, const char* version,
                               const std::string& fault) {
            // Size and MD5 are taken from the file at each request, so they follow packages that
            // were rebuilt. A missing file is listed with size 0 and the MD5 of no bytes.
            const std::string path = context.file(std::string("files/") + file);
            std::error_code ignored;
            const auto size = std::filesystem::file_size(path, ignored);
            return "{\"pid\":" + std::to_string(pid) +
                   ",\"parent_pid\":" + std::to_string(pid + 1000) + ",\"download\":\"" +
                   context.baseFor(req) + fault + "/files/" + file + "\",\"file_size\":\"" +
                   std::to_string(ignored ? 0 : size) + "\",\"file_md5\":\"" + FileMd5(path) +
                   "\",\"launch_name\":\"" + folder + ".exe\",\"install_dir\":\"" + folder +
                   "\",\"country_limit\":\"\"," + "\"version\":\"" + version + "\"}";
        };
        // The prefix goes between the base address and /files/: kit_fails=2 gives
        // /fault/status=403,at=0,times=2/files/ and the file name. Only the first entry gets it.
        const std::string firstFault =
            fails > 0 ? "/fault/status=403,at=0,times=" + std::to_string(fails) : "";
        data = entry(501, blsim::kKitProgramTrusted, "Notes", "2.1.0", firstFault) + "," +
               entry(502, blsim::kKitProgramUntrusted, "Clock", "1.0.3", "");
        // The two good entries stay, and a third is added whose install_dir climbs two levels up.
        if (kit == "bad")
            data += ",{\"pid\":503,\"parent_pid\":1503,\"download\":\"" + context.baseFor(req) +
                    "/files/x.exe\",\"install_dir\":\"../../outside\",\"version\":\"1\"}";
    }
    res.set_content("{\"status\":1,\"msg\":\"ok\",\"data\":[" + data + "]}", "application/json");
}

void RegisterContent(httplib::Server& server, blsim::SimContext& context) {
    // Comes before the routes, so that the pictures are written before a list can name them.
    WritePictures(context);
    // Registers each handler twice: at its plain path with no options, and behind
    // /content/<options>, where the first capture group is the option text. The handler is copied
    // into both callbacks because they outlive this function; context is held by reference and
    // must outlive the server.
    const auto route = [&server, &context](const std::string& path, auto handler) {
        server.Get(path, [&context, handler](const httplib::Request& req, httplib::Response& res) {
            handler(context, Options(), req, res);
        });
        server.Get(R"(/content/([^/]*))" + path,
                   [&context, handler](const httplib::Request& req, httplib::Response& res) {
                       handler(context, OptionsOf(req.matches[1]), req, res);
                   });
    };
    route("/api/v1/banners", [](blsim::SimContext& c, const Options& o, const httplib::Request& req,
                                httplib::Response& res) { Banners(c, o, req, res); });
    // Adapts Privacy, which needs no context, to the signature route expects.
    route("/api/v1/user_privacy_info",
          [](blsim::SimContext&, const Options& o, const httplib::Request& req,
             httplib::Response& res) { Privacy(req, res, o); });
    route("/kitDownloads", [](blsim::SimContext& c, const Options& o, const httplib::Request& req,
                              httplib::Response& res) { Kits(c, o, req, res); });
}

}  // namespace

BL_SIM_SERVICE(
    content,
    "  GET  /api/v1/banners?...&verify=V    banner list (PNG and JPEG pictures)\n"
    "  GET  /api/v1/user_privacy_info?...   privacy and terms links per language\n"
    "  GET  /kitDownloads?t=SYMBOL          the toolkit's sub-programs\n"
    "       A wrong verify answers {\"code\":403}. Options as /content/<k=v,...>/ before\n"
    "       the path: banners=N, missing=K, code=C, privacy=partial,\n"
    "       kit=none|bad, kit_fails=N (the first sub-program refused N times).\n",
    RegisterContent)
