// Throughput and memory of the package signature check on large signed files: a PE image with
// one big section signed by osslsigncode, and a file with an appended PKCS#7 signature. The
// check streams the file; its memory is best seen with /usr/bin/time on bl-verify.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/SignatureVerifier.h"

namespace {

// The scratch folder of the run, removed with its large files when the program ends.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/blbench.XXXXXX";
        if (const char* made = mkdtemp(pattern)) {
            path = made;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // An empty path means that no folder was made, so there is nothing to remove. The
        // error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::string path;
};

const std::string& Folder() {
    // Made on the first call and destroyed at normal program exit, so every file of the run shares
    // one folder.
    static const ScratchFolder folder;
    return folder.path;
}

std::string File(const std::string& name) {
    return Folder() + "/" + name;
}

// Writes the lowest `width` bytes of `value` in little-endian order, as PE headers need: value
// 0x14C with width 2 gives 4C 01. The caller must keep offset + width inside `bytes`, since
// nothing here grows the string.
void Put(std::string& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A PE32 image whose one section holds `size` bytes.
std::string LargePe(uint32_t size) {
    // The headers take the first 0x200 bytes and the section data follows. The zero fill matters,
    // because header fields not set below are meant to read as zero.
    std::string image(0x200 + size, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put(image, 0x3C, 0x40, 4);
    // The explicit length keeps the two NUL bytes; without it the string would end after "PE".
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    Put(image, 0x44, 0x14C, 2);
    Put(image, 0x46, 1, 2);
    // This size of the optional header must agree with `section` below, which places the section
    // header 0xE0 bytes after the optional header's start.
    Put(image, 0x54, 0xE0, 2);
    Put(image, 0x56, 0x102, 2);
    const size_t optional = 0x58;
    Put(image, optional, 0x10B, 2);
    Put(image, optional + 16, 0x1000, 4);
    Put(image, optional + 28, 0x400000, 4);
    Put(image, optional + 32, 0x1000, 4);
    Put(image, optional + 36, 0x200, 4);
    // The image in memory ends where the section does: it starts at 0x1000, so 16 MiB of data
    // gives 0x1001000.
    Put(image, optional + 56, 0x1000 + size, 4);
    Put(image, optional + 60, 0x200, 4);
    Put(image, optional + 68, 2, 2);
    Put(image, optional + 92, 16, 4);
    const size_t section = optional + 0xE0;
    image.replace(section, 5, ".text");
    Put(image, section + 8, size, 4);
    Put(image, section + 12, 0x1000, 4);
    Put(image, section + 16, size, 4);
    // The section's file offset must stay equal to the 0x200 header bytes reserved when the string
    // was made.
    Put(image, section + 20, 0x200, 4);
    for (size_t i = 0x200; i < image.size(); i += 4096) {
        image[i] = static_cast<char>(i * 31);
    }
    return image;
}

bool Shell(const std::string& command) {
    // Tool output is dropped so that it does not mix with the benchmark report; only a zero exit
    // status counts as success.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Root, signer and the signed files of `mib` MiB, made once per size.
bool Prepare(int mib) {
    const std::string tag = std::to_string(mib);
    // The benchmark library may call a benchmark function several times while it settles on an
    // iteration count, and both benchmarks use the same sizes, so the slow signing is not
    // repeated.
    if (std::ifstream(File("pe" + tag + ".exe")).good()) {
        return true;
    }
    if (!std::ifstream(File("root.pem")).good()) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // openssl reads it.
        std::ofstream(File("ext.cnf")) << "[code]\nbasicConstraints=CA:FALSE\n"
                                          "extendedKeyUsage=codeSigning\n";
        // The steps depend on each other and stop at the first failure: a self-signed root, a
        // request with the signer's key, then the signer's certificate issued by that root with
        // the code-signing extension.
        if (!Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=root -keyout " +
                   File("root.key") + " -out " + File("root.pem")) ||
            !Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=signer -keyout " +
                   File("signer.key") + " -out " + File("signer.csr")) ||
            !Shell("openssl x509 -req -in " + File("signer.csr") + " -CA " + File("root.pem") +
                   " -CAkey " + File("root.key") + " -CAcreateserial -days 2 -extfile " +
                   File("ext.cnf") + " -extensions code -out " + File("signer.pem"))) {
            return false;
        }
    }
    // The shift turns MiB into bytes: 16 becomes 16777216.
    std::string image = LargePe(static_cast<uint32_t>(mib) << 20);
    std::ofstream(File("plain" + tag + ".exe"), std::ios::binary) << image;
    image[0] = 0x7F;  // the same bytes, no longer a PE image: they carry an appended signature
    std::ofstream(File("plain" + tag + ".bin"), std::ios::binary) << image;
    // Both signatures use the same signer. With -binary, cms signs the bytes without translating
    // line ends, and its output is detached, so the data has to be joined to it below.
    if (!Shell("osslsigncode sign -certs " + File("signer.pem") + " -key " + File("signer.key") +
               " -h sha256 -in " + File("plain" + tag + ".exe") + " -out " +
               File("pe" + tag + ".exe")) ||
        !Shell("openssl cms -sign -binary -outform DER -in " + File("plain" + tag + ".bin") +
               " -signer " + File("signer.pem") + " -inkey " + File("signer.key") + " -out " +
               File("sig" + tag + ".p7"))) {
        return false;
    }
    std::ifstream signature(File("sig" + tag + ".p7"), std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(signature)), {});
    std::string descriptor(12, '\0');
    // AppendedSignature::Parse accepts only id type 2 with the other bytes before the length at
    // zero, so nothing else is set here.
    descriptor[2] = 2;
    for (int i = 0; i < 4; ++i) {
        // Big-endian length, highest byte first: 1500 bytes (0x5DC) are stored as 00 00 05 DC.
        descriptor[8 + i] = static_cast<char>((der.size() >> (24 - 8 * i)) & 0xFF);
    }
    std::ofstream(File("run" + tag + ".run"), std::ios::binary)
        << image << der << descriptor << "~Module signature appended~\n";
    return true;
}

void Verify(benchmark::State& state, const std::string& prefix, const std::string& suffix) {
    const int mib = static_cast<int>(state.range(0));
    if (!Prepare(mib)) {
        state.SkipWithError("openssl or osslsigncode failed");
        return;
    }
    // Built before the loop, so the time for setting up the verifier is not measured.
    const platform::SignatureVerifier verifier(File("root.pem"));
    const std::string path = File(prefix + std::to_string(mib) + suffix);
    for (auto _ : state) {
        if (!verifier.verifyFile(path).ok()) {
            state.SkipWithError("signature did not verify");
            return;
        }
    }
    // Widening to 64 bits comes before the shift and the product: ten runs over 256 MiB are
    // 2684354560 bytes, more than a 32-bit int holds. Headers and signature are not counted.
    state.SetBytesProcessed(state.iterations() * (int64_t{mib} << 20));
}

void BM_VerifyPeImage(benchmark::State& state) {
    Verify(state, "pe", ".exe");
}
void BM_VerifyAppendedSignature(benchmark::State& state) {
    Verify(state, "run", ".run");
}

// Each Arg reaches Verify as state.range(0), in MiB. Two sizes a factor of 16 apart show whether
// the time grows in step with the file.
BENCHMARK(BM_VerifyPeImage)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyAppendedSignature)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
