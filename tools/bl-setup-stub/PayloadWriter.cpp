/*
 * Turns a product folder into the manifest and the compressed payload of a setup program, reading
 * the files twice. Collect walks the tree and records each file's size and SHA-256; Write then
 * sends a header, the manifest and the file bytes through one Compressor and hashes the files
 * again, so a change between the two passes is caught. The Compressor's byte counts and digest
 * fill the trailer. Collect has to run first, and the caller sets the product's name, version,
 * publisher and executable before Write, because Collect leaves them alone.
 */
#include "tools/bl-setup-stub/PayloadWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tools/bl-setup-stub/PayloadReader.h"

namespace blsetup {
namespace {

constexpr size_t kChunk = 256 * 1024;

// Owns a descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice; a negative value means the open failed and nothing is closed.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Reads the whole file, handing each piece to `sink`; the byte count read.
bool ReadEach(const std::string& path, const std::function<bool(const char*, size_t)>& sink,
              uint64_t& total, std::string& error) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, so a file swapped
    // for a link after Walk's lstat is not read through it.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(kChunk);
    total = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        total += static_cast<uint64_t>(n);
        // `error` stays as the sink left it, so a compressor message set in AddFile's sink reaches
        // the caller.
        if (!sink(buffer.data(), static_cast<size_t>(n)))
            return false;
    }
}

bool Sha256OfFile(const std::string& path, std::string& hex, uint64_t& size, std::string& error) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        error = "cannot compute a digest";
        return false;
    }
    if (!ReadEach(
            path,
            [&](const char* data, size_t n) {
                return EVP_DigestUpdate(context.get(), data, n) == 1;
            },
            size, error)) {
        return false;
    }
    // The buffer fits OpenSSL's largest digest; SHA-256 sets `length` to 32, which gives the 64
    // hex digits that IsHexDigest asks for.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    hex = HexOf(digest, length);
    return true;
}

// Adds the entries below `relative` depth first, calling itself for each folder; an empty
// `relative` stands for the root. Entries added before a failure stay in the manifest, so do not
// use it after false.
bool Walk(const std::string& root, const std::string& relative, SetupManifest& manifest,
          std::string& error) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        error = "cannot list " + folder + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // readdir promises no order; sorting makes the entry order, and with it the payload's layout,
    // depend on the names alone.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        SetupEntry entry;
        entry.path = relative.empty() ? name : relative + "/" + name;
        const std::string full = root + "/" + entry.path;
        if (std::string problem = SetupManifest::CheckRelativePath(entry.path); !problem.empty()) {
            error = "cannot pack " + full + ": " + problem;
            return false;
        }
        struct stat info {};
        // lstat describes a link itself, where stat would follow it and have its target packed
        // instead.
        if (::lstat(full.c_str(), &info) != 0) {
            error = "cannot read " + full + ": " + std::strerror(errno);
            return false;
        }
        // Installed files belong to the user who installs them: no set-id bits, no writes for
        // others.
        entry.mode = info.st_mode & 0755;
        if (S_ISDIR(info.st_mode)) {
            entry.type = SetupEntry::Type::Directory;
            // The owner keeps full access to a folder so that its contents can be created: 0555
            // becomes 0755.
            entry.mode |= 0700;
            // The folder goes in before its contents, because checkTree refuses an entry whose
            // parent is not listed yet.
            manifest.entries.push_back(entry);
            if (!Walk(root, entry.path, manifest, error))
                return false;
        } else if (S_ISREG(info.st_mode)) {
            entry.type = SetupEntry::Type::File;
            entry.mode |= 0600;
            if (!Sha256OfFile(full, entry.sha256, entry.size, error))
                return false;
            manifest.entries.push_back(entry);
        } else if (S_ISLNK(info.st_mode)) {
            entry.type = SetupEntry::Type::Link;
            std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
            // readlink cuts a long target short without an error. The buffer is one byte larger
            // than the length lstat reported, so a result that fills it means the link grew in
            // between: a 5-byte target gives n = 5 in a buffer of 6 and passes, n = 6 is refused.
            const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
            if (n < 0 || static_cast<size_t>(n) >= target.size()) {
                error = "cannot read the link " + full;
                return false;
            }
            target.resize(static_cast<size_t>(n));
            if (std::string problem = SetupManifest::CheckLinkTarget(entry.path, target);
                !problem.empty()) {
                error = "cannot pack " + full + ": " + problem;
                return false;
            }
            entry.target = target;
            manifest.entries.push_back(entry);
        } else {
            error = "cannot pack " + full + ": not a file, folder or link";
            return false;
        }
    }
    return true;
}

// Width and height from a PNG's header; false when the file is not a PNG.
bool PngSize(const std::string& path, uint32_t& width, uint32_t& height) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char header[24];
    // A PNG starts with an 8-byte signature, a 4-byte chunk length, "IHDR", then width and height
    // of 4 bytes each; hence the offsets 12, 16 and 20 below. A file shorter than 24 bytes fails
    // here.
    if (file.fd < 0 || ::read(file.fd, header, sizeof header) != sizeof header)
        return false;
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(header, kSignature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
        return false;
    // Reads a big-endian number: 00 00 01 00 gives 256. Bytes are widened to uint32_t before the
    // shift, since a plain int would overflow when 0x80 or more is shifted by 24.
    auto big = [&](int at) {
        return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
               (uint32_t{header[at + 2]} << 8) | header[at + 3];
    };
    width = big(16);
    height = big(20);
    return width > 0 && height > 0 && width <= 4096 && height <= 4096;
}

// Compresses what it is given into one zstd frame on a descriptor it does not own. Call add() as
// often as needed, then end() once, and only then storedSize() and digest(), which would otherwise
// miss what zstd still buffers; digest() finalises the hash, so call it once. The constructor
// cannot report a failed allocation, so run() does.
class Compressor {
public:
    Compressor(int fd, int level) : fd_(fd), context_(ZSTD_createCCtx()), output_(kChunk) {
        if (context_ != nullptr) {
            ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level);
            ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1);
        }
        digest_ = EVP_MD_CTX_new();
        if (digest_ != nullptr)
            EVP_DigestInit_ex(digest_, EVP_sha256(), nullptr);
    }
    ~Compressor() {
        ZSTD_freeCCtx(context_);
        EVP_MD_CTX_free(digest_);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    bool add(const char* data, size_t size, std::string& error) {
        raw_ += size;
        return run(data, size, ZSTD_e_continue, error);
    }
    bool end(std::string& error) { return run(nullptr, 0, ZSTD_e_end, error); }
    uint64_t rawSize() const { return raw_; }
    uint64_t storedSize() const { return stored_; }
    void digest(std::array<unsigned char, 32>& out) {
        unsigned int length = 0;
        EVP_DigestFinal_ex(digest_, out.data(), &length);
    }

private:
    bool run(const char* data, size_t size, ZSTD_EndDirective mode, std::string& error) {
        if (context_ == nullptr || digest_ == nullptr) {
            error = "out of memory";
            return false;
        }
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer out{output_.data(), output_.size(), 0};
            const size_t left = ZSTD_compressStream2(context_, &out, &in, mode);
            if (ZSTD_isError(left)) {
                error = std::string("compression failed: ") + ZSTD_getErrorName(left);
                return false;
            }
            if (!write(output_.data(), out.pos, error))
                return false;
            // While adding, the work is done once the input is used up, even if zstd has kept some
            // output back. When ending, a `left` above 0 means there is more to flush, so the loop
            // runs until the frame is complete.
            const bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
            if (done)
                return true;
        }
    }
    bool write(const char* data, size_t size, std::string& error) {
        // The digest covers the compressed bytes, so a reader can check the payload before
        // decompressing it. It is updated once per piece, outside the loop, so that partial writes
        // do not count bytes twice.
        EVP_DigestUpdate(digest_, data, size);
        stored_ += size;
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = std::string("cannot write the setup program: ") + std::strerror(errno);
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int fd_;
    ZSTD_CCtx* context_;
    EVP_MD_CTX* digest_ = nullptr;
    std::vector<char> output_;
    uint64_t raw_ = 0;
    uint64_t stored_ = 0;
};

bool AddFile(Compressor& compressor, const std::string& path, const SetupEntry& entry,
             std::string& error) {
    uint64_t size = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        error = "cannot compute a digest";
        return false;
    }
    if (!ReadEach(
            path,
            [&](const char* data, size_t n) {
                EVP_DigestUpdate(digest.get(), data, n);
                return compressor.add(data, n, error);
            },
            size, error)) {
        return false;
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    // The comparison has to wait for the last byte, and by then the file's data has gone to the
    // compressor. A false result therefore leaves an unfinished payload in the output.
    if (size != entry.size || HexOf(bytes, length) != entry.sha256) {
        error = path + " changed while it was being packed";
        return false;
    }
    return true;
}

}  // namespace

bool PayloadWriter::Collect(const std::string& folder, const std::string& iconPath,
                            SetupManifest& manifest, std::string& error) {
    manifest.entries.clear();
    if (!Walk(folder, "", manifest, error))
        return false;
    manifest.icon.reset();
    if (!iconPath.empty()) {
        if (!PngSize(iconPath, manifest.iconWidth, manifest.iconHeight)) {
            error = "the icon " + iconPath + " is not a PNG picture (at most 4096 pixels a side)";
            return false;
        }
        // The icon's entry keeps an empty path, so Write needs `iconPath` again to find its bytes.
        SetupEntry icon;
        icon.mode = 0644;
        if (!Sha256OfFile(iconPath, icon.sha256, icon.size, error))
            return false;
        manifest.icon = icon;
    }
    return true;
}

bool PayloadWriter::Write(const std::string& folder, const std::string& iconPath,
                          const SetupManifest& manifest, int level, int outFd,
                          uint64_t payloadOffset, SetupTrailer& trailer, std::string& error) {
    Compressor compressor(outFd, level);
    const std::string json = manifest.toJson();
    if (json.size() > kMaxManifestSize) {
        error = "the folder holds too many files for one manifest";
        return false;
    }
    std::string header(kArchiveMagic, kArchiveMagicSize);
    // The length goes out low byte first: 300 is 0x012C and becomes 2C 01 00 00. The size check
    // above keeps it within four bytes.
    for (int i = 0; i < 4; ++i)
        header.push_back(static_cast<char>((json.size() >> (8 * i)) & 0xFF));
    if (!compressor.add(header.data(), header.size(), error) ||
        !compressor.add(json.data(), json.size(), error)) {
        return false;
    }
    // Folders and links exist in the manifest alone. File bytes carry no marker between them, so
    // they must follow the manifest's order, with the icon last.
    for (const SetupEntry& entry : manifest.entries) {
        if (entry.type == SetupEntry::Type::File &&
            !AddFile(compressor, folder + "/" + entry.path, entry, error)) {
            return false;
        }
    }
    if (manifest.icon && !AddFile(compressor, iconPath, *manifest.icon, error))
        return false;
    if (!compressor.end(error))
        return false;
    // The offset is only recorded here, as nothing in Write seeks. The trailer is filled after
    // end(), when the stored size and digest are final.
    trailer.payloadOffset = payloadOffset;
    trailer.payloadSize = compressor.storedSize();
    trailer.archiveSize = compressor.rawSize();
    compressor.digest(trailer.payloadSha256);
    return true;
}

}  // namespace blsetup
