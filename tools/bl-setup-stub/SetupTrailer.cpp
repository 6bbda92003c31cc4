/*
 * Writes and reads the fixed-size block that ends a setup program, and tells from a program's last
 * bytes whether it is a setup program or an uninstaller. SignedDataSize comes first, since it
 * yields the length without an appended signature, and Find looks for the magic right before that
 * point. Find compares the sizes with each other but only copies the payload's hash, without
 * computing it.
 */
#include "tools/bl-setup-stub/SetupTrailer.h"

#include "platform/AppendedSignature.h"

namespace blsetup {
namespace {

// Shifts instead of copying memory, so the byte order does not depend on the machine: 0x0102 is
// stored as 02 01 and six zero bytes.
void PutU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t GetU64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::string SetupTrailer::encode() const {
    std::string out;
    PutU64(out, stubSize);
    PutU64(out, payloadOffset);
    PutU64(out, payloadSize);
    PutU64(out, archiveSize);
    out.append(reinterpret_cast<const char*>(payloadSha256.data()), payloadSha256.size());
    out.append(kMagic);
    return out;
}

SetupTrailer::Found SetupTrailer::Find(const platform::ByteSource& program, uint64_t dataSize) {
    Found found;
    if (dataSize > program.size()) {
        found.problem = "the program is shorter than its signature says";
        return found;
    }
    const uint64_t magicSize = kMagic.size();
    std::string magic(magicSize, '\0');
    // The size test must come first, because dataSize - magicSize would wrap around for a shorter
    // program.
    if (dataSize < magicSize || !program.read(dataSize - magicSize, magic.data(), magicSize)) {
        found.problem = "the program is too short to hold a payload";
        return found;
    }
    if (magic == kUninstallerMagic) {
        // An uninstaller has no numbers to read: all that precedes the magic is the stub.
        found.kind = Kind::Uninstaller;
        found.stubSize = dataSize - magicSize;
        return found;
    }
    if (magic != kMagic) {
        found.problem = "no payload at the end of the program";
        return found;
    }
    unsigned char bytes[kSize];
    if (dataSize < kSize || !program.read(dataSize - kSize, bytes, kSize)) {
        found.problem = "the payload trailer is cut short";
        return found;
    }
    SetupTrailer& t = found.trailer;
    t.stubSize = GetU64(bytes);
    t.payloadOffset = GetU64(bytes + 8);
    t.payloadSize = GetU64(bytes + 16);
    t.archiveSize = GetU64(bytes + 24);
    std::copy(bytes + 32, bytes + 64, t.payloadSha256.begin());
    const uint64_t end = dataSize - kSize;
    // The payload must fill the space up to the trailer exactly. With dataSize 1000 and the
    // 80-byte trailer, end is 920, so an offset of 200 demands a size of 720. Testing the offset
    // against end first keeps the subtraction from wrapping.
    if (t.payloadOffset > end || t.payloadSize != end - t.payloadOffset || t.payloadSize == 0 ||
        t.stubSize == 0 || t.stubSize > t.payloadOffset) {
        found.problem = "the payload trailer does not match the program's size";
        return found;
    }
    found.kind = Kind::Setup;
    found.stubSize = t.stubSize;
    return found;
}

// Use dataSize only after true; on failure it still holds the size of the whole program.
bool SignedDataSize(const platform::ByteSource& program, uint64_t& dataSize, std::string& problem) {
    dataSize = program.size();
    if (!platform::AppendedSignature::HasTrailer(program))
        return true;
    platform::AppendedSignature signature;
    if (!platform::AppendedSignature::Parse(program, signature).ok()) {
        problem = "the appended signature is damaged";
        return false;
    }
    dataSize = signature.dataSize();
    return true;
}

}  // namespace blsetup
