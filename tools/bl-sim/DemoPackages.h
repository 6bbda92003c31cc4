// The demo product's packages: at start the simulator signs the demo installer (bl-demo-setup,
// beside bl-sim in the same folder) with a code-signing CA of its own, in the appended-signature
// format the installer's verifier reads, and puts the packages under DIR/files/:
//   snapword_kelvo.exe            signed by the simulator's code-signing CA (trusted: its root is
//                                 added to DIR/ca.pem, the settings' CaBundle)
//   snapword_kelvo_untrusted.exe  signed the same way by a CA nobody trusts (signature not valid)
//   snapword_kelvo_unsigned.exe   the installer without a signature
//   kit_notes.exe                 a toolkit sub-program: the installer, signed like the first
//   kit_clock.exe                 a toolkit sub-program signed like the untrusted package
#pragma once

#include <string>

namespace blsim {

inline constexpr const char* kDemoPackage = "snapword_kelvo.exe";
inline constexpr const char* kDemoPackageUntrusted = "snapword_kelvo_untrusted.exe";
inline constexpr const char* kDemoPackageUnsigned = "snapword_kelvo_unsigned.exe";
inline constexpr const char* kKitProgramTrusted = "kit_notes.exe";
inline constexpr const char* kKitProgramUntrusted = "kit_clock.exe";
// The product the demo installer installs, as the update service names it.
inline constexpr const char* kDemoSoftwareName = "Kelvo Snapword";
inline constexpr const char* kDemoSoftwareVersion = "1.0.0.0";
inline constexpr const char* kDemoProcessName = "Kelvo Snapword.exe";

class DemoPackages {
public:
    // The demo installer beside the running program (it may not exist).
    static std::string SetupBesideThisProgram();

    // Removes the packages of an earlier run, makes the code-signing CAs and writes the three
    // packages from the installer at `setupPath` into `dir`/files/. On success `trustedRootPem`
    // holds the root to trust (PEM) and `publisherKey` the SHA-256 of the trusted signer's
    // public key (DER SubjectPublicKeyInfo, lower-case hex: what a product file names to accept
    // only this signer); false with `error` when the installer is missing or signing failed.
    static bool Build(const std::string& dir, const std::string& setupPath,
                      std::string& trustedRootPem, std::string& publisherKey, std::string& error);
};

}  // namespace blsim
