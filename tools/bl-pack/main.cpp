// bl-pack: turns a product's folder into one setup program that the downloader runs as the
// product's installer.
//   bl-pack --name NAME --exe FILE --version V --publisher P [--icon PNG] [--level N]
//           [--stub PATH] FOLDER OUT
// FILE is the product's executable, a path inside FOLDER. OUT is our setup stub followed by
// the folder's files compressed as one zstd frame (level N, default 12) and the trailer that
// finds and checks them; it is written whole or not at all. The stub is found beside this
// program (a build folder) or in ../lib/bl-downloader/ (an installed package).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/ExecutablePath.h"
#include "tools/bl-setup-stub/PayloadWriter.h"
#include "tools/bl-setup-stub/SetupManifest.h"
#include "tools/bl-setup-stub/SetupTrailer.h"

namespace {

namespace fs = std::filesystem;

// Builds the package in a temporary file and gives it its final name only once it is complete.
// main first validates the options and paths, then has the manifest filled from the folder and
// checked as a tree. After that it writes the stub, any padding, the payload and the trailer in
// that order through one descriptor, with the trailer recording where things lie. The flag ok and
// the text in error carry the first failure past the remaining steps to a common cleanup, and
// failures exit with 2.
constexpr uint64_t kMinPackageSize = 1024 * 1024;

constexpr char kUsage[] =
    "usage: bl-pack --name NAME --exe FILE --version V --publisher P [--icon PNG] [--level N]\n"
    "               [--stub PATH] FOLDER OUT\n";

// Returns the exit code, so that main can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "bl-pack: %s\n", message.c_str());
    return 2;
}

// Takes the first readable candidate, so a stub beside the program wins over an installed one. An
// empty result means none was found. The names are appended directly, which relies on
// ExecutableDir ending in a slash.
std::string FindStub() {
    const std::string dir = platform::ExecutableDir();
    for (const std::string& candidate :
         {dir + "bl-setup-stub", dir + "../lib/bl-downloader/bl-setup-stub"}) {
        if (::access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return "";
}

// Compares text only, so both paths must already be resolved, as main does. The added slash keeps
// /a/product2 from counting as below /a/product; the folder itself does count.
bool IsBelow(const fs::path& path, const fs::path& folder) {
    const std::string p = path.string();
    const std::string f = folder.string();
    return p == f || p.rfind(f + "/", 0) == 0;
}

// Copies to the current position of `out` and leaves it open for the caller. The byte count in
// `size` decides where the payload may start.
bool CopyStub(const std::string& stub, int out, uint64_t& size, std::string& error) {
    const int in = ::open(stub.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read the setup stub " + stub + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    size = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal is repeated; below, zero means the end of the stub and a
        // negative count an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A short write counts as a failure; it is not continued.
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
        size += static_cast<uint64_t>(n);
    }
    ::close(in);
    if (!ok)
        error = std::string("cannot copy the setup stub: ") + std::strerror(errno);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The default level is seeded here, so the later lookup finds a value; a repeated option keeps
    // its last value.
    std::map<std::string, std::string> values{{"--level", "12"}};
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--name" || arg == "--exe" || arg == "--version" || arg == "--publisher" ||
            arg == "--icon" || arg == "--level" || arg == "--stub") {
            if (i + 1 >= argc)
                return Fail(arg + " needs a value");
            values[arg] = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            std::fputs(kUsage, stderr);
            return Fail("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    // Tests only that the options were given; their contents are checked once they are in the
    // manifest.
    for (const char* required : {"--name", "--exe", "--version", "--publisher"}) {
        if (values.count(required) == 0) {
            std::fputs(kUsage, stderr);
            return Fail(std::string(required) + " is required");
        }
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return Fail("give the product's FOLDER and the OUT file");
    }
    char* end = nullptr;
    const long level = std::strtol(values["--level"].c_str(), &end, 10);
    // "12x" is refused because parsing stops at the x, and an empty value because it yields 0,
    // which is out of range.
    if (*end != '\0' || level < 1 || level > 19)
        return Fail("--level must be 1 to 19");

    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(positional[0], ec);
    if (ec || !fs::is_directory(folder))
        return Fail(positional[0] + " is not a folder");
    const std::string out = positional[1];
    // Made absolute first: a relative OUT that doesn't exist yet could otherwise stay relative and
    // never match the folder's path.
    const fs::path outPath = fs::weakly_canonical(fs::absolute(out), ec);
    if (IsBelow(outPath, folder))
        return Fail("OUT may not lie inside the product's folder");

    blsetup::SetupManifest manifest;
    manifest.name = values["--name"];
    manifest.version = values["--version"];
    manifest.publisher = values["--publisher"];
    // Normalised before it is checked, so "bin/./app" is stored as "bin/app".
    manifest.exe = fs::path(values["--exe"]).lexically_normal().string();
    for (const std::string& problem : {blsetup::SetupManifest::CheckName(manifest.name),
                                       blsetup::SetupManifest::CheckVersion(manifest.version),
                                       blsetup::SetupManifest::CheckPublisher(manifest.publisher),
                                       blsetup::SetupManifest::CheckRelativePath(manifest.exe)}) {
        if (!problem.empty())
            return Fail(problem);
    }
    const std::string icon = values.count("--icon") ? values["--icon"] : "";
    std::string error;
    if (!blsetup::PayloadWriter::Collect(folder.string(), icon, manifest, error))
        return Fail(error);
    // Needs the entries that Collect has just put into the manifest.
    if (std::string problem = manifest.checkTree(); !problem.empty())
        return Fail(problem);

    const std::string stub = values.count("--stub") ? values["--stub"] : FindStub();
    if (stub.empty())
        return Fail("cannot find bl-setup-stub beside bl-pack or in ../lib/bl-downloader/");
    // Only a note; packing goes on. The length test keeps size() - 4 from wrapping on a short
    // name.
    if (out.size() < 4 || out.compare(out.size() - 4, 4, ".exe") != 0) {
        std::fprintf(stderr,
                     "bl-pack: note: the downloader runs a package as an installer only when "
                     "its address ends in \".exe\"\n");
    }

    // Lies in the same folder as OUT, so the rename at the end stays within one file system and
    // replaces OUT in one step.
    const std::string temp = out + ".bl-pack.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        return Fail("cannot write " + temp + ": " + std::strerror(errno));
    uint64_t stubSize = 0;
    blsetup::SetupTrailer trailer;
    bool ok = CopyStub(stub, fd, stubSize, error);
    // The downloader refuses a package below 1 MiB: a small product's payload starts after
    // zeros that make up the difference (its stub stays the stub).
    const uint64_t payloadOffset = std::max<uint64_t>(stubSize, kMinPackageSize);
    // Extending the file fills it with zeros: a stub of 300000 bytes gets 748576 of them, and the
    // payload starts at 1048576. A stub of 1 MiB or more needs none.
    if (ok && payloadOffset > stubSize && ::ftruncate(fd, static_cast<off_t>(payloadOffset)) != 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        ok = false;
    }
    // ftruncate doesn't move the file position, so without this seek the payload would start right
    // after the stub.
    ok = ok && ::lseek(fd, static_cast<off_t>(payloadOffset), SEEK_SET) >= 0 &&
         blsetup::PayloadWriter::Write(folder.string(), icon, manifest, static_cast<int>(level), fd,
                                       payloadOffset, trailer, error);
    // Records the stub's real length without the padding; it has to be set before the trailer is
    // encoded.
    trailer.stubSize = stubSize;
    if (ok) {
        const std::string bytes = trailer.encode();
        // Flushed to disk before the rename, so that OUT doesn't come to name a file whose data
        // was never stored.
        ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
             ::fsync(fd) == 0;
        if (!ok)
            error = "cannot write " + temp + ": " + std::strerror(errno);
    }
    // Sets the mode again because the umask may have removed bits at open, and a leftover
    // temporary file keeps its old mode. This call and close stand before `&& ok` so that they run
    // after a failure too.
    ok = ::fchmod(fd, 0755) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // On failure the temporary file is removed and an existing OUT stays as it was. A message set
    // by an earlier step is kept.
    if (!ok || ::rename(temp.c_str(), out.c_str()) != 0) {
        if (error.empty())
            error = "cannot write " + out + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return Fail(error);
    }
    size_t files = 0;
    // Counts regular files only; other entry types are left out of the total.
    for (const blsetup::SetupEntry& entry : manifest.entries)
        files += entry.type == blsetup::SetupEntry::Type::File ? 1 : 0;
    std::printf("bl-pack: %s: %s %s (%s), %zu files, %llu bytes packed into %llu\n", out.c_str(),
                manifest.name.c_str(), manifest.version.c_str(), manifest.publisher.c_str(), files,
                static_cast<unsigned long long>(trailer.archiveSize),
                static_cast<unsigned long long>(trailer.payloadSize));
    return 0;
}
