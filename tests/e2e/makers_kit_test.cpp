// A maker's whole path with real parts, from the installed Debian package: a product folder,
// bl-pack, bl-sign, bl-publish, nginx serving the reply file and the package over TLS, a
// re-skinned downloader that installs and starts the product unattended, and the uninstaller
// from the uninstall key removing everything the setup wrote. Then what must be refused: a
// damaged payload, a key that is not the certificate's, a full disk during the extraction, a
// package signed by another maker.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "tests/support/DownloaderSandbox.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 120000;
constexpr char kProduct[] = "Hello World";
constexpr char kPublisher[] = "Acme Tools";
constexpr char kPackage[] = "hello_setup.exe";
constexpr char kUninstallKeys[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

// Runs a shell command with its output in `log`; its exit status.
int Sh(const std::string& command, const std::string& log) {
    const std::string line = "( " + command + " ) > " + Quote(log) + " 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The built package, unpacked, and the certificates of the tests: made once for all tests.
class MakersKit {
public:
    static MakersKit& Get() {
        static MakersKit kit;
        return kit;
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& deb() const { return deb_; }
    std::string root() const { return dir_.file("root"); }
    std::string tool(const std::string& name) const { return dir_.file("root/usr/bin/" + name); }
    std::string pki(const std::string& name) const { return dir_.file("pki/" + name); }
    // The publisher pin of "maker" or "other": SHA-256 of the certificate's public key.
    std::string pin(const std::string& who) const { return pins_.at(who); }

private:
    MakersKit() {
        const std::string log = dir_.file("kit.log");
        const std::string package = dir_.file("package");
        if (Sh("cpack -G DEB --config " BL_BUILD_DIR "/CPackConfig.cmake -B " + Quote(package),
               log) != 0) {
            error_ = "cpack failed: " + bltest::ReadFile(log);
            return;
        }
        for (const auto& entry : fs::directory_iterator(package)) {
            if (entry.path().extension() == ".deb")
                deb_ = entry.path().string();
        }
        if (deb_.empty() || Sh("dpkg-deb -x " + Quote(deb_) + " " + Quote(root()), log) != 0) {
            error_ = "no package to unpack: " + bltest::ReadFile(log);
            return;
        }
        if (Sh("bash " BL_SOURCE_DIR "/tests/e2e/maker/pki.sh " + Quote(dir_.file("pki")), log) !=
            0) {
            error_ = "certificates: " + bltest::ReadFile(log);
            return;
        }
        // bl-verify's extra roots come from the settings file beside it.
        dir_.write("root/usr/bin/bl_downloader.cfg",
                   "[Services]\nCaBundle=" + pki("roots.pem") + "\n");
        for (const char* who : {"maker", "other"}) {
            const std::string out = dir_.file(std::string(who) + ".pin");
            Sh("openssl x509 -in " + Quote(pki(std::string(who) + ".pem")) +
                   " -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum | cut -c1-64",
               out);
            pins_[who] = platform::TrimBlanks(bltest::ReadFile(out));
        }
    }

    bltest::TempDir dir_;
    std::string deb_;
    std::string error_;
    std::map<std::string, std::string> pins_;
};

// An nginx of the test's own serving `webRoot` over TLS with the test CA's certificate.
class Nginx {
public:
    Nginx(const bltest::TempDir& dir, const std::string& webRoot) : prefix_(dir.file("nginx")) {
        const MakersKit& kit = MakersKit::Get();
        const std::string conf = dir.write(
            "server.conf", "server {\n    listen 127.0.0.1:@PORT@ ssl;\n    ssl_certificate " +
                               kit.pki("server.pem") + ";\n    ssl_certificate_key " +
                               kit.pki("server.key") + ";\n    root " + webRoot +
                               ";\n    location = /queryDownloaderV2 { default_type "
                               "application/xml; }\n}\n");
        const std::string out = dir.file("nginx-port");
        if (Sh("bash " BL_SOURCE_DIR "/tests/e2e/maker/nginx.sh start " + Quote(prefix_) + " " +
                   Quote(conf),
               out) == 0) {
            port_ = platform::TrimBlanks(bltest::ReadFile(out));
        } else {
            ADD_FAILURE() << "nginx did not start: " << bltest::ReadFile(out);
        }
    }
    ~Nginx() {
        Sh("bash " BL_SOURCE_DIR "/tests/e2e/maker/nginx.sh stop " + Quote(prefix_), "/dev/null");
    }
    std::string base() const { return "https://127.0.0.1:" + port_; }
    bool ok() const { return !port_.empty(); }

private:
    std::string prefix_;
    std::string port_;
};

class MakersKitTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the kit is the main build's package, not a sanitizer build's";
#endif
        kit_ = &MakersKit::Get();
        ASSERT_TRUE(kit_->ok()) << kit_->error();
        // The product: an executable that notes each start beside itself, a document, a link.
        product_ = work_.file("product");
        work_.write("product/bin/hello",
                    "#!/bin/sh\necho \"started $*\" >> \"$(dirname \"$0\")/../started.log\"\n");
        fs::permissions(product_ + "/bin/hello", fs::perms::owner_exec | fs::perms::group_exec,
                        fs::perm_options::add);
        work_.write("product/share/doc/README", "Hello World, the product.\n");
        fs::create_symlink("bin/hello", product_ + "/run-hello");
        fs::create_directories(work_.file("www"));
    }

    // bl-pack and bl-sign from the package into www/; the commands' exit statuses.
    int pack(const std::string& extraOptions = "") {
        return Sh(Quote(kit_->tool("bl-pack")) + " --name " + Quote(kProduct) +
                      " --exe bin/hello --version 1.2.0 --publisher " + Quote(kPublisher) +
                      " --icon " BL_SOURCE_DIR "/skin/icon.png " + extraOptions + " " +
                      Quote(product_) + " " + Quote(package()),
                  work_.file("pack.log"));
    }
    int sign(const std::string& who, const std::string& file = "") {
        return Sh(Quote(kit_->tool("bl-sign")) + " --key " + Quote(kit_->pki(who + ".key")) +
                      " --cert " + Quote(kit_->pki(who + ".pem")) + " " +
                      Quote(file.empty() ? package() : file),
                  work_.file("sign.log"));
    }
    std::string package() const {
        return work_.file("www/" + std::string(kPackage));
    }

    // The downloader from the package, re-skinned for the product (the product file's rows
    // replaced as `rows` says), with settings that point the update service at `nginx`.
    std::string downloader(const Nginx& nginx,
                           const std::vector<std::pair<std::string, std::string>>& rows = {}) {
        const std::string skin = work_.file("skin");
        fs::copy(kit_->root() + "/usr/share/bl-downloader/skin", skin, fs::copy_options::recursive);
        const std::string productFile = skin + "/configure/configure.xml";
        std::string text = bltest::ReadFile(productFile);
        std::vector<std::pair<std::string, std::string>> all = {
            {"Software_name", kProduct},
            {"Software_version", "1.2.0"},
            {"Process_name", "hello"},
            {"Download_url", nginx.base() + "/" + kPackage},
            {"Extra_download_url", nginx.base() + "/" + kPackage},
            {"Gif_duration", "0"},
            {"Publisher_key_sha256", kit_->pin("maker")},
        };
        all.insert(all.end(), rows.begin(), rows.end());
        for (const auto& [row, value] : all) {
            const std::regex existing("name=\"" + row + "\" text=\"[^\"]*\"");
            const std::string replacement = "name=\"" + row + "\" text=\"" + value + "\"";
            text = std::regex_search(text, existing)
                       ? std::regex_replace(text, existing, replacement)
                       : std::regex_replace(text, std::regex("</VerticalLayout>"),
                                            "    <Label " + replacement + " />\n</VerticalLayout>",
                                            std::regex_constants::format_first_only);
        }
        std::ofstream(productFile, std::ios::trunc) << text;
        const std::string reskinned = work_.file("hello_web_setup.exe");
        EXPECT_EQ(Sh(Quote(kit_->tool("bl-skin")) + " " + Quote(skin) + " " +
                         Quote(kit_->tool("bl-downloader")) + " " + Quote(reskinned),
                     work_.file("skin.log")),
                  0)
            << bltest::ReadFile(work_.file("skin.log"));
        const std::string installed = sandbox_.install(reskinned);
        // Only the update service is the maker's; the services a small maker does not run
        // refuse at once.
        std::string settings = "[Services]\nUpdateService=" + nginx.base() +
                               "\nCaBundle=" + kit_->pki("roots.pem") + "\n";
        for (const char* key :
             {"ExceptionService", "ContentService", "ContentServiceTest", "KitService",
              "KitServiceSpecial", "GeoJsonService", "GeoCsvService", "WebLogService",
              "ServiceAddress", "FunnelCollector", "FunnelCollectorTest", "Ga4Collect"}) {
            settings += std::string(key) + "=http://127.0.0.1:9\n";
        }
        std::ofstream(fs::path(installed).parent_path() / "bl_downloader.cfg") << settings;
        return installed;
    }

    int runDownloader(const std::string& executable, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {"--unattended", "--dir", programs(), "--start"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto process = sandbox_.start(executable, arguments, "run.txt", {{"BROWSER", "true"}});
        const std::optional<int> status = process->waitExit(kRunTimeoutMs);
        output_ = process->output();
        return status.value_or(-1);
    }

    // The setup program run by itself, as a user would run it.
    int runSetup(const std::string& setup, const std::string& folder,
                 const std::string& prefix = "") {
        return Sh(prefix + " env HOME=" + Quote(sandbox_.file("home")) +
                      " BL_REGISTRY_DIR=" + Quote(sandbox_.registryDir()) + " " + Quote(setup) +
                      " /VERYSILENT /SP- /NORESTART " + Quote("/DIR=" + folder + "/") + " /LANG=en",
                  work_.file("setup.log"));
    }

    // The downloader's diagnostic logs of the runs so far.
    std::string diagnosticLog() const {
        std::string text;
        const std::string folder = sandbox_.file("tmp/hello_setup");
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().extension() == ".log")
                    text += bltest::ReadFile(entry.path().string());
            }
        }
        return text;
    }

    std::string programs() const {
        return sandbox_.file("home/Programs");
    }
    std::string installed() const {
        return programs() + "/" + kProduct;
    }
    std::string dataHome() const {
        return sandbox_.file("home/.local/share");
    }
    std::string launcher() const {
        return dataHome() + "/applications/acme-tools-hello-world.desktop";
    }

    platform::RegistryStore registry() const {
        return platform::RegistryStore(sandbox_.registryDir());
    }
    // The value of a key under HKLM's uninstall keys; "" when missing.
    std::string uninstallValue(const std::string& key, const std::string& name,
                               bool wow = false) const {
        std::string path = kUninstallKeys + key;
        if (wow)
            path = "SOFTWARE\\Wow6432Node\\" + path.substr(9);
        platform::RegKey opened;
        std::wstring value;
        if (registry().openKey(platform::RegHive::LocalMachine, platform::Widen(path), &opened) !=
                platform::kRegSuccess ||
            registry().queryString(opened, platform::Widen(name), &value) != platform::kRegSuccess)
            return "";
        return platform::Narrow(value);
    }
    bool uninstallKeyExists(const std::string& key) const {
        platform::RegKey opened;
        return registry().openKey(platform::RegHive::LocalMachine,
                                  platform::Widen(kUninstallKeys + key),
                                  &opened) == platform::kRegSuccess;
    }
    // Nothing of the product anywhere: folder, staging folders, launcher, keys.
    // (The downloader makes the install folder before it runs a setup: it may be there, empty.)
    void expectNothingInstalled(const std::string& folder) {
        EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << folder;
        if (fs::exists(fs::path(folder).parent_path())) {
            for (const auto& entry : fs::directory_iterator(fs::path(folder).parent_path()))
                EXPECT_EQ(entry.path().filename().string().find(".setup-"), std::string::npos)
                    << entry.path();
        }
        EXPECT_FALSE(fs::exists(launcher()));
        EXPECT_FALSE(uninstallKeyExists(kProduct));
    }

    MakersKit* kit_ = nullptr;
    bltest::TempDir work_;
    bltest::DownloaderSandbox sandbox_;
    std::string product_;
    std::string output_;
};

TEST_F(MakersKitTest, PackageCarriesTheKitWithItsDependencies) {
    // Every program finds its libraries from its installed place, and the package names the
    // Debian packages they come from.
    const std::string root = kit_->root();
    for (const char* program :
         {"bl-downloader", "bl-skin", "bl-pack", "bl-sign", "bl-publish", "bl-verify", "bl-reg"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(fs::exists(kit_->tool(program)));
        EXPECT_EQ(
            Sh("ldd " + Quote(kit_->tool(program)) + " | grep 'not found'", work_.file("ldd.log")),
            1)
            << bltest::ReadFile(work_.file("ldd.log"));
    }
    EXPECT_TRUE(fs::exists(root + "/usr/lib/bl-downloader/bl-setup-stub"));
    EXPECT_TRUE(fs::exists(root + "/usr/share/bl-downloader/skin/configure/configure.xml"));
    void* weblog = dlopen((root + "/usr/lib/libblweblog.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(weblog, nullptr) << dlerror();
    EXPECT_NE(dlsym(weblog, "NSISLog"), nullptr);
    dlclose(weblog);

    ASSERT_EQ(Sh("dpkg-deb -f " + Quote(kit_->deb()) + " Depends", work_.file("depends")), 0);
    const std::string depends = bltest::ReadFile(work_.file("depends"));
    for (const char* library : {"libzstd1", "libssl3", "libcurl4", "libgtk-3-0", "libjsoncpp25",
                                "libtinyxml2-9", "libzip4", "ca-certificates"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }
    // Every dependency is satisfiable here, so `apt-get install ./file.deb` needs nothing else
    // than a Debian 12 archive.
    EXPECT_EQ(Sh("apt-get install --simulate --no-download " + Quote(kit_->deb()),
                 work_.file("simulate.log")),
              0)
        << bltest::ReadFile(work_.file("simulate.log"));
}

TEST_F(MakersKitTest, ProductShipsThroughTheDownloaderAndUninstallsCleanly) {
    ASSERT_EQ(pack(), 0) << bltest::ReadFile(work_.file("pack.log"));
    ASSERT_EQ(sign("maker"), 0) << bltest::ReadFile(work_.file("sign.log"));
    Nginx nginx(work_, work_.file("www"));
    ASSERT_TRUE(nginx.ok());
    ASSERT_EQ(Sh(Quote(kit_->tool("bl-publish")) + " --url " + nginx.base() + "/" + kPackage + " " +
                     Quote(package()),
                 work_.file("publish.log")),
              0)
        << bltest::ReadFile(work_.file("publish.log"));

    ASSERT_EQ(runDownloader(downloader(nginx), {"--lang", "de"}), 0) << output_;

    // The files, the launcher and icon, the registry values, and the product started.
    EXPECT_EQ(bltest::ReadFile(installed() + "/share/doc/README"), "Hello World, the product.\n");
    EXPECT_TRUE(fs::is_symlink(installed() + "/run-hello"));
    EXPECT_TRUE(bltest::WaitFor([&] { return fs::exists(installed() + "/started.log"); }, 30000))
        << output_ << diagnosticLog();
    const std::string desktop = bltest::ReadFile(launcher());
    EXPECT_NE(desktop.find("Exec=\"" + installed() + "/bin/hello\""), std::string::npos) << desktop;
    const std::string icon = dataHome() + "/icons/hicolor/128x128/apps/acme-tools-hello-world.png";
    EXPECT_EQ(bltest::ReadFile(icon), bltest::ReadFile(BL_SOURCE_DIR "/skin/icon.png"));
    EXPECT_NE(desktop.find("Icon=" + icon), std::string::npos) << desktop;
    const std::string inno = std::string("{") + kProduct + "}_is1";
    const bool wow = !uninstallValue(inno, "Inno Setup: App Path", true).empty();
    EXPECT_EQ(uninstallValue(inno, "Inno Setup: App Path", wow), installed());
    // The installer's language, then the downloader's own record of the chosen one.
    EXPECT_EQ(uninstallValue(inno, "Inno Setup: Language", wow), "de");
    EXPECT_EQ(uninstallValue(kProduct, "DisplayVersion"), "1.2.0");
    EXPECT_EQ(uninstallValue(kProduct, "Publisher"), kPublisher);
    const std::string uninstall = uninstallValue(kProduct, "UninstallString");
    EXPECT_EQ(uninstall, "\"" + installed() + "/unins000\"");

    // A file the user adds later stays, with its folder; everything the setup wrote goes.
    std::ofstream(installed() + "/share/notes.txt") << "mine";
    const std::vector<std::wstring> arguments =
        platform::CommandLineToArgv(platform::Widen(uninstall));
    ASSERT_EQ(arguments.size(), 1u);
    ASSERT_EQ(Sh("env BL_REGISTRY_DIR=" + Quote(sandbox_.registryDir()) +
                     " HOME=" + Quote(sandbox_.file("home")) + " " +
                     Quote(platform::Narrow(arguments[0])) + " /VERYSILENT",
                 work_.file("uninstall.log")),
              0)
        << bltest::ReadFile(work_.file("uninstall.log"));
    EXPECT_EQ(bltest::ReadFile(installed() + "/share/notes.txt"), "mine");
    // What is left is the user's and the product's own (its start log), with their folders.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(installed()))
        left.push_back(entry.path().string().substr(installed().size()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/share", "/share/notes.txt", "/started.log"}));
    EXPECT_FALSE(fs::exists(launcher()));
    EXPECT_FALSE(fs::exists(icon));
    EXPECT_TRUE(uninstallValue(inno, "Inno Setup: App Path", wow).empty());
    EXPECT_FALSE(uninstallKeyExists(kProduct));
}

TEST_F(MakersKitTest, DamagedPayloadIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(pack(), 0) << bltest::ReadFile(work_.file("pack.log"));
    // One byte of the compressed payload changed (the payload starts at 1 MiB at the latest).
    const std::string damaged = work_.file("damaged_setup.exe");
    fs::copy_file(package(), damaged);
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-200, std::ios::end);
        char byte = 0;
        file.read(&byte, 1);
        file.seekp(-200, std::ios::end);
        byte = static_cast<char>(byte ^ 0x5A);
        file.write(&byte, 1);
    }
    // Run by itself it refuses at once: setup exit code 1, nothing written anywhere.
    const std::string folder = programs() + "/" + kProduct;
    EXPECT_EQ(runSetup(damaged, folder), 1) << bltest::ReadFile(work_.file("setup.log"));
    EXPECT_NE(bltest::ReadFile(work_.file("setup.log")).find("damaged"), std::string::npos);
    expectNothingInstalled(folder);

    // Signed after the damage, bl-publish refuses to name it (it checks the payload too);
    // damaged after signing, the downloader never runs it (status 3: the package check failed).
    ASSERT_EQ(sign("maker", damaged), 0) << bltest::ReadFile(work_.file("sign.log"));
    fs::rename(damaged, package());
    Nginx nginx(work_, work_.file("www"));
    ASSERT_TRUE(nginx.ok());
    const std::string reply = work_.file("publish.log");
    ASSERT_EQ(Sh(Quote(kit_->tool("bl-publish")) + " --url " + nginx.base() + "/" + kPackage + " " +
                     Quote(package()),
                 reply),
              2)
        << "bl-publish checks the payload: " << bltest::ReadFile(reply);
    ASSERT_EQ(pack(), 0);
    ASSERT_EQ(sign("maker"), 0);
    ASSERT_EQ(Sh(Quote(kit_->tool("bl-publish")) + " --url " + nginx.base() + "/" + kPackage + " " +
                     Quote(package()),
                 reply),
              0);
    {
        std::fstream file(package(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1024 * 1024 + 10);
        file.write("X", 1);
    }
    const std::string downloader = this->downloader(nginx);
    EXPECT_EQ(runDownloader(downloader), 3) << output_;
    expectNothingInstalled(folder);
}

TEST_F(MakersKitTest, FullDiskDuringExtractionLeavesNothingBehind) {
    // A file that does not compress, larger than the room of the runs below.
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::string bytes(3 * 1024 * 1024, '\0');
        random.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        work_.write("product/share/data.bin", bytes);
    }
    ASSERT_EQ(pack(), 0) << bltest::ReadFile(work_.file("pack.log"));
    const std::string folder = programs() + "/" + kProduct;
    const std::string log = work_.file("setup.log");

    // A file-size limit: the extraction's write fails with EFBIG (the stub ignores SIGXFSZ).
    EXPECT_EQ(runSetup(package(), folder, "prlimit --fsize=2097152"), 4) << bltest::ReadFile(log);
    EXPECT_NE(bltest::ReadFile(log).find("not enough disk space"), std::string::npos)
        << bltest::ReadFile(log);
    expectNothingInstalled(folder);

    // A real full file system: a 2 MiB tmpfs in a mount namespace of its own (root only), which
    // goes with the run, so what is left on it is listed from inside.
    if (::geteuid() == 0 && Sh("unshare -m true", work_.file("unshare.log")) == 0) {
        const std::string disk = work_.file("small-disk");
        fs::create_directories(disk);
        const std::string script =
            "mount -t tmpfs -o size=2m tmpfs \"$1\" && mkdir \"$1/Programs\" && "
            "env HOME=\"$2\" BL_REGISTRY_DIR=\"$3\" \"$4\" /VERYSILENT \"/DIR=$1/Programs/Hello "
            "World/\"; code=$?; echo \"left: [$(ls -A \"$1/Programs\")]\"; exit $code";
        EXPECT_EQ(Sh("unshare -m sh -c " + Quote(script) + " sh " + Quote(disk) + " " +
                         Quote(sandbox_.file("home")) + " " + Quote(sandbox_.registryDir()) + " " +
                         Quote(package()),
                     log),
                  4)
            << bltest::ReadFile(log);
        EXPECT_NE(bltest::ReadFile(log).find("No space left on device"), std::string::npos)
            << bltest::ReadFile(log);
        EXPECT_NE(bltest::ReadFile(log).find("left: []"), std::string::npos)
            << bltest::ReadFile(log);
        expectNothingInstalled(folder);
    } else {
        std::cout << "[ NOTE ] not root or no mount namespace: the tmpfs case did not run\n";
    }

    // With room it installs.
    EXPECT_EQ(runSetup(package(), folder), 0) << bltest::ReadFile(log);
    EXPECT_EQ(fs::file_size(folder + "/share/data.bin"), 3u * 1024 * 1024);
}

TEST_F(MakersKitTest, SignerMustHoldTheCertificatesKey) {
    ASSERT_EQ(pack(), 0) << bltest::ReadFile(work_.file("pack.log"));
    const std::string before = bltest::ReadFile(package());
    // Another maker's key with Acme's certificate: refused, the file untouched.
    EXPECT_NE(Sh(Quote(kit_->tool("bl-sign")) + " --key " + Quote(kit_->pki("other.key")) +
                     " --cert " + Quote(kit_->pki("maker.pem")) + " " + Quote(package()),
                 work_.file("sign.log")),
              0);
    EXPECT_NE(bltest::ReadFile(work_.file("sign.log")).find("does not belong"), std::string::npos)
        << bltest::ReadFile(work_.file("sign.log"));
    EXPECT_EQ(bltest::ReadFile(package()), before);
    // A certificate that may not sign code (the TLS server's) is refused too.
    EXPECT_NE(Sh(Quote(kit_->tool("bl-sign")) + " --key " + Quote(kit_->pki("server.key")) +
                     " --cert " + Quote(kit_->pki("server.pem")) + " " + Quote(package()),
                 work_.file("sign.log")),
              0);
    EXPECT_EQ(bltest::ReadFile(package()), before);
}

TEST_F(MakersKitTest, PackageSignedByAnotherMakerIsRefused) {
    ASSERT_EQ(pack(), 0) << bltest::ReadFile(work_.file("pack.log"));
    ASSERT_EQ(sign("other"), 0) << bltest::ReadFile(work_.file("sign.log"));
    const std::string verify = Quote(kit_->tool("bl-verify"));
    // bl-verify names the signer and its key; its own pin passes, another key's refuses it.
    EXPECT_EQ(Sh(verify + " --publisher " + kit_->pin("other") + " " + Quote(package()),
                 work_.file("verify.log")),
              0)
        << bltest::ReadFile(work_.file("verify.log"));
    EXPECT_EQ(Sh(verify + " " + Quote(package()), work_.file("verify.log")), 0);
    const std::string shown = bltest::ReadFile(work_.file("verify.log"));
    EXPECT_NE(shown.find("Signer: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Other Maker"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Publisher_key_sha256: " + kit_->pin("other")), std::string::npos)
        << shown;
    EXPECT_NE(Sh(verify + " --publisher " + kit_->pin("maker") + " " + Quote(package()),
                 work_.file("verify.log")),
              0);

    // The downloader re-skinned with Acme's pin never runs it (status 3: the package check).
    Nginx nginx(work_, work_.file("www"));
    ASSERT_TRUE(nginx.ok());
    ASSERT_EQ(Sh(Quote(kit_->tool("bl-publish")) + " --url " + nginx.base() + "/" + kPackage + " " +
                     Quote(package()),
                 work_.file("publish.log")),
              0);
    EXPECT_EQ(runDownloader(downloader(nginx)), 3) << output_;
    EXPECT_NE(output_.find("signature is not valid"), std::string::npos) << output_;
    expectNothingInstalled(programs() + "/" + kProduct);
}

}  // namespace
