/*
 * Makes the signed, wrongly signed and unsigned installers that the simulator offers for download.
 * Build drives it: it deletes old packages, reads and pads the demo installer, creates two
 * separate certificate authorities, signs the same bytes under each and writes five files. The
 * caller gets the root certificate and the publisher pin of the trusted side only, so packages
 * from the other side look well formed but do not chain to that root. Signing has to follow the
 * padding, because the signature covers the padded bytes.
 */
#include "tools/bl-sim/DemoPackages.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/AppendedSignature.h"
#include "tools/bl-sim/TestCertificates.h"

namespace blsim {
namespace {

// One authority and the single signer it issued. Nothing here writes the keys to disk, so packages
// cannot be signed again under the same root later.
struct SigningCa {
    KeyPtr rootKey;
    X509Ptr root;
    KeyPtr signerKey;
    X509Ptr signer;
};

// A root and a leaf that may sign code (extendedKeyUsage codeSigning).
bool MakeSigningCa(const char* rootName, const char* signerName, SigningCa& ca) {
    ca.rootKey = MakeTestKey();
    ca.signerKey = MakeTestKey();
    if (!ca.rootKey || !ca.signerKey)
        return false;
    ca.root = MakeTestCertificate(ca.rootKey.get(), rootName, nullptr, nullptr,
                                  {{NID_basic_constraints, "critical,CA:TRUE"},
                                   {NID_key_usage, "critical,keyCertSign,cRLSign"}});
    if (!ca.root)
        return false;
    // Issued by the root above, so the root and its key must exist first.
    ca.signer = MakeTestCertificate(ca.signerKey.get(), signerName, ca.root.get(), ca.rootKey.get(),
                                    {{NID_basic_constraints, "critical,CA:FALSE"},
                                     {NID_key_usage, "critical,digitalSignature"},
                                     {NID_ext_key_usage, "codeSigning"}});
    return static_cast<bool>(ca.signer);
}

// What follows data in a signed file: DER PKCS#7 detached over data | descriptor (id type 2,
// big-endian length) | magic.
bool SignatureTrailer(const std::string& data, const SigningCa& ca, std::string& out) {
    // The BIO reads data in place without copying it, so data must outlive the signing.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), BIO_free);
    if (!in)
        return false;
    // Detached leaves the file's bytes out of the structure. Binary stops OpenSSL from converting
    // line ends, which would make the digest differ from the bytes on disk. No extra certificates
    // are passed, so the root is not included and a verifier must already have it.
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signedData(
        PKCS7_sign(ca.signer.get(), ca.signerKey.get(), nullptr, in.get(),
                   PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP),
        PKCS7_free);
    if (!signedData)
        return false;
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(signedData.get(), &der);
    if (length <= 0)
        return false;
    std::string signature(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    // Starts as zeros; only the type and the length are filled in.
    std::string descriptor(platform::AppendedSignature::kDescriptorSize, '\0');
    descriptor[2] = static_cast<char>(platform::AppendedSignature::kIdTypePkcs7);
    const auto size = static_cast<uint32_t>(signature.size());
    // The length is stored most significant byte first: a signature of 1500 bytes, 0x5DC, gives 00
    // 00 05 DC at offsets 8 to 11.
    for (int i = 0; i < 4; ++i)
        descriptor[8 + i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    out = signature + descriptor + std::string(platform::AppendedSignature::kMagic);
    return true;
}

// Written beside and renamed into place, executable like a downloaded installer would be.
bool WritePackage(const std::string& path, const std::string& data, const std::string& trailer,
                  std::string& error) {
    // The temporary file lies in the same directory, so the rename stays on one file system and
    // replaces the old package in a single step.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
        if (!out) {
            error = "cannot write " + temp;
            return false;
        }
    }
    // The stream was closed at the end of the block above, so its buffered bytes are written
    // before the file gets its mode and final name.
    if (chmod(temp.c_str(), 0755) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string Pem(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || PEM_write_bio_X509(out.get(), certificate) != 1)
        return "";
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// SHA-256 of the certificate's DER SubjectPublicKeyInfo in lower-case hex.
std::string PublicKeySha256(X509* certificate) {
    // Hashes the public key alone, so a new certificate for the same key would keep the same pin.
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed = length > 0 && EVP_Digest(der, static_cast<size_t>(length), digest,
                                                 &digestLength, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    std::string hex;
    // If encoding or hashing failed, the loop does not run and the result is empty, which Build
    // reports as an error.
    for (unsigned int i = 0; hashed && i < digestLength; ++i) {
        static const char kDigits[] = "0123456789abcdef";
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xF]);
    }
    return hex;
}

}  // namespace

// Asks Linux for the path of the running program, so the result does not depend on the working
// directory. An empty result makes Build fail with "(unknown)" in its message.
std::string DemoPackages::SetupBesideThisProgram() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "";
    return (self.parent_path() / "bl-demo-setup").string();
}

bool DemoPackages::Build(const std::string& dir, const std::string& setupPath,
                         std::string& trustedRootPem, std::string& publisherKey,
                         std::string& error) {
    // Packages of an earlier run were signed by a CA that is gone: never serve them.
    for (const char* name : {kDemoPackage, kDemoPackageUntrusted, kDemoPackageUnsigned,
                             kKitProgramTrusted, kKitProgramUntrusted}) {
        // A file that is not there is no error. The removal comes before the installer is looked
        // for, so it also happens when Build then fails.
        std::error_code ignored;
        std::filesystem::remove(dir + "/files/" + name, ignored);
    }
    std::ifstream in(setupPath, std::ios::binary);
    if (setupPath.empty() || !in) {
        error = "no demo installer at " + (setupPath.empty() ? "(unknown)" : setupPath);
        return false;
    }
    // Read in one piece: the simulator does this at every start.
    std::error_code sizeError;
    // A failed size query leaves setup empty, which the test after the read turns into an error.
    const auto size = std::filesystem::file_size(setupPath, sizeError);
    std::string setup(sizeError ? 0 : static_cast<size_t>(size), '\0');
    in.read(setup.data(), static_cast<std::streamsize>(setup.size()));
    if (!in || setup.empty()) {
        error = "cannot read the demo installer " + setupPath;
        return false;
    }
    // A product's installer is megabytes, and the downloader refuses a package under 1 MiB:
    // the program is padded with zeros, which it never reads when it runs, to a size that
    // also takes several segments to download.
    constexpr size_t kPackageSize = 3 * 1024 * 1024 + 4321;
    // The target is 3150049 bytes; a larger installer keeps its own size.
    if (setup.size() < kPackageSize) {
        setup.resize(kPackageSize, '\0');
    }
    // Both signers get the same subject name, so only the key and the issuing root tell them
    // apart.
    SigningCa trusted;
    SigningCa stranger;
    if (!MakeSigningCa("bl-sim code-signing CA", "Kelvo demo code signing", trusted) ||
        !MakeSigningCa("bl-sim untrusted code-signing CA", "Kelvo demo code signing", stranger)) {
        error = OpenSslError("code-signing certificates failed");
        return false;
    }
    // The contents are identical, so one trailer per authority serves both the demo package and
    // the kit program.
    std::string trustedTrailer;
    std::string strangerTrailer;
    if (!SignatureTrailer(setup, trusted, trustedTrailer) ||
        !SignatureTrailer(setup, stranger, strangerTrailer)) {
        error = OpenSslError("signing the demo installer failed");
        return false;
    }
    const std::string files = dir + "/files/";
    // Stops at the first failure with error already set by WritePackage; files written before it
    // stay.
    if (!WritePackage(files + kDemoPackage, setup, trustedTrailer, error) ||
        !WritePackage(files + kDemoPackageUntrusted, setup, strangerTrailer, error) ||
        !WritePackage(files + kDemoPackageUnsigned, setup, "", error) ||
        !WritePackage(files + kKitProgramTrusted, setup, trustedTrailer, error) ||
        !WritePackage(files + kKitProgramUntrusted, setup, strangerTrailer, error)) {
        return false;
    }
    trustedRootPem = Pem(trusted.root.get());
    // The pin comes from the signer's key, not from the root's.
    publisherKey = PublicKeySha256(trusted.signer.get());
    if (trustedRootPem.empty() || publisherKey.empty()) {
        error = OpenSslError("writing the code-signing root failed");
        return false;
    }
    return true;
}

}  // namespace blsim
