// Replies compressed with gzip, for clients that must bound what a small reply inflates to.
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "tools/bl-sim/ServiceRegistry.h"

namespace {

// 4 GiB; a request for exactly this size is still answered.
constexpr long long kMaxInflatedBytes = 1LL << 32;

// gzip of `size` zero bytes, compressed as hard as zlib can.
std::string GzipOfZeros(long long size) {
    z_stream stream{};
    std::string out;
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    // One shared block serves as input for all calls; deflate only reads it.
    static const std::string zeros(1 << 20, '\0');
    char buffer[1 << 16];
    long long left = size;
    int flush = Z_NO_FLUSH;
    // Input goes in pieces of at most 1 MiB: 2.5 MiB is fed as 1, 1 and 0.5, the last with
    // Z_FINISH. A size of 0 still makes one pass with Z_FINISH and gives a valid empty gzip
    // stream. A full output buffer may mean more is pending, so the loop goes on until deflate
    // leaves room in it.
    do {
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            const long long piece = std::min<long long>(left, static_cast<long long>(zeros.size()));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(piece);
            left -= piece;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, flush);
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in != 0 || flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

void RegisterCompressedReplies(httplib::Server& server, blsim::SimContext&) {
    auto answer = [](const httplib::Request& req, httplib::Response& res) {
        long long size = 0;
        const std::string text = req.matches[1];
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        // The route admits digits only, so a number too large for long long is what from_chars
        // reports here.
        if (error != std::errc() || end != text.data() + text.size() || size > kMaxInflatedBytes) {
            res.status = 400;
            res.set_content("bad size\n", "text/plain");
            return;
        }
        // Tells the client that the body is gzip, so that N counts the bytes after inflation.
        res.set_header("Content-Encoding", "gzip");
        res.set_content(GzipOfZeros(size), "application/octet-stream");
    };
    server.Get(R"(/gzip/zeros/(\d+))", answer);
    server.Post(R"(/gzip/zeros/(\d+))", answer);
}

}  // namespace

BL_SIM_SERVICE(gzip_zeros,
               "  GET|POST /gzip/zeros/N           N zero bytes, sent gzip-compressed (a few KiB\n"
               "                                  for many MiB: a decompression bomb)\n",
               RegisterCompressedReplies)
