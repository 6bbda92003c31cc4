// The code-signature check against real signatures: a test CA and signers made with openssl, a
// minimal PE32 image signed with osslsigncode, and appended PKCS#7 signatures in the trailer
// format, each also tampered with after signing. Timestamped signatures come from osslsigncode's
// own time-stamping authority (RFC 3161 tokens) and from countersignatures made here, the form
// older authorities return. Where osslsigncode can judge a file too, its verdict must agree with
// ours.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/AppendedSignature.h"
#include "platform/ByteSource.h"
#include "platform/ExecutablePath.h"
#include "platform/FileByteSource.h"
#include "platform/Log.h"
#include "platform/OpenSslHandles.h"
#include "platform/PublisherPin.h"
#include "platform/SignatureVerifier.h"
#include "platform/Text.h"
#include "src/SignatureCheck.h"
#include "src/usage/DiagnosticLog.h"
#include "tests/support/TempDir.h"

namespace {

namespace codes = platform::trust_codes;

// Hands the command to the shell as it stands, so callers must quote any argument with characters
// the shell would act on. The redirection is appended at the end and binds to the last command of
// a pipeline only. ASSERT_EQ needs a function returning void, and a failure leaves just this
// function: the test is marked as failed, but the caller goes on with its next step.
void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Writes the value low byte first whatever the host's byte order. The string must already reach
// past offset + 1, since indexing doesn't grow it.
void Put16(std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Low byte first, as in Put16: 0x1000 becomes the bytes 00 10 00 00. The four bytes must already
// exist in the string.
void Put32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The smallest well-formed GUI image, PE32 or PE32+: headers in 0x200 bytes and one code
// section.
std::string MinimalPe(bool plus) {
    // The size is 0x200 bytes of headers plus 0x200 bytes of section. It is a multiple of 8, so a
    // certificate table can follow directly at 0x400 without padding, and the malformed-table test
    // relies on that offset. Fields not set below stay zero.
    std::string image(0x400, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // The DOS header's pointer at 0x3C sends readers to the PE signature at 0x40. The COFF header
    // then starts four bytes later, at 0x44, and kCertEntryOffset is built on that position.
    Put32(image, 0x3C, 0x40);
    // The length is given explicitly because a plain literal would end at the first zero byte and
    // drop the two that belong to the signature.
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    const size_t coff = 0x44;
    // The optional header is its fixed part plus 16 data directories of 8 bytes each: 96 + 128 =
    // 0xE0 for PE32 and 112 + 128 = 0xF0 for PE32+. A wrong size here would make readers look for
    // the section header in the wrong place.
    const uint16_t optionalSize = plus ? 0xF0 : 0xE0;
    Put16(image, coff, plus ? 0x8664 : 0x14C);
    Put16(image, coff + 2, 1);  // one section
    Put16(image, coff + 16, optionalSize);
    Put16(image, coff + 18, plus ? 0x22 : 0x102);
    // The COFF header is 20 bytes long, so the optional header starts at 0x58 in both formats.
    const size_t optional = coff + 20;
    Put16(image, optional, plus ? 0x20B : 0x10B);
    Put32(image, optional + 4, 0x200);    // size of code
    Put32(image, optional + 16, 0x1000);  // entry point
    Put32(image, optional + 20, 0x1000);  // base of code
    Put32(image, optional + 28, 0x400000);
    Put32(image, optional + 32, 0x1000);  // section alignment
    Put32(image, optional + 36, 0x200);   // file alignment
    Put16(image, optional + 40, 6);
    Put16(image, optional + 48, 6);
    Put32(image, optional + 56, 0x2000);  // size of image
    Put32(image, optional + 60, 0x200);   // size of headers
    Put16(image, optional + 68, 2);       // GUI subsystem
    // Stack and heap sizes: four 32-bit fields in PE32, four 64-bit ones in PE32+.
    const size_t sizeField = plus ? 8 : 4;
    // Even fields are the reserved sizes and odd ones the committed sizes. In PE32+ only the low
    // half of each 64-bit field is written, and the high half is already zero. The fields start at
    // 72 in both forms, and only the step between them differs.
    for (size_t i = 0; i < 4; ++i) {
        Put32(image, optional + 72 + i * sizeField, i % 2 == 0 ? 0x100000 : 0x1000);
    }
    // The count sits right before the directories, at 92 in PE32 and 108 in PE32+, because the
    // wider stack and heap fields push it back by 16 bytes. The certificate table is the fifth
    // directory, so a count below 5 would leave no entry for a signature.
    Put32(image, optional + (plus ? 108 : 92), 16);  // data directories
    // The section table follows the optional header directly: at 0x138 for PE32 and at 0x148 for
    // PE32+, both well inside the 0x200 bytes of headers.
    const size_t section = optional + optionalSize;
    image.replace(section, 5, ".text");
    Put32(image, section + 8, 0x10);
    Put32(image, section + 12, 0x1000);
    // Raw size and raw offset are both 0x200, so the section fills the file from 0x200 to its end
    // at 0x400. Tests that flip byte 0x201 or 0x210 therefore change section content and nothing
    // in the headers.
    Put32(image, section + 16, 0x200);
    Put32(image, section + 20, 0x200);
    Put32(image, section + 36, 0x60000020);
    // A single return instruction at the entry point. The rest of the section stays zero.
    image[0x200] = static_cast<char>(0xC3);
    return image;
}

// File offset of the certificate table's directory entry: PE signature end, COFF header, the 96
// fixed bytes of a PE32 optional header, then four directories of 8 bytes before it, 216 in all.
// PE32+ has 112 fixed bytes, so this offset and the helpers using it fit PE32 images only.
constexpr size_t kCertEntryOffset = 0x44 + 20 + 96 + 4 * 8;

// The signature blob of a signed PE image and the image with another blob in its place.
std::string SignatureOf(const std::string& pe) {
    // Needs a signed PE32 image. The entry holds the table's file offset, not a memory address,
    // and its total size. The numbers are copied as raw bytes, which gives the right value on a
    // little-endian host.
    uint32_t offset = 0;
    uint32_t size = 0;
    std::memcpy(&offset, pe.data() + kCertEntryOffset, 4);
    std::memcpy(&size, pe.data() + kCertEntryOffset + 4, 4);
    // The first 8 bytes of the table are its own header: length, revision and type. What follows
    // is the DER blob with any zero padding at its end, which ParsePkcs7 tolerates because the
    // decoder stops where the structure ends.
    return pe.substr(offset + 8, size - 8);
}

// Keeps everything up to the old table, puts a new table there and corrects the size in the
// directory entry. The table's offset doesn't change. Authenticode leaves both the directory entry
// and the table out of the file's digest, so a signature taken from the same image still matches
// after the swap.
std::string WithSignature(const std::string& pe, std::string der) {
    uint32_t offset = 0;
    std::memcpy(&offset, pe.data() + kCertEntryOffset, 4);
    // Table entries are aligned to 8 bytes, so the blob is padded with zeros: 13 bytes become (13
    // + 7) / 8 * 8 = 16, and 16 stay 16.
    der.resize((der.size() + 7) / 8 * 8, '\0');
    std::string table(8, '\0');
    // The length counts the 8-byte header as well as the padded blob. It must equal the size
    // written to the directory entry below, as this is the only entry in the table.
    Put32(table, 0, static_cast<uint32_t>(der.size() + 8));
    Put16(table, 4, 0x200);  // revision 2
    Put16(table, 6, 2);      // PKCS#7 SignedData
    std::string out = pe.substr(0, offset) + table + der;
    // Has to follow the assembly of the output, which still carries the old table's size in its
    // copied headers.
    Put32(out, kCertEntryOffset + 4, static_cast<uint32_t>(der.size() + 8));
    return out;
}

// Gives a null pointer when the bytes don't parse, so callers test the result before using it. The
// decoder advances the cursor it is given, hence the local copy of the data pointer. Bytes after
// the structure are ignored.
platform::OpenSslPtr<PKCS7> ParsePkcs7(const std::string& der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    return platform::OpenSslPtr<PKCS7>(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
}

std::string Encoded(PKCS7* signedData) {
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself. The owner on the next line
    // frees it on return, after the bytes have been copied into the string. A failed encoding
    // yields an empty string.
    const int size = i2d_PKCS7(signedData, &der);
    const platform::OpenSslPtr<unsigned char> owner(der);
    return size > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(size)) : "";
}

// The pointer is borrowed: the signer belongs to signedData and must not be freed or used after
// it. Changes made through it end up in what Encoded writes, which is how the two functions below
// add their attributes.
PKCS7_SIGNER_INFO* FirstSigner(PKCS7* signedData) {
    return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(signedData), 0);
}

// `der` with a countersignature by the authority `certificate`/`key` over its signer's
// signature value, stamped `at`, and the authority's certificate added to the outer set.
std::string Countersigned(const std::string& der, const std::string& certificate,
                          const std::string& key, time_t at) {
    platform::OpenSslPtr<PKCS7> signedData = ParsePkcs7(der);
    FILE* file = std::fopen(certificate.c_str(), "r");
    platform::OpenSslPtr<X509> authority(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    file = std::fopen(key.c_str(), "r");
    platform::OpenSslPtr<EVP_PKEY> privateKey(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    // An empty result means that the signature, the certificate or the key couldn't be parsed.
    if (!signedData || !authority || !privateKey) {
        return {};
    }
    // A countersignature covers the signer's signature value, not the file. That ties the stamped
    // time to this one signature, and through it to the file that was signed.
    const ASN1_OCTET_STRING* signature = FirstSigner(signedData.get())->enc_digest;
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashSize = 0;
    EVP_Digest(ASN1_STRING_get0_data(signature), static_cast<size_t>(ASN1_STRING_length(signature)),
               hash, &hashSize, EVP_sha256(), nullptr);
    platform::OpenSslPtr<PKCS7_SIGNER_INFO> counter(PKCS7_SIGNER_INFO_new());
    platform::OpenSslPtr<ASN1_STRING> digest(ASN1_OCTET_STRING_new());
    platform::OpenSslPtr<ASN1_STRING> time(ASN1_UTCTIME_set(nullptr, at));
    ASN1_OCTET_STRING_set(digest.get(), hash, static_cast<int>(hashSize));
    PKCS7_SIGNER_INFO_set(counter.get(), authority.get(), privateKey.get(), EVP_sha256());
    // The content type, the time and the digest must all be in place before
    // PKCS7_SIGNER_INFO_sign, because the authority signs the encoded set of these attributes. One
    // added later would not be covered and would break the countersignature.
    PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_contentType, V_ASN1_OBJECT,
                               OBJ_nid2obj(NID_pkcs7_data));
    // A successful call takes over the value, which is why the time is released from its owner
    // here, as are the digest and the encoded countersignature below. Keeping ownership would free
    // them twice.
    PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_signingTime, V_ASN1_UTCTIME,
                               time.release());
    PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                               digest.release());
    PKCS7_SIGNER_INFO_sign(counter.get());
    unsigned char* encoded = nullptr;
    const int encodedSize = i2d_PKCS7_SIGNER_INFO(counter.get(), &encoded);
    const platform::OpenSslPtr<unsigned char> encodedOwner(encoded);
    // The attribute's value is the whole encoded signer info, stored as a ready-made sequence so
    // that its signed bytes go into the outer structure unchanged.
    platform::OpenSslPtr<ASN1_STRING> value(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    ASN1_STRING_set(value.get(), encoded, encodedSize);
    // Added as an unauthenticated attribute, which the original signer's signature doesn't cover.
    // That is what allows a stamp to be added after signing without invalidating the signature.
    PKCS7_add_attribute(FirstSigner(signedData.get()), NID_pkcs9_countersignature, V_ASN1_SEQUENCE,
                        value.release());
    // The countersignature names its certificate only by issuer and serial number, so a verifier
    // needs the certificate itself from the outer set. The call takes its own reference, and the
    // local owner can still release its own.
    PKCS7_add_certificate(signedData.get(), authority.get());
    return Encoded(signedData.get());
}

// `der` with the timestamp attributes of `donor`'s signer added to its own signer's.
std::string WithTimestampsOf(const std::string& der, const std::string& donor) {
    platform::OpenSslPtr<PKCS7> signedData = ParsePkcs7(der);
    platform::OpenSslPtr<PKCS7> from = ParsePkcs7(donor);
    if (!signedData || !from) {
        return {};
    }
    PKCS7_SIGNER_INFO* target = FirstSigner(signedData.get());
    // All unauthenticated attributes of the donor's signer are taken, without a look at their
    // type. Without any, the stack is null, its count is -1 and the loop doesn't run, so the
    // signature comes back with nothing added.
    STACK_OF(X509_ATTRIBUTE)* attributes = FirstSigner(from.get())->unauth_attr;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        // A signer without unauthenticated attributes has no stack at all, so one is created
        // before the first push.
        if (target->unauth_attr == nullptr) {
            target->unauth_attr = sk_X509_ATTRIBUTE_new_null();
        }
        // A copy is pushed because both structures free their own attributes when they go out of
        // scope.
        sk_X509_ATTRIBUTE_push(target->unauth_attr,
                               X509_ATTRIBUTE_dup(sk_X509_ATTRIBUTE_value(attributes, i)));
    }
    return Encoded(signedData.get());
}

// Lays the file out as data, signature, descriptor and magic, so a reader starts at the end and
// works backwards. The caller must have made the signature over exactly this data, unless a
// mismatch is what the test wants.
std::string WithTrailer(const std::string& data, const std::string& signature) {
    std::string descriptor(platform::AppendedSignature::kDescriptorSize, '\0');
    descriptor[2] = static_cast<char>(platform::AppendedSignature::kIdTypePkcs7);
    const auto length = static_cast<uint32_t>(signature.size());
    for (int i = 0; i < 4; ++i) {
        // Unlike the PE fields, the length is stored high byte first: 0x1234 becomes 00 00 12 34
        // in bytes 8 to 11.
        descriptor[8 + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    }
    return data + signature + descriptor + std::string(platform::AppendedSignature::kMagic);
}

// XOR with a nonzero constant changes the byte whatever it held, so the result differs from the
// input in exactly one place. The offset must lie inside the string. The argument is a copy, and
// the caller's bytes stay intact.
std::string Flipped(std::string bytes, size_t offset) {
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    return bytes;
}

// Every key, certificate and signed file of the suite, made once.
class SignatureFixtures {
public:
    // The order matters: the extension file comes first, then the roots, then the signers they
    // issue, and only then the signed files. A command that fails marks the test as failed but
    // doesn't stop the constructor, so the first failure reported is the one to look at.
    SignatureFixtures() {
        // Each section is a set of extensions that MakeSigner selects by name. The extended key
        // usage is what sets them apart for the checks: code signing is wanted from a signer, time
        // stamping from an authority, and the server section serves as a wrong purpose.
        const std::string extensions = dir.write("ext.cnf",
                                                 "[ca]\n"
                                                 "basicConstraints=critical,CA:TRUE\n"
                                                 "keyUsage=critical,keyCertSign,cRLSign\n"
                                                 "[code]\n"
                                                 "basicConstraints=CA:FALSE\n"
                                                 "keyUsage=critical,digitalSignature\n"
                                                 "extendedKeyUsage=codeSigning\n"
                                                 "[server]\n"
                                                 "basicConstraints=CA:FALSE\n"
                                                 "keyUsage=critical,digitalSignature\n"
                                                 "extendedKeyUsage=serverAuth\n"
                                                 "[tsa]\n"
                                                 "basicConstraints=CA:FALSE\n"
                                                 "keyUsage=critical,digitalSignature\n"
                                                 "extendedKeyUsage=critical,timeStamping\n");
        MakeRoot("root");
        MakeRoot("stranger");
        MakeSigner("signer", "root", "code", "30");
        MakeSigner("server", "root", "server", "30");
        // Minus one day puts the end of validity in the past, so the certificate has expired at
        // the moment it is made.
        MakeSigner("expired", "root", "code", "-1");
        MakeSigner("foreign", "stranger", "code", "30");
        // Another maker whose certificate chains to the same trusted root.
        MakeSigner("second", "root", "code", "30");
        // A signer valid for one day, and time-stamping authorities: a good one, one that
        // chains to a root nobody trusts, and one without the time-stamping purpose.
        MakeSigner("brief", "root", "code", "1");
        MakeSigner("tsa", "root", "tsa", "30");
        MakeSigner("tsa-untrusted", "stranger", "tsa", "30");
        MakeSigner("tsa-codesigning", "root", "code", "30");
        // The test root again, marked as rejected for code signing.
        Run("openssl x509 -in " + file("root.pem") + " -addreject codeSigning -out " +
            file("distrusted.pem"));

        unsignedPe = dir.write("unsigned.exe", MinimalPe(false));
        const std::string unsignedPe64 = dir.write("unsigned64.exe", MinimalPe(true));
        Run("osslsigncode sign -certs " + file("signer-chain.pem") + " -key " + file("signer.key") +
            " -h sha256 -in " + unsignedPe64 + " -out " + file("signer64.exe"));
        // An installer carries its payload after its last section, where no section header
        // names it: the signature covers it all the same.
        const std::string withPayload = dir.write(
            "payload-unsigned.exe", MinimalPe(false) + "payload:" + std::string(5000, 'p'));
        Run("osslsigncode sign -certs " + file("signer-chain.pem") + " -key " + file("signer.key") +
            " -h sha256 -in " + withPayload + " -out " + file("payload.exe"));
        // All five sign the same unsigned image, so their files differ only in signature and
        // signer, and a different verdict can come only from the certificate.
        for (const char* signer : {"signer", "server", "expired", "foreign", "second"}) {
            Run("osslsigncode sign -certs " + file(std::string(signer) + "-chain.pem") + " -key " +
                file(std::string(signer) + ".key") + " -h sha256 -in " + unsignedPe + " -out " +
                file(std::string(signer) + ".exe"));
        }

        // Needs the path of the unsigned image and the keys and chains of the signers and
        // authorities, all of which exist by now.
        MakeTimestamped();

        // The literal is split because E is a hexadecimal digit: written together, the escape
        // would swallow it. The content is 4 + 3000 + 8 = 3012 bytes, so byte 100, which a test
        // flips, lies within the filler.
        program = std::string(
                      "\x7f"
                      "ELF",
                      4) +
                  std::string(3000, 'x') + "payload\n";
        const std::string data = dir.write("program.bin", program);
        for (const auto& [name, signer, issuer, options] :
             {std::tuple{"bare", "signer", "root", "-noattr"},
              std::tuple{"attributed", "signer", "root", ""},
              std::tuple{"foreign", "foreign", "stranger", "-noattr"},
              std::tuple{"brief", "brief", "root", ""}}) {
            const std::string der = file(std::string(name) + ".p7");
            // Without -noattr the signature covers a set of signed attributes that holds the
            // content's digest; with it, the signature covers the content directly. Both forms are
            // checked. The -binary option keeps openssl from converting line ends, which would
            // make the signed bytes differ from the program's.
            Run("openssl cms -sign -binary -outform DER " + std::string(options) + " -in " + data +
                " -signer " + file(std::string(signer) + ".pem") + " -inkey " +
                file(std::string(signer) + ".key") + " -certfile " +
                file(std::string(issuer) + ".pem") + " -out " + der);
            appended[name] = WithTrailer(program, bltest::ReadFile(der));
            dir.write(std::string(name) + ".run", appended[name]);
        }
        const std::string briefSignature = bltest::ReadFile(file("brief.p7"));
        // The countersignature goes into the PKCS#7 blob, and the trailer is built afterwards, so
        // its length field counts the grown signature.
        appended["brief-countersigned"] = WithTrailer(
            program,
            Countersigned(briefSignature, file("tsa.pem"), file("tsa.key"), std::time(nullptr)));
        dir.write("brief-countersigned.run", appended["brief-countersigned"]);
    }

    std::string file(const std::string& name) const { return dir.file(name); }

    // The SHA-256 of a certificate's public key as the product file names it, computed the way
    // a maker would compute it.
    std::string keyDigest(const std::string& certificate) const {
        const std::string out = file(certificate + ".key-sha256");
        // The parentheses make one command of the pipeline, so the redirection that Run appends
        // covers all its parts, while the digest still goes to the file named inside. The hash is
        // taken over the DER form of the public key alone, so a renewed certificate with the same
        // key gives the same digest.
        Run("(openssl x509 -in " + file(certificate + ".pem") +
            " -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum | cut -c1-64 > " + out +
            ")");
        return platform::TrimBlanks(bltest::ReadFile(out));
    }

    bltest::TempDir dir;
    // This is the path of the unsigned image, whereas the program below is held as content.
    std::string unsignedPe;
    std::string program;
    // Complete bytes of each file with an appended signature, by name without the .run extension.
    // Tests make their damaged copies from these.
    std::map<std::string, std::string> appended;

private:
    // PE images by the short-lived signer, without and with timestamps of every kind.
    void MakeTimestamped() {
        // The brief signer's certificate lasts one day, so ten days on its signatures stand or
        // fall by their timestamps.
        const std::string sign = "osslsigncode sign -certs " + file("brief-chain.pem") + " -key " +
                                 file("brief.key") + " -h sha256";
        Run(sign + " -in " + unsignedPe + " -out " + file("brief.exe"));
        for (const char* authority : {"tsa", "tsa-untrusted"}) {
            // osslsigncode acts as the authority itself here, with the given certificate and key,
            // so no network service is needed.
            Run(sign + " -TSA-certs " + file(std::string(authority) + "-chain.pem") + " -TSA-key " +
                file(std::string(authority) + ".key") + " -in " + unsignedPe + " -out " +
                file(std::string("stamped-by-") + authority + ".exe"));
        }
        // The same file stamped for another signer's signature.
        Run("osslsigncode sign -certs " + file("signer-chain.pem") + " -key " + file("signer.key") +
            " -h sha256 -TSA-certs " + file("tsa-chain.pem") + " -TSA-key " + file("tsa.key") +
            " -in " + unsignedPe + " -out " + file("stamped-other.exe"));
        const std::string brief = bltest::ReadFile(file("brief.exe"));
        const std::string signature = SignatureOf(brief);
        // The second authority chains to the trusted root and makes a correct countersignature,
        // but its certificate is for code signing. Only the missing purpose sets the two files
        // apart.
        for (const char* authority : {"tsa", "tsa-codesigning"}) {
            dir.write(
                std::string("countersigned-by-") + authority + ".exe",
                WithSignature(brief, Countersigned(signature, file(std::string(authority) + ".pem"),
                                                   file(std::string(authority) + ".key"),
                                                   std::time(nullptr))));
        }
        // A token that stamps another file's signature.
        dir.write(
            "moved-token.exe",
            WithSignature(brief, WithTimestampsOf(signature, SignatureOf(bltest::ReadFile(
                                                                 file("stamped-other.exe"))))));
        // The signature and its timestamp stay intact and only a section byte changes. A good
        // stamp must not hide a digest that no longer matches.
        dir.write("stamped-tampered.exe",
                  Flipped(bltest::ReadFile(file("stamped-by-tsa.exe")), 0x201));
    }

    // A self-signed certificate that lasts 30 days, longer than the ten days by which the tests
    // move the clock, so the root is still valid then.
    void MakeRoot(const std::string& name) {
        Run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=" + name + " -keyout " +
            file(name + ".key") + " -out " + file(name + ".pem") +
            " -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign");
    }

    // Makes a key and a request, then has the issuer sign it with the extensions of the named
    // section. The issuer's certificate and key files must exist already, so MakeRoot comes first.
    // A name becomes both the file stem and the CN that tests look for.
    void MakeSigner(const std::string& name, const std::string& issuer, const std::string& section,
                    const std::string& days) {
        Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " +
            file(name + ".key") + " -out " + file(name + ".csr"));
        Run("openssl x509 -req -in " + file(name + ".csr") + " -CA " + file(issuer + ".pem") +
            " -CAkey " + file(issuer + ".key") + " -CAcreateserial -days " + days + " -extfile " +
            file("ext.cnf") + " -extensions " + section + " -out " + file(name + ".pem"));
        // The chain file holds the signer's certificate first and its issuer's second, and
        // osslsigncode embeds both. The temporary stream closes at the end of the statement, so
        // the file is complete before a command reads it.
        std::ofstream(file(name + "-chain.pem"))
            << bltest::ReadFile(file(name + ".pem")) << bltest::ReadFile(file(issuer + ".pem"));
    }
};

class SignatureVerifyTest : public ::testing::Test {
protected:
    // Generating the keys and running the tools is slow, so it is done once for the suite. The
    // tests therefore share one directory: each writes its damaged files under names of its own,
    // and a new test must not overwrite a file that others read.
    static void SetUpTestSuite() { fixtures = new SignatureFixtures(); }
    static void TearDownTestSuite() {
        delete fixtures;
        fixtures = nullptr;
    }

    // Settings in `home` whose CaBundle is the test root, as a program there reads them.
    static void trustTheTestRoot(const bltest::TempDir& home) {
        home.write("bl_downloader.cfg",
                   "[Services]\nCaBundle=" + fixtures->file("root.pem") + "\n");
    }
    // The process runs as a program in `home` that trusts the test root and logs to the file
    // returned.
    static std::string runAsProgramIn(const bltest::TempDir& home) {
        // This changes the path for the whole process. A test that calls this function sets the
        // path back to an empty string when its checks are done.
        platform::SetExecutablePathForTesting(home.file("bl-downloader"));
        trustTheTestRoot(home);
        const std::string log = home.file("run.log");
        DiagnosticLog::Configure(log);
        return log;
    }
    // A copy of bl-verify in `home` that trusts the test root; its path.
    static std::string verifierIn(const bltest::TempDir& home) {
        const std::string tool = home.file("bl-verify");
        // The tool is copied so that it runs from the directory holding the test's settings and
        // not from the build's own. The copy throws if the target exists, so this can be called
        // once per directory.
        std::filesystem::copy_file(std::string(BL_BIN_DIR) + "/bl-verify", tool);
        trustTheTestRoot(home);
        return tool;
    }

    static SignatureFixtures* fixtures;
};

SignatureFixtures* SignatureVerifyTest::fixtures = nullptr;

std::string Message(uint32_t code, uint32_t lastError, const std::string& path) {
    return FuntionImpl::SignatureCheckMessage(code, lastError, path);
}

// One expected verdict. The code is the overall result, and the last error gives the detailed
// reason: a file with bytes after its signature counts as not signed, with a file error as the
// reason.
struct FileCase {
    const char* name;
    const char* bundle;  // file of the fixtures, or "" for the system store alone
    uint32_t code;
    uint32_t lastError;
    bool otherToolJudges;  // false where osslsigncode has no notion of what is checked
    // Ten days is more than the brief signer's single day and less than the 30 days of the roots
    // and authorities, so the brief certificate is the only one in its chain that has expired.
    int daysLater = 0;     // checked this many days from now, when the short-lived signer expired
};

TEST_F(SignatureVerifyTest, VerdictsOnSignedAndTamperedFiles) {
    const std::string signedPe = bltest::ReadFile(fixtures->file("signer.exe"));
    const std::string sectionTampered =
        fixtures->dir.write("section.exe", Flipped(signedPe, 0x201));
    // The checksum field is outside the digest: changing it keeps the signature valid.
    const std::string checksumChanged =
        fixtures->dir.write("checksum.exe", Flipped(signedPe, 0x44 + 20 + 64));
    fixtures->dir.write("trailing.exe", signedPe + "appended");
    // A byte of the payload after the last section, well before the signature.
    fixtures->dir.write("payload-tampered.exe",
                        Flipped(bltest::ReadFile(fixtures->file("payload.exe")), 0x400 + 4000));
    const std::string signedPe64 = bltest::ReadFile(fixtures->file("signer64.exe"));
    fixtures->dir.write("section64.exe", Flipped(signedPe64, 0x210));
    fixtures->dir.write("checksum64.exe", Flipped(signedPe64, 0x44 + 20 + 64));
    // Byte 100 lies in the signed data, ahead of the signature and the trailer, so the structure
    // still parses and only the digest fails.
    for (const auto& [name, bytes] : fixtures->appended) {
        fixtures->dir.write(name + "-tampered.run", Flipped(bytes, 100));
    }
    std::string longTrailer = fixtures->appended["bare"];
    // With a 12-byte descriptor this is the high byte of the length field. The claimed length
    // becomes at least 0x7F000000, about 2 GB, far more than the file holds.
    longTrailer[longTrailer.size() - platform::AppendedSignature::kMagic.size() - 4] = 0x7F;
    fixtures->dir.write("long-trailer.run", longTrailer);

    const FileCase cases[] = {
        {"signer.exe", "root.pem", codes::kSuccess, codes::kSuccess, true},
        {"checksum.exe", "root.pem", codes::kSuccess, codes::kSuccess, true},
        {"section.exe", "root.pem", codes::kBadDigest, codes::kBadDigest, true},
        {"trailing.exe", "root.pem", codes::kNoSignature, codes::kFileError, true},
        {"unsigned.exe", "root.pem", codes::kNoSignature, codes::kNoSignature, true},
        {"payload.exe", "root.pem", codes::kSuccess, codes::kSuccess, true},
        {"payload-tampered.exe", "root.pem", codes::kBadDigest, codes::kBadDigest, true},
        {"signer64.exe", "root.pem", codes::kSuccess, codes::kSuccess, true},
        {"checksum64.exe", "root.pem", codes::kSuccess, codes::kSuccess, true},
        {"section64.exe", "root.pem", codes::kBadDigest, codes::kBadDigest, true},
        {"unsigned64.exe", "root.pem", codes::kNoSignature, codes::kNoSignature, true},
        {"signer.exe", "", codes::kUntrustedRoot, codes::kUntrustedRoot, true},
        {"foreign.exe", "root.pem", codes::kUntrustedRoot, codes::kUntrustedRoot, true},
        {"server.exe", "root.pem", codes::kWrongUsage, codes::kWrongUsage, true},
        {"expired.exe", "root.pem", codes::kCertExpired, codes::kCertExpired, true},
        // osslsigncode ignores the trust settings of its roots.
        {"signer.exe", "distrusted.pem", codes::kExplicitDistrust, codes::kExplicitDistrust, false},
        {"bare.run", "root.pem", codes::kSuccess, codes::kSuccess, false},
        {"attributed.run", "root.pem", codes::kSuccess, codes::kSuccess, false},
        {"bare-tampered.run", "root.pem", codes::kBadDigest, codes::kBadDigest, false},
        {"attributed-tampered.run", "root.pem", codes::kBadDigest, codes::kBadDigest, false},
        {"foreign.run", "root.pem", codes::kUntrustedRoot, codes::kUntrustedRoot, false},
        {"bare.run", "distrusted.pem", codes::kExplicitDistrust, codes::kExplicitDistrust, false},
        {"long-trailer.run", "root.pem", codes::kNoSignature, codes::kFileError, false},
        {"program.bin", "root.pem", codes::kNoSignature, codes::kNoSignature, false},
        {"missing.exe", "root.pem", codes::kNoSignature, codes::kFileNotFound, false},
        // A trusted timestamp keeps a signature valid after its signer expired; one that does
        // not count leaves the signer's chain to be checked now.
        {"brief.exe", "root.pem", codes::kSuccess, codes::kSuccess, true},
        {"brief.exe", "root.pem", codes::kCertExpired, codes::kCertExpired, true, 10},
        {"stamped-by-tsa.exe", "root.pem", codes::kSuccess, codes::kSuccess, true, 10},
        {"countersigned-by-tsa.exe", "root.pem", codes::kSuccess, codes::kSuccess, true, 10},
        {"stamped-by-tsa-untrusted.exe", "root.pem", codes::kCertExpired, codes::kCertExpired, true,
         10},
        {"countersigned-by-tsa-codesigning.exe", "root.pem", codes::kCertExpired,
         codes::kCertExpired, true, 10},
        {"moved-token.exe", "root.pem", codes::kCertExpired, codes::kCertExpired, true, 10},
        {"stamped-tampered.exe", "root.pem", codes::kBadDigest, codes::kBadDigest, true, 10},
        {"brief.run", "root.pem", codes::kCertExpired, codes::kCertExpired, false, 10},
        {"brief-countersigned.run", "root.pem", codes::kSuccess, codes::kSuccess, false, 10},
    };
    for (const FileCase& c : cases) {
        const std::string path = fixtures->file(c.name);
        const std::string bundle = *c.bundle ? fixtures->file(c.bundle) : "";
        SCOPED_TRACE(std::string(c.name) + " with roots " + (*c.bundle ? c.bundle : "(system)"));
        // One value serves both our verifier and osslsigncode, so the two judge the file at the
        // same moment.
        const time_t later = std::time(nullptr) + c.daysLater * 86400;
        FuntionImpl::SignatureCheckResult result;
        // Files checked now go through the function the product calls. A moved clock needs the
        // verifier itself, whose answer is copied into the same result type so that the
        // expectations below hold for both ways.
        if (c.daysLater == 0) {
            result = FuntionImpl::CheckEmbeddedSignature(platform::Widen(path), bundle);
        } else {
            platform::SignatureVerifier verifier(bundle);
            verifier.setCheckTimeForTesting(later);
            const platform::TrustResult trust = verifier.verifyFile(path);
            result.valid = trust.ok();
            result.code = trust.code;
            result.lastError = trust.lastError;
            result.message = FuntionImpl::SignatureCheckMessage(trust.code, trust.lastError, path);
        }
        EXPECT_EQ(result.code, c.code) << std::hex << result.code;
        EXPECT_EQ(result.lastError, c.lastError) << std::hex << result.lastError;
        EXPECT_EQ(result.valid, c.code == codes::kSuccess);
        EXPECT_EQ(result.message, Message(c.code, c.lastError, path));
        if (c.otherToolJudges) {
            // The roots are given for the signer's chain and for the timestamp's chain separately.
            // With an empty bundle neither option is passed.
            std::string caOption =
                bundle.empty() ? "" : " -CAfile " + bundle + " -TSA-CAfile " + bundle;
            if (c.daysLater != 0) {
                caOption += " -time " + std::to_string(later);
            }
            const int other = std::system(
                ("osslsigncode verify" + caOption + " -in " + path + " >/dev/null 2>&1").c_str());
            // Only acceptance is compared, as the exit status doesn't carry our detailed codes.
            EXPECT_EQ(other == 0, result.valid) << "osslsigncode disagrees";
        }
    }
}

// The product names its publishers by key: a signature that verifies passes only when its
// signer's key is one of them, whichever certificate form or signature format carries it.
TEST_F(SignatureVerifyTest, PublisherPinAcceptsOnlyTheSignersItNames) {
    const std::string signerKey = fixtures->keyDigest("signer");
    const std::string secondKey = fixtures->keyDigest("second");
    ASSERT_EQ(signerKey.size(), 64u);
    // If openssl failed inside the pipeline, sha256sum would still print 64 digits for an empty
    // input. Both digests would then be the same, which this check catches.
    ASSERT_NE(signerKey, secondKey);
    // The digest from sha256sum is in lower case, so this copy differs from it in every letter and
    // shows that the comparison ignores case.
    std::string upperSignerKey = signerKey;
    for (char& c : upperSignerKey) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    fixtures->dir.write("section-pinned.exe",
                        Flipped(bltest::ReadFile(fixtures->file("signer.exe")), 0x201));

    // The refusal flag is set only where the signature itself is good and the pin alone turned it
    // down. An empty pin accepts any signer under the trusted roots, while a trailing semicolon
    // makes the whole pin broken, even though a right key stands before it.
    const struct {
        const char* name;
        std::string pin;
        uint32_t code;
        bool publisherRefused;
    } cases[] = {
        {"signer.exe", "", codes::kSuccess, false},
        {"signer.exe", signerKey, codes::kSuccess, false},
        {"bare.run", signerKey, codes::kSuccess, false},
        {"payload.exe", signerKey, codes::kSuccess, false},
        // A key rotation names both; case and blanks do not matter.
        {"signer.exe", " " + secondKey + " ; " + upperSignerKey + " ", codes::kSuccess, false},
        {"second.exe", secondKey + ";" + signerKey, codes::kSuccess, false},
        // Another maker under the same trusted root is refused like a broken signature.
        {"signer.exe", secondKey, codes::kSubjectNotTrusted, true},
        {"bare.run", secondKey, codes::kSubjectNotTrusted, true},
        {"second.exe", signerKey, codes::kSubjectNotTrusted, true},
        // The signer is the certificate that signed, never the authority above it.
        {"signer.exe", fixtures->keyDigest("root"), codes::kSubjectNotTrusted, true},
        // A broken pin refuses everyone.
        {"signer.exe", signerKey + ";", codes::kSubjectNotTrusted, true},
        {"signer.exe", "CN=signer", codes::kSubjectNotTrusted, true},
        // The pin never widens trust or hides another failure.
        {"foreign.exe", fixtures->keyDigest("foreign"), codes::kUntrustedRoot, false},
        {"section-pinned.exe", signerKey, codes::kBadDigest, false},
        {"unsigned.exe", signerKey, codes::kNoSignature, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " pinned to \"" + c.pin + "\"");
        const FuntionImpl::SignatureCheckResult result = FuntionImpl::CheckEmbeddedSignature(
            platform::Widen(fixtures->file(c.name)), fixtures->file("root.pem"),
            platform::PublisherPin::Parse(c.pin));
        EXPECT_EQ(result.code, c.code) << std::hex << result.code;
        EXPECT_EQ(result.valid, c.code == codes::kSuccess);
        EXPECT_EQ(result.publisherRefused, c.publisherRefused);
        if (c.code == codes::kSubjectNotTrusted) {
            EXPECT_EQ(result.message, "The signature is present, but not trusted.");
        }
    }

    // The signer is named whatever the verdict, as far as the signature can be read.
    const auto identity = [&](const char* name) {
        return FuntionImpl::CheckEmbeddedSignature(platform::Widen(fixtures->file(name)), "",
                                                   platform::PublisherPin::Parse(secondKey))
            .signer;
    };
    for (const char* name : {"signer.exe", "bare.run", "section-pinned.exe"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(identity(name).subject, "CN=signer");
        EXPECT_EQ(identity(name).publicKeySha256, signerKey);
    }
    EXPECT_EQ(identity("foreign.exe").subject, "CN=foreign");
    // Without a signature there is no signer to name, and the digest stays empty.
    EXPECT_TRUE(identity("unsigned.exe").publicKeySha256.empty());
}

// The install flow's check applies the publishers of the product file, on both of its ways in,
// and says in the log why a signer was refused.
TEST_F(SignatureVerifyTest, PackageCheckAppliesTheProductsPublishers) {
    bltest::TempDir home;
    const std::string log = runAsProgramIn(home);
    const std::string signerKey = fixtures->keyDigest("signer");
    const std::string secondKey = fixtures->keyDigest("second");
    const std::wstring package = platform::Widen(fixtures->file("signer.exe"));
    // The package can be given by path or as an already open file. Both must reach the same
    // verdict under the publishers set at that moment, and the shared answer is returned for the
    // caller to judge.
    const auto checkBoth = [&] {
        const platform::FileByteSource open(fixtures->file("signer.exe"));
        const bool byPath = FuntionImpl::VerifyEmbeddedSignature(package.c_str());
        const bool byOpenFile = FuntionImpl::VerifyEmbeddedSignature(open, package.c_str());
        EXPECT_EQ(byPath, byOpenFile);
        return byPath;
    };

    // The setting is kept for the whole process and applies to later checks, so each call here
    // changes the verdict of the next checkBoth.
    FuntionImpl::SetProductPublishers(platform::Widen(signerKey));
    EXPECT_TRUE(checkBoth());
    FuntionImpl::SetProductPublishers(platform::Widen(secondKey));
    EXPECT_FALSE(checkBoth());
    FuntionImpl::SetProductPublishers(L"not a digest");
    EXPECT_FALSE(checkBoth());
    // An empty value lifts the restriction. It also leaves no pin behind for later tests in this
    // process, which expect the same signer to be accepted.
    FuntionImpl::SetProductPublishers(L"");
    EXPECT_TRUE(checkBoth());
    platform::SetExecutablePathForTesting("");
    // The log file is read back right below, so pending lines must be written out first.
    el::Loggers::flushAll();

    const std::string text = bltest::ReadFile(log);
    // The result appears as a signed decimal: -2146762748 is 0x800B0004 read as a signed 32-bit
    // number, the code for a subject that isn't trusted. The lines are searched for one by one, so
    // their order isn't checked.
    for (const std::string& line : {
             std::string(" Packages are accepted only from the 1 publisher key(s) the product file "
                         "names"),
             std::string(" VerifyEmbeddedSignature result is -2146762748, The signature is "
                         "present, but not trusted."),
             " [Error]: the signer \"CN=signer\" (key " + signerKey +
                 ") is not a publisher that the product file names",
             std::string(" [Error]: Publisher_key_sha256 of the product file is broken (\"not a "
                         "digest\" is not 64 hexadecimal digits): every package will be refused"),
             std::string(" [Error]: Publisher_key_sha256 of the product file is broken (\"not a "
                         "digest\" is not 64 hexadecimal digits): no package is run"),
             std::string(" Packages are accepted from any signer under the trusted roots: the "
                         "product file names no publisher"),
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// Calls the message function alone, so it needs none of the signed files. The last error changes
// the text only for the code that means no signature: three reasons read as plainly not signed,
// while a missing file is reported as an unknown error. Codes without a text of their own are
// shown in hexadecimal.
TEST(SignatureCheckMessage, TextsFollowTheResultCode) {
    const std::string path = "/tmp/a very long folder name/package.exe";
    const struct {
        uint32_t code;
        uint32_t lastError;
        std::string text;
    } cases[] = {
        {codes::kSuccess, codes::kSuccess,
         "The file \"" + path + "\" is signed and the signature was verified."},
        {codes::kNoSignature, codes::kNoSignature, "The file \"" + path + "\" is not signed."},
        {codes::kNoSignature, codes::kSubjectFormUnknown,
         "The file \"" + path + "\" is not signed."},
        {codes::kNoSignature, codes::kProviderUnknown, "The file \"" + path + "\" is not signed."},
        {codes::kNoSignature, codes::kFileNotFound,
         "An unknown error occurred trying to verify the signature of the \"" + path + "\" file."},
        {codes::kExplicitDistrust, codes::kExplicitDistrust,
         "The signature is present, but specifically disallowed."},
        {codes::kSubjectNotTrusted, codes::kSubjectNotTrusted,
         "The signature is present, but not trusted."},
        {codes::kSecuritySettings, codes::kSecuritySettings,
         "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher "
         "wasn't explicitly trusted by the admin and admin policy has disabled user trust. No "
         "signature, publisher or timestamp errors."},
        {codes::kBadDigest, codes::kBadDigest, "Error is: 0x80096010."},
        {codes::kUntrustedRoot, codes::kUntrustedRoot, "Error is: 0x800b0109."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FuntionImpl::SignatureCheckMessage(c.code, c.lastError, path), c.text);
    }
}

// Certificate tables that point outside the file, into the headers, or claim an absurd size,
// and signature blobs that do not parse: each is a clean failure, never a crash.
TEST_F(SignatureVerifyTest, MalformedSignatureStructuresFailCleanly) {
    const std::string signedPe = bltest::ReadFile(fixtures->file("signer.exe"));
    // Rewrites just the directory entry, so the real signature remains in the file and a failure
    // comes from the offset and size alone.
    const auto withTable = [&](uint32_t offset, uint32_t size) {
        std::string bytes = signedPe;
        Put32(bytes, kCertEntryOffset, offset);
        Put32(bytes, kCertEntryOffset + 4, size);
        return bytes;
    };
    // The real table runs from 0x400 to the end of the file. Adding 8 to this size therefore makes
    // a table that reaches 8 bytes past the end.
    const auto tableSize = static_cast<uint32_t>(signedPe.size() - 0x400);
    std::string garbledBlob = signedPe;
    // Skips the table's 8-byte header at 0x400 and overwrites the first 16 bytes of the blob. The
    // table stays well formed, and the failure is left to the parser.
    for (size_t i = 0x408; i < 0x418; ++i) {
        garbledBlob[i] = static_cast<char>(0xEE);
    }
    std::string badDos = signedPe;
    // The pointer to the PE signature now leads far beyond the file. Such a file counts as
    // unsigned, not as one with a damaged signature.
    Put32(badDos, 0x3C, 0xFFFFFFF0);

    // Each entry breaks one rule. Offset 0xFFFFFFF0 with size 64 would wrap to 0x30 in 32-bit
    // arithmetic and seem to lie inside the file. The table at 0x300 ends exactly at the end of
    // the file, so only its start is wrong. Flipping byte 0x403 changes the high byte of the
    // entry's own length, which then far exceeds the table.
    const struct {
        const char* name;
        std::string bytes;
        uint32_t lastError;
    } cases[] = {
        {"table beyond the file", withTable(0x400, tableSize + 8), codes::kFileError},
        {"table offset past the end", withTable(0xFFFFFFF0, 64), codes::kFileError},
        {"table over the headers", withTable(0x100, tableSize), codes::kFileError},
        {"table over the section", withTable(0x300, tableSize + 0x100), codes::kFileError},
        {"absurd table size", withTable(0x400, 0xFFFFFFFF), codes::kFileError},
        {"table shorter than an entry", withTable(0x400, 4), codes::kFileError},
        {"blob that does not parse", garbledBlob, codes::kBadEncoding},
        {"entry length beyond the table", Flipped(signedPe, 0x403), codes::kFileError},
        {"header pointer outside the file", badDos, codes::kNoSignature},
        {"trailer magic alone", std::string(platform::AppendedSignature::kMagic),
         codes::kFileError},
        {"trailer with a foreign descriptor",
         Flipped(fixtures->appended["bare"], fixtures->appended["bare"].size() -
                                                 platform::AppendedSignature::kMagic.size() - 10),
         codes::kSubjectFormUnknown},
        {"trailer over a blob that does not parse", WithTrailer("data", "not a signature"),
         codes::kBadEncoding},
    };
    const platform::SignatureVerifier verifier(fixtures->file("root.pem"), false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are checked from memory, with no file written. Every case gives the same
        // overall code, so the last error is what shows that the intended check caught it.
        const auto result = verifier.verify(platform::MemoryByteSource(c.bytes));
        EXPECT_EQ(result.code, codes::kNoSignature) << std::hex << result.code;
        EXPECT_EQ(result.lastError, c.lastError) << std::hex << result.lastError;
    }
}

TEST_F(SignatureVerifyTest, PackageCheckLogsItsResultAndReadsTheBundleSetting) {
    bltest::TempDir home;
    const std::string log = runAsProgramIn(home);
    const std::string good = fixtures->file("signer.exe");
    const std::string bad = fixtures->file("unsigned.exe");
    // Passes only if the CaBundle setting is read: the first test shows that the same file ends at
    // an untrusted root when just the system store is used.
    EXPECT_TRUE(FuntionImpl::VerifyEmbeddedSignature(platform::Widen(good).c_str()));
    EXPECT_FALSE(FuntionImpl::VerifyEmbeddedSignature(platform::Widen(bad).c_str()));
    platform::SetExecutablePathForTesting("");
    el::Loggers::flushAll();

    const std::string text = bltest::ReadFile(log);
    EXPECT_NE(text.find(" VerifyEmbeddedSignature result is 0, The file \"" + good +
                        "\" is signed and the signature was verified."),
              std::string::npos)
        << text;
    // -2146762496 is 0x800B0100 as a signed 32-bit number, the code for a file without a
    // signature.
    EXPECT_NE(text.find(" VerifyEmbeddedSignature result is -2146762496, The file \"" + bad +
                        "\" is not signed."),
              std::string::npos)
        << text;
}

// What a command-line tool printed on its standard output and error, and its exit status.
struct ToolRun {
    // Stays -1 when the tool didn't end by itself, for example when a signal stopped it, so a
    // crash can't be taken for one of the tool's own exit codes.
    int status = -1;
    std::string out;
    std::string err;
};

// Each call overwrites the same two files in the directory, but their content is read before
// returning, so earlier results stay valid. The command must be a single one, because the
// redirections apply to its end.
ToolRun RunTool(const bltest::TempDir& home, const std::string& command) {
    const std::string out = home.file("out.txt");
    const std::string err = home.file("err.txt");
    const int status = std::system((command + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, bltest::ReadFile(out),
            bltest::ReadFile(err)};
}

TEST_F(SignatureVerifyTest, CommandLineToolPrintsTheVerdictTheSignerAndAppliesAPin) {
    bltest::TempDir home;
    const std::string tool = verifierIn(home);
    const auto run = [&](const std::string& arguments) {
        return RunTool(home, tool + " " + arguments);
    };
    const std::string good = fixtures->file("signer.exe");
    const std::string signerKey = fixtures->keyDigest("signer");
    const std::string secondKey = fixtures->keyDigest("second");
    const std::string signerLines = "Signer: CN=signer\nPublisher_key_sha256: " + signerKey + "\n";
    const std::string verified =
        "The file \"" + good + "\" is signed and the signature was verified.\n";

    // The exit status tells the outcomes apart: 0 for an accepted file, 1 for a refused one and 2
    // for wrong arguments. Standard output is compared in full, so any extra line there fails the
    // test.
    ToolRun result = run(good);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, verified + signerLines);
    result = run(fixtures->file("foreign.exe"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Error is: 0x800b0109.\nSigner: CN=foreign\nPublisher_key_sha256: " +
                              fixtures->keyDigest("foreign") + "\n");
    result = run(fixtures->file("unsigned.exe"));
    EXPECT_EQ(result.status, 1);
    // No signer lines follow, as there is no signature to read them from.
    EXPECT_EQ(result.out, "The file \"" + fixtures->file("unsigned.exe") + "\" is not signed.\n");
    EXPECT_EQ(run(fixtures->file("bare.run")).status, 0);

    // The single quotes are needed because the shell would otherwise end the command at the
    // semicolon.
    result = run("--publisher '" + secondKey + ";" + signerKey + "' " + good);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, verified + signerLines);
    result = run("--publisher " + secondKey + " " + good);
    EXPECT_EQ(result.status, 1);
    // The signer's name and key are printed for a refusal too, so a user can see which key the
    // file carries.
    EXPECT_EQ(result.out, "The signature is present, but not trusted.\n" + signerLines);
    EXPECT_NE(result.err.find("not one of the publishers named"), std::string::npos);
    // A pin that can't be parsed, a missing value, a missing file, one file too many, and a
    // publisher source that is itself just a signed image. None may print a verdict, so standard
    // output must stay empty.
    for (const std::string& wrong :
         {"--publisher nonsense " + good, std::string("--publisher"), "--publisher " + signerKey,
          good + " " + good, "--publisher-of " + good + " " + good}) {
        SCOPED_TRACE(wrong);
        result = run(wrong);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("usage: bl-verify"), std::string::npos);
    }
}

// bl-skin warns about a product file that names no publisher and refuses one whose row would
// refuse every package; bl-verify reads the publishers of the skin it packed.
TEST_F(SignatureVerifyTest, SkinPackerAndVerifierReadThePublishersOfTheProductFile) {
    bltest::TempDir home;
    const std::string skin = home.file("skin");
    std::filesystem::create_directories(skin + "/configure");
    // Rewrites the product file with the given row and packs the skin onto the sample program
    // under a new name. Each output keeps the skin it was packed with, so later packing doesn't
    // alter it. An empty row leaves the publisher out altogether.
    const auto pack = [&](const std::string& row, const std::string& output) {
        std::ofstream(skin + "/configure/configure.xml", std::ios::trunc)
            << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<VerticalLayout><VerticalLayout name=\"Product_config\" visible=\"false\">\n"
               "<Label name=\"Downloader_id\" text=\"582\" />\n"
            << row << "</VerticalLayout></VerticalLayout>\n";
        return RunTool(home, std::string(BL_BIN_DIR) + "/bl-skin " + skin + " " +
                                 fixtures->file("program.bin") + " " + home.file(output));
    };
    const std::string signerKey = fixtures->keyDigest("signer");
    const std::string secondKey = fixtures->keyDigest("second");
    const std::string warning = "warning: the product file names no publisher";

    ToolRun packed = pack("", "open");
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.err.find(warning), std::string::npos) << packed.err;
    // A row holding only a blank counts the same as no row: the packer warns but still succeeds.
    packed = pack("<Label name=\"Publisher_key_sha256\" text=\" \" />\n", "blank");
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.err.find(warning), std::string::npos) << packed.err;
    packed = pack("<Label name=\"Publisher_key_sha256\" text=\"" + signerKey + "\" />\n", "signer");
    EXPECT_EQ(packed.status, 0) << packed.err;
    // With a valid key the error output must be empty, which also proves that the warning is gone.
    EXPECT_TRUE(packed.err.empty()) << packed.err;
    packed = pack("<Label name=\"Publisher_key_sha256\" text=\"" + secondKey + "\" />\n", "second");
    EXPECT_EQ(packed.status, 0) << packed.err;
    packed =
        pack("<Label name=\"Publisher_key_sha256\" text=\"" + signerKey + ";\" />\n", "broken");
    EXPECT_EQ(packed.status, 2);
    EXPECT_NE(packed.err.find("would refuse every package"), std::string::npos) << packed.err;
    // A refused product file must leave no output behind that could be taken for a finished one.
    EXPECT_FALSE(std::filesystem::exists(home.file("broken")));

    const std::string good = " " + fixtures->file("signer.exe");
    const std::string tool = verifierIn(home);
    // The same signed package is judged against two packed programs. It passes with the one naming
    // its signer's key and is refused with the other, so the pin must come from the appended skin.
    EXPECT_EQ(RunTool(home, tool + " --publisher-of " + home.file("signer") + good).status, 0);
    EXPECT_EQ(RunTool(home, tool + " --publisher-of " + home.file("second") + good).status, 1);
    const ToolRun open = RunTool(home, tool + " --publisher-of " + home.file("open") + good);
    // A skin without publishers accepts the signer but says so on the error output, in line with
    // the packer's warning.
    EXPECT_EQ(open.status, 0);
    EXPECT_NE(open.err.find("names no publisher"), std::string::npos) << open.err;
    const ToolRun bare =
        RunTool(home, tool + " --publisher-of " + fixtures->file("program.bin") + good);
    // The plain program has no skin to read publishers from. That ends as a usage error, not as a
    // skin without publishers, which would have accepted the package.
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("carries no appended skin"), std::string::npos) << bare.err;
}

}  // namespace
