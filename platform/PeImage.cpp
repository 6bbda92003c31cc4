/*
 * Reads as much of a PE file as its code signature needs. Parse checks the header fields and
 * records offsets and ranges in a PeImage; readSignature then walks the certificate table, and
 * digest hashes the recorded ranges. Both need an image from a successful Parse and the same
 * source, since digest subtracts offsets without testing their order again. Offsets are summed in
 * 64 bits, so 32-bit header fields cannot wrap.
 */
#include "platform/PeImage.h"

#include <algorithm>
#include <memory>

#include "platform/OpenSslHandles.h"

namespace platform {
namespace {

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kNewHeaderPointer = 0x3C;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint16_t kMaxSections = 96;
// An index counted from zero, so a directory needs at least five entries to contain it.
constexpr uint32_t kCertificateDirectory = 4;
constexpr uint16_t kCertTypePkcsSignedData = 2;
// Length, revision and type take 4 + 2 + 2 bytes.
constexpr uint64_t kCertEntryHeaderSize = 8;

// Built byte by byte from little-endian data, so neither the host's byte order nor alignment
// matters: the bytes 0B 02 give 0x20B.
bool ReadU16(const ByteSource& source, uint64_t offset, uint16_t& value) {
    uint8_t bytes[2];
    if (!source.read(offset, bytes, sizeof bytes)) {
        return false;
    }
    value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool ReadU32(const ByteSource& source, uint64_t offset, uint32_t& value) {
    uint8_t bytes[4];
    if (!source.read(offset, bytes, sizeof bytes)) {
        return false;
    }
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// A broken layout is reported as a missing signature with the file-error code, which keeps it
// apart from an intact image that carries none.
TrustResult Malformed() {
    return TrustResult::NoSignature(trust_codes::kFileError);
}

// Adds the range to the running digest, so the order of the calls is the order of the hashed
// bytes.
bool HashRange(const ByteSource& source, EVP_MD_CTX* context, uint64_t offset, uint64_t size) {
    return source.feed(offset, size, [context](const unsigned char* bytes, size_t length) {
        return EVP_DigestUpdate(context, bytes, length) == 1;
    });
}

}  // namespace

bool PeImage::LooksLikePe(const ByteSource& source) {
    char mz[2];
    uint32_t peOffset = 0;
    char signature[4];
    // The tests run left to right and stop at the first failure, so peOffset is used only once it
    // has been read. The size test ensures that the pointer field lies inside the file.
    return source.size() >= kDosHeaderSize && source.read(0, mz, 2) && mz[0] == 'M' &&
           mz[1] == 'Z' && ReadU32(source, kNewHeaderPointer, peOffset) &&
           source.read(peOffset, signature, 4) && signature[0] == 'P' && signature[1] == 'E' &&
           signature[2] == 0 && signature[3] == 0;
}

// Works on a local image and moves it to `out` at the very end, so a failed parse leaves the
// caller's object as it was.
TrustResult PeImage::Parse(const ByteSource& source, PeImage& out) {
    if (!LooksLikePe(source)) {
        return TrustResult::NoSignature(trust_codes::kSubjectFormUnknown);
    }
    PeImage image;
    image.fileSize_ = source.size();
    uint32_t peOffset = 0;
    ReadU32(source, kNewHeaderPointer, peOffset);
    // Skips the four signature bytes that LooksLikePe has matched.
    const uint64_t coff = uint64_t{peOffset} + 4;
    uint16_t sectionCount = 0;
    uint16_t optionalSize = 0;
    uint16_t magic = 0;
    if (!ReadU16(source, coff + 2, sectionCount) || !ReadU16(source, coff + 16, optionalSize)) {
        return Malformed();
    }
    const uint64_t optional = coff + kCoffHeaderSize;
    if (!ReadU16(source, optional, magic) || (magic != kMagicPe32 && magic != kMagicPe32Plus)) {
        return Malformed();
    }
    // The checksum sits at the same place in both forms; the data directory follows the
    // longer PE32+ fields.
    const uint64_t directoryCountOffset = optional + (magic == kMagicPe32 ? 92 : 108);
    const uint64_t directory = directoryCountOffset + 4;
    uint32_t directoryCount = 0;
    uint32_t headersSize = 0;
    if (!ReadU32(source, directoryCountOffset, directoryCount) ||
        !ReadU32(source, optional + 60, headersSize)) {
        return Malformed();
    }
    // The fifth entry must exist by count and also end within the optional header. For PE32+ the
    // directory starts 112 bytes in, so the optional header needs at least 112 + 40 = 152 bytes.
    if (directoryCount <= kCertificateDirectory ||
        directory + (kCertificateDirectory + 1) * 8 > optional + optionalSize) {
        // No certificate-table entry: the image cannot carry a signature.
        return TrustResult::NoSignature(trust_codes::kNoSignature);
    }
    image.checksumOffset_ = optional + 64;
    // With PE32+ and peOffset 128, the optional header starts at 152, the checksum lies at 216,
    // the directory at 264 and this entry at 264 + 32 = 296.
    image.certEntryOffset_ = directory + kCertificateDirectory * 8;
    uint32_t certOffset = 0;
    uint32_t certSize = 0;
    if (!ReadU32(source, image.certEntryOffset_, certOffset) ||
        !ReadU32(source, image.certEntryOffset_ + 4, certSize)) {
        return Malformed();
    }

    const uint64_t sectionTable = optional + optionalSize;
    const uint64_t sectionTableEnd = sectionTable + uint64_t{sectionCount} * kSectionHeaderSize;
    // Headers that reach past the section table also reach past the certificate entry, which lies
    // before that table. The header ranges in digest therefore cannot have a negative length.
    if (sectionCount > kMaxSections || headersSize < sectionTableEnd ||
        headersSize > image.fileSize_) {
        return Malformed();
    }
    image.headersSize_ = headersSize;
    image.sectionsEnd_ = headersSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint64_t header = sectionTable + i * kSectionHeaderSize;
        uint32_t rawSize = 0;
        uint32_t rawOffset = 0;
        if (!ReadU32(source, header + 16, rawSize) || !ReadU32(source, header + 20, rawOffset)) {
            return Malformed();
        }
        // A section without raw data has no bytes in the file, so its offset is not checked and it
        // adds nothing to the digest.
        if (rawSize == 0) {
            continue;
        }
        const uint64_t end = uint64_t{rawOffset} + rawSize;
        // Raw data has to start after the headers and end within the file, which keeps
        // sectionsEnd_ from passing fileSize_.
        if (rawOffset < headersSize || end > image.fileSize_) {
            return Malformed();
        }
        image.sections_.push_back({rawOffset, rawSize});
        image.sectionsEnd_ = std::max(image.sectionsEnd_, end);
    }
    std::sort(image.sections_.begin(), image.sections_.end(),
              [](const Range& a, const Range& b) { return a.offset < b.offset; });
    // After sorting, comparing neighbours is enough. Sections may touch: one at 0x400 of size
    // 0x200 may be followed by one at 0x600, but not by one at 0x500.
    for (size_t i = 1; i < image.sections_.size(); ++i) {
        const Range& previous = image.sections_[i - 1];
        if (previous.offset + previous.size > image.sections_[i].offset) {
            return Malformed();  // overlapping sections would be hashed twice
        }
    }

    // Both fields zero mean that there is no table. Its offset is then the end of the file, so
    // digest runs to the end and readSignature finds no entry. If just one field is zero, the
    // checks below refuse the image.
    if (certOffset == 0 && certSize == 0) {
        image.certTableOffset_ = image.fileSize_;
    } else {
        // The table must lie after every hashed byte, end the file (whatever followed it would
        // be covered by nothing) and be of a size worth reading.
        if (certSize < kCertEntryHeaderSize || certSize > kMaxCertificateTable ||
            certOffset < image.sectionsEnd_ || uint64_t{certOffset} + certSize != image.fileSize_) {
            return Malformed();
        }
        image.certTableOffset_ = certOffset;
        image.certTableSize_ = certSize;
    }
    out = std::move(image);
    return TrustResult::Valid();
}

TrustResult PeImage::readSignature(const ByteSource& source, std::string& der) const {
    uint64_t entry = certTableOffset_;
    const uint64_t end = certTableOffset_ + certTableSize_;
    // The loop always advances, because an accepted length is at least the 8-byte entry header. It
    // also guarantees that entry lies before end, so the subtraction in the length check cannot
    // wrap.
    while (entry + kCertEntryHeaderSize <= end) {
        uint32_t length = 0;
        uint16_t revision = 0;
        uint16_t type = 0;
        if (!ReadU32(source, entry, length) || !ReadU16(source, entry + 4, revision) ||
            !ReadU16(source, entry + 6, type)) {
            return Malformed();
        }
        if (length < kCertEntryHeaderSize || length > end - entry) {
            return Malformed();
        }
        if (type == kCertTypePkcsSignedData) {
            // The stored length includes the entry header, which is not part of the DER data.
            // Parse has capped the table size, and that bounds this allocation too.
            der.resize(length - kCertEntryHeaderSize);
            if (!source.read(entry + kCertEntryHeaderSize, der.data(), der.size())) {
                return Malformed();
            }
            return TrustResult::Valid();
        }
        // A length of 21 moves on by 24 bytes: 28 with its low three bits cleared.
        entry += (uint64_t{length} + 7) & ~uint64_t{7};  // entries are 8-byte aligned
    }
    return TrustResult::NoSignature(trust_codes::kNoSignature);
}

bool PeImage::digest(const ByteSource& source, const EVP_MD* md, std::string& out) const {
    OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
        return false;
    }
    EVP_MD_CTX* ctx = context.get();
    // Three pieces leave out the 4-byte checksum and the 8-byte directory entry. With the checksum
    // at 216 and the entry at 296, they cover 0 to 215, 220 to 295, and 304 to the end of the
    // headers.
    const bool headersHashed =
        HashRange(source, ctx, 0, checksumOffset_) &&
        HashRange(source, ctx, checksumOffset_ + 4, certEntryOffset_ - (checksumOffset_ + 4)) &&
        HashRange(source, ctx, certEntryOffset_ + 8, headersSize_ - (certEntryOffset_ + 8));
    if (!headersHashed) {
        return false;
    }
    for (const Range& section : sections_) {
        if (!HashRange(source, ctx, section.offset, section.size)) {
            return false;
        }
    }
    // Parse keeps sectionsEnd_ at or below the table offset, so this length is zero or more.
    if (!HashRange(source, ctx, sectionsEnd_, certTableOffset_ - sectionsEnd_)) {
        return false;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, value, &length) != 1) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(value), length);
    return true;
}

}  // namespace platform
