// The layout of a PE image as far as its code signature needs it: where the checksum and the
// certificate-table directory entry sit, the headers, the sections' raw data and the certificate
// table, plus the image digest that a signature over the file covers.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteSource.h"
#include "platform/TrustResult.h"

namespace platform {

class PeImage {
public:
    // True when the source starts with a DOS header that points to a PE signature.
    static bool LooksLikePe(const ByteSource& source);

    // Reads the headers. Valid() on success; otherwise the failure to report (a file that is not
    // a well-formed PE image, a certificate table outside the file, over the headers or the
    // sections, not at the end of the file, or of an absurd size).
    static TrustResult Parse(const ByteSource& source, PeImage& out);

    bool hasCertificateTable() const { return certTableSize_ != 0; }

    // The DER bytes of the first PKCS#7 SignedData entry of the certificate table.
    TrustResult readSignature(const ByteSource& source, std::string& der) const;

    // The image digest: the whole file except the checksum field, the certificate-table entry
    // of the data directory and the certificate table itself, with the sections' raw data taken
    // in file order and the data after the last section up to the table. False on a read error.
    bool digest(const ByteSource& source, const EVP_MD* md, std::string& out) const;

    // The largest certificate table we read; real tables are a few kilobytes.
    static constexpr uint32_t kMaxCertificateTable = 16u * 1024 * 1024;

private:
    struct Range {
        uint64_t offset = 0;
        uint64_t size = 0;
    };

    uint64_t checksumOffset_ = 0;
    uint64_t certEntryOffset_ = 0;
    uint64_t headersSize_ = 0;
    uint64_t sectionsEnd_ = 0;
    std::vector<Range> sections_;  // sorted by file offset
    uint64_t certTableOffset_ = 0;
    uint64_t certTableSize_ = 0;
    uint64_t fileSize_ = 0;
};

}  // namespace platform
