/*
 * Checks and unpacks the compressed payload as one forward stream. verifyDigest() hashes the
 * stored bytes without moving the stream; readManifest(), then readFile() for each file in archive
 * order, then finish() share one position. It is kept in consumed_ (stored bytes fetched), in_
 * (fetched but not yet decompressed), produced_ (bytes handed out) and frameLeft_, so a skipped or
 * repeated read shifts all that follows.
 */
#include "tools/bl-setup-stub/PayloadReader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace blsetup {
namespace {

constexpr size_t kChunk = 256 * 1024;

// A failed setup leaves context null, after which update() returns false and hex() an empty
// string. hex() finishes the digest, so it is called once, after the last update().
struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    DigestContext() {
        if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context);
            context = nullptr;
        }
    }
    ~DigestContext() { EVP_MD_CTX_free(context); }
    bool update(const void* data, size_t size) {
        return context != nullptr && EVP_DigestUpdate(context, data, size) == 1;
    }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (context == nullptr || EVP_DigestFinal_ex(context, digest, &size) != 1)
            return "";
        return HexOf(digest, size);
    }
};

}  // namespace

PayloadReader::PayloadReader(const platform::ByteSource& program, const SetupTrailer& trailer)
    : program_(program), trailer_(trailer), context_(ZSTD_createDCtx()), input_(kChunk) {}

PayloadReader::~PayloadReader() {
    ZSTD_freeDCtx(context_);
}

bool PayloadReader::verifyDigest(std::string& error) const {
    DigestContext digest;
    const bool read = program_.feed(
        trailer_.payloadOffset, trailer_.payloadSize,
        [&](const unsigned char* data, size_t size) { return digest.update(data, size); });
    if (!read) {
        error = "cannot read the payload";
        return false;
    }
    if (digest.hex() != HexOf(trailer_.payloadSha256.data(), trailer_.payloadSha256.size())) {
        error = "the payload is damaged (its SHA-256 differs from the one recorded)";
        return false;
    }
    return true;
}

bool PayloadReader::read(char* out, size_t size, std::string& error) {
    if (context_ == nullptr) {
        error = "out of memory";
        return false;
    }
    // min() keeps the unsigned subtraction from wrapping. With an archive size of 1000 and 900
    // bytes produced, 100 more may be asked for and 101 are refused.
    if (size > trailer_.archiveSize - std::min(produced_, trailer_.archiveSize)) {
        error = "the payload is damaged (its archive is shorter than its contents)";
        return false;
    }
    ZSTD_outBuffer output{out, size, 0};
    while (output.pos < output.size) {
        // New input is fetched only when the last piece is used up; what is left of a piece serves
        // the next call. A payload of 600 KiB comes in pieces of 256, 256 and 88 KiB.
        if (in_.pos == in_.size) {
            const uint64_t left = trailer_.payloadSize - consumed_;
            if (left == 0) {
                error = "the payload is damaged (it ends early)";
                return false;
            }
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, input_.size()));
            if (!program_.read(trailer_.payloadOffset + consumed_, input_.data(), piece)) {
                error = "cannot read the payload";
                return false;
            }
            consumed_ += piece;
            in_ = ZSTD_inBuffer{input_.data(), piece, 0};
        }
        const size_t result = ZSTD_decompressStream(context_, &output, &in_);
        if (ZSTD_isError(result)) {
            error = std::string("the payload is damaged (") + ZSTD_getErrorName(result) + ")";
            return false;
        }
        // zstd returns 0 once the frame is complete and flushed, and otherwise a hint that more is
        // to come. finish() needs the last value.
        frameLeft_ = result;
        if (result == 0 && output.pos < output.size) {
            error = "the payload is damaged (its archive ends early)";
            return false;
        }
    }
    produced_ += size;
    return true;
}

bool PayloadReader::readManifest(SetupManifest& manifest, std::string& error) {
    char header[kArchiveMagicSize + 4];
    if (!read(header, sizeof header, error))
        return false;
    if (std::memcmp(header, kArchiveMagic, kArchiveMagicSize) != 0) {
        error = "the payload is not a setup archive";
        return false;
    }
    uint32_t length = 0;
    // The length is stored lowest byte first, so the loop starts at the highest: the bytes 10 02
    // 00 00 in hex give 0x0210, or 528. The cast keeps bytes from 0x80 up from being
    // sign-extended.
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(header[kArchiveMagicSize + i]);
    // Checked before the string is allocated, so a damaged length cannot ask for up to 4 GiB.
    if (length == 0 || length > kMaxManifestSize) {
        error = "the payload's manifest has an impossible size";
        return false;
    }
    std::string json(length, '\0');
    if (!read(json.data(), json.size(), error))
        return false;
    std::optional<SetupManifest> parsed = SetupManifest::Parse(json, error);
    if (!parsed) {
        error = "the payload's manifest is unusable: " + error;
        return false;
    }
    manifest = std::move(*parsed);
    return true;
}

// The sink gets each piece before the digest of the whole is known, so a caller must discard what
// it received when this returns false. An empty error then means that the sink refused; otherwise
// the text says what failed here. A file of size 0 skips the loop but its digest is still
// compared.
bool PayloadReader::readFile(const SetupEntry& entry, const Sink& sink, std::string& error) {
    DigestContext digest;
    std::vector<char> buffer(kChunk);
    uint64_t left = entry.size;
    while (left > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (!read(buffer.data(), piece, error))
            return false;
        if (!digest.update(buffer.data(), piece)) {
            error = "cannot compute a digest";
            return false;
        }
        if (!sink(buffer.data(), piece)) {
            error.clear();
            return false;
        }
        left -= piece;
    }
    if (digest.hex() != entry.sha256) {
        error = "the payload is damaged (" + (entry.path.empty() ? "the icon" : entry.path) +
                " differs from its recorded SHA-256)";
        return false;
    }
    return true;
}

bool PayloadReader::finish(std::string& error) {
    if (produced_ != trailer_.archiveSize) {
        error = "the payload is damaged (its archive holds more than its manifest lists)";
        return false;
    }
    // The frame must end here too: nothing may follow in the stored payload.
    char extra = 0;
    ZSTD_outBuffer output{&extra, 1, 0};
    // All the contents may be out while zstd still has the end of the frame to read, such as a
    // checksum. The one-byte buffer must stay empty: a byte in it means the archive holds more
    // than the trailer says.
    while (frameLeft_ != 0 || in_.pos < in_.size || consumed_ < trailer_.payloadSize) {
        if (in_.pos == in_.size) {
            const uint64_t left = trailer_.payloadSize - consumed_;
            if (left == 0)
                break;
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, input_.size()));
            if (!program_.read(trailer_.payloadOffset + consumed_, input_.data(), piece)) {
                error = "cannot read the payload";
                return false;
            }
            consumed_ += piece;
            in_ = ZSTD_inBuffer{input_.data(), piece, 0};
        }
        const size_t result = ZSTD_decompressStream(context_, &output, &in_);
        if (ZSTD_isError(result) || output.pos != 0) {
            error = "the payload is damaged (bytes after its archive)";
            return false;
        }
        frameLeft_ = result;
        if (result == 0 && (in_.pos < in_.size || consumed_ < trailer_.payloadSize)) {
            error = "the payload is damaged (bytes after its archive)";
            return false;
        }
    }
    if (frameLeft_ != 0) {
        error = "the payload is damaged (it ends early)";
        return false;
    }
    return true;
}

}  // namespace blsetup
