// The demo product's package as bl-sim serves it: signed by the simulator's code-signing CA
// (trusted through its CA file), an untrusted and an unsigned variant, the update reply that
// names it, the exception endpoint; and the demo installer (bl-demo-setup) run the way the
// install worker runs it: installs the product, writes its log and uninstall keys, and the
// installed product records its start.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "src/FuntionImpl.h"
#include "src/ProductRegistry.h"
#include "src/SignatureCheck.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackage = "snapword_kelvo.exe";
constexpr const wchar_t* kInnoKey =
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Kelvo Snapword}_is1";
const std::string kSetup = std::string(BL_BIN_DIR) + "/bl-demo-setup";

size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A GET, or a POST of `body` when it is given; the status and the reply body. HTTPS trusts
// `caPath`.
std::pair<long, std::string> Request(const std::string& url, const std::string* body = nullptr,
                                     const std::string& caPath = "") {
    std::string reply;
    long status = 0;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (body != nullptr)
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    if (!caPath.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caPath.c_str());
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return {status, reply};
}

std::string Element(const std::string& xml, const std::string& name) {
    const std::string open = "<" + name + ">";
    size_t start = xml.find(open);
    size_t end = xml.find("</" + name + ">");
    if (start == std::string::npos || end == std::string::npos)
        return "<missing>";
    start += open.size();
    return xml.substr(start, end - start);
}

std::string Md5Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string RegistryValue(const platform::RegistryStore& store, const std::wstring& path,
                          const std::wstring& name) {
    platform::RegKey key;
    std::wstring text;
    if (store.openKey(platform::RegHive::LocalMachine, path, &key) != platform::kRegSuccess ||
        store.queryString(key, name, &text) != platform::kRegSuccess) {
        return "<missing>";
    }
    return platform::Narrow(text);
}

class DemoPackageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.ok()); }
    std::string package(const std::string& name) const { return sim.dir() + "/files/" + name; }

    bltest::SimServer sim;
};

TEST_F(DemoPackageTest, TheSignedPackageVerifiesAndItsVariantsDoNot) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"snapword_kelvo.exe", true},
        {"snapword_kelvo_untrusted.exe", false},
        {"snapword_kelvo_unsigned.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::is_regular_file(package(c.name)));
        // The installer's own check with the settings' CaBundle, as bl-verify runs it.
        const FuntionImpl::SignatureCheckResult result =
            FuntionImpl::CheckEmbeddedSignature(platform::Widen(package(c.name)), sim.caPath());
        EXPECT_EQ(result.valid, c.valid) << result.message;
    }
    // Without the simulator's CA file nothing signed by it is trusted.
    EXPECT_FALSE(FuntionImpl::CheckEmbeddedSignature(platform::Widen(package(kPackage)), "").valid);
    // The package is the installer program itself, padded with zeros to a package's size (over
    // the 1 MiB the downloader asks of one), with the signature appended.
    const std::string setup = bltest::ReadFile(kSetup);
    const std::string unsigned_ = bltest::ReadFile(package("snapword_kelvo_unsigned.exe"));
    ASSERT_GE(unsigned_.size(), std::max<size_t>(setup.size(), 1 << 20));
    EXPECT_EQ(unsigned_.compare(0, setup.size(), setup), 0);
    EXPECT_EQ(unsigned_.find_first_not_of('\0', setup.size()), std::string::npos);
    EXPECT_EQ(bltest::ReadFile(package(kPackage)).compare(0, unsigned_.size(), unsigned_), 0);
}

TEST_F(DemoPackageTest, TheUpdateReplyNamesThePackageWithItsMd5AndSize) {
    const std::string served = bltest::ReadFile(package(kPackage));
    const auto [status, reply] = Request(sim.httpUrl("/queryDownloaderV2?SoftWareID=582"));
    ASSERT_EQ(status, 200);
    const std::string url = sim.httpUrl("/files/snapword_kelvo.exe");
    EXPECT_EQ(Element(reply, "Download_url"), url);
    EXPECT_EQ(Element(reply, "Extra_download_url"), url);
    EXPECT_FALSE(FuntionImpl::IsCdnUrl(platform::Widen(url)));
    EXPECT_EQ(Element(reply, "Md5"), Md5Of(served));
    EXPECT_EQ(Element(reply, "Filesize"), std::to_string(served.size()));
    EXPECT_EQ(Element(reply, "Software_name"), "Kelvo Snapword");
    EXPECT_EQ(Element(reply, "Software_version"), "1.0.0.0");
    EXPECT_EQ(Element(reply, "Process_name"), "Kelvo Snapword.exe");
    EXPECT_EQ(Element(reply, "Downloader_id"), "582");
    // The package downloads as it is named.
    EXPECT_EQ(Request(url).second, served);

    // wrong_md5: the same package with an MD5 that does not match it ("DL013").
    const std::string wrong = Request(sim.httpUrl("/queryDownloaderV2?sim_reply=wrong_md5")).second;
    EXPECT_EQ(Element(wrong, "Download_url"), url);
    EXPECT_EQ(Element(wrong, "Filesize"), std::to_string(served.size()));
    EXPECT_NE(Element(wrong, "Md5"), Md5Of(served));
    EXPECT_EQ(Element(wrong, "Md5").size(), 32u);
    // untrusted and unsigned name those variants with their own MD5 ("DL014").
    for (const char* mode : {"untrusted", "unsigned"}) {
        SCOPED_TRACE(mode);
        sim.setUpdateMode(mode);
        const std::string other = Request(sim.httpUrl("/queryDownloaderV2")).second;
        const std::string name = std::string("snapword_kelvo_") + mode + ".exe";
        EXPECT_EQ(Element(other, "Download_url"), sim.httpUrl("/files/" + name));
        EXPECT_EQ(Element(other, "Md5"), Md5Of(bltest::ReadFile(package(name))));
    }
}

TEST_F(DemoPackageTest, TheExceptionEndpointAnswersAndRecordsTheReport) {
    const std::string body =
        "pid=582&type=2&exception_code=MD5_Check_Fail_Cfg1&other=http://a/q,http://a/p.exe";
    // The endpoint under TestEnv (plain HTTP) and the usual one (HTTPS, trusted by the CA file).
    for (const std::string& url :
         {sim.httpUrl("/api/exception/send"), sim.httpsUrl("/api/exception/send")}) {
        SCOPED_TRACE(url);
        const auto [status, reply] = Request(url, &body, sim.caPath());
        EXPECT_EQ(status, 200);
        EXPECT_NE(reply.find("success"), std::string::npos) << reply;
    }
    const Json::Value records = sim.requests("/api/exception/send");
    ASSERT_EQ(records.size(), 2u);
    for (const Json::Value& record : records) {
        EXPECT_EQ(record["method"].asString(), "POST");
        EXPECT_EQ(record["body"].asString(), body);
    }
}

class DemoSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("BL_REGISTRY_DIR");
        if (old != nullptr)
            savedRegistryDir_ = old;
        setenv("BL_REGISTRY_DIR", registryDir().c_str(), 1);
    }
    void TearDown() override {
        if (savedRegistryDir_)
            setenv("BL_REGISTRY_DIR", savedRegistryDir_->c_str(), 1);
        else
            unsetenv("BL_REGISTRY_DIR");
    }
    std::string registryDir() const { return dir.file("registry"); }

    // Runs the installer with `environment` and these arguments; its exit code (-1 when it did
    // not end within a minute) and its output.
    std::pair<int, std::string> runSetup(const std::vector<std::string>& arguments,
                                         const std::map<std::string, std::string>& environment) {
        bltest::ProgramProcess setup(kSetup, arguments, environment, dir.file("setup.out"));
        const std::optional<int> code = setup.waitExit(60000);
        return {code.value_or(-1), setup.output()};
    }

    bltest::TempDir dir;

private:
    std::optional<std::string> savedRegistryDir_;
};

TEST_F(DemoSetupTest, InstallsTheProductItsLogAndItsUninstallKeysAndTheProductRuns) {
    bltest::SimServer sim;
    ASSERT_TRUE(sim.ok());
    // The signed package, started the way the install worker starts it: the Windows-style
    // installer command line it builds, split by our rules, the package as the application.
    const std::string installDir = dir.file("opt/Kelvo/Kelvo Snapword");
    const std::string logPath = dir.file("tmp/Kelvo Snapword_Setup_20261215214001.log");
    const std::wstring commandLine =
        L" /VERYSILENT /SP- /NORESTART /DIR=\"" + platform::Widen(installDir) + L"/\" /LANG=jp" +
        L" /LOG=\"" + platform::Widen(logPath) + L"\" /sptrack \"bl_downloader_ab12.exe\"";
    fs::create_directories(dir.file("tmp"));
    int error = 0;
    std::unique_ptr<platform::ChildProcess> installer = platform::ChildProcess::Start(
        sim.dir() + "/files/snapword_kelvo.exe", commandLine, dir.path(), &error);
    ASSERT_TRUE(installer) << "errno " << error;
    ASSERT_EQ(installer->wait(60000), platform::ChildProcess::WaitResult::Exited);
    EXPECT_EQ(installer->exitCode(), 0);

    // The product, found by name as the product start finds it.
    const std::wstring product =
        FuntionImpl::FindFileInTree(platform::Widen(dir.file("opt/Kelvo")), L"Kelvo Snapword.exe");
    EXPECT_EQ(platform::Narrow(product), installDir + "/Kelvo Snapword.exe");
    struct stat info {};
    ASSERT_EQ(stat((installDir + "/Kelvo Snapword.exe").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    const std::string log = bltest::ReadFile(logPath);
    EXPECT_NE(log.find("Dest dir: " + installDir + "/"), std::string::npos) << log;
    EXPECT_NE(log.find("Language: jp"), std::string::npos) << log;
    EXPECT_NE(log.find("Tracking value (/sptrack): bl_downloader_ab12.exe"), std::string::npos);
    EXPECT_NE(log.find("Installation process succeeded."), std::string::npos) << log;

    // Inno Setup's key where the downloader writes the installed language, and the product's
    // plain key that the downloader reads.
    const platform::RegistryStore store(registryDir());
    EXPECT_EQ(RegistryValue(store, kInnoKey, L"Inno Setup: Language"), "jp");
    EXPECT_EQ(RegistryValue(store, kInnoKey, L"InstallLocation"), installDir + "/");
    EXPECT_EQ(RegistryValue(store, kInnoKey, L"Inno Setup: App Path"), installDir);
    EXPECT_EQ(RegistryValue(store, kInnoKey, L"DisplayName"), "Kelvo Snapword");
    EXPECT_EQ(RegistryValue(store, kInnoKey, L"DisplayVersion"), "1.0.0.0");
    const ProductRegistry registry(store);
    std::wstring location;
    ASSERT_TRUE(registry.readUninstallValue(L"Kelvo Snapword", L"InstallLocation", location));
    EXPECT_EQ(platform::Narrow(location), installDir + "/");
    ASSERT_TRUE(registry.setInstalledLanguage(582, 1, L"Kelvo Snapword"));
    EXPECT_EQ(RegistryValue(store, kInnoKey, L"Inno Setup: Language"), "ja");

    // The product runs without a display and records its start.
    bltest::ProgramProcess run(installDir + "/Kelvo Snapword.exe", {"--from-test", "two words"},
                               {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, dir.file("product.out"));
    ASSERT_EQ(run.waitExit(30000), 0);
    EXPECT_NE(run.output().find("Kelvo Snapword 1.0.0.0 started"), std::string::npos)
        << run.output();
    const std::string started = bltest::ReadFile(installDir + "/started.log");
    EXPECT_NE(started.find("started (pid "), std::string::npos) << started;
    EXPECT_NE(started.find("with 2 arguments [--from-test] [two words]"), std::string::npos)
        << started;

    // Kept running, it is in the process list under its executable's name.
    bltest::ProgramProcess staying(installDir + "/Kelvo Snapword.exe", {},
                                   {{"BL_DEMO_PRODUCT_SLEEP_MS", "60000"}},
                                   dir.file("staying.out"));
    ASSERT_TRUE(bltest::WaitFor(
        [&] {
            return bltest::ReadFile(installDir + "/started.log").find("with 0 arguments") !=
                   std::string::npos;
        },
        30000));
    bool listed = false;
    for (const platform::ProcessEntry& entry : platform::ListProcesses())
        listed =
            listed || (entry.pid == staying.pid() && entry.exeFileName == "Kelvo Snapword.exe");
    EXPECT_TRUE(listed);
    EXPECT_TRUE(staying.running());
}

TEST_F(DemoSetupTest, ABadOrUnwritableFolderFailsWithAMessage) {
    bltest::TempDir other;
    const std::string blocker = other.write("file", "not a folder");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int code;
    };
    const Case cases[] = {
        {"no /DIR", {"/VERYSILENT", "/LANG=en"}, 1},
        {"empty /DIR", {"/VERYSILENT", "/DIR="}, 1},
        {"relative /DIR", {"/VERYSILENT", "/DIR=Kelvo Snapword/"}, 1},
        // /DIR="x\" split by the rules: the backslash escapes the closing quote.
        {"quote in /DIR", {"/VERYSILENT", "/DIR=/opt/x\" /LANG=en"}, 1},
        {"/sptrack without a value", {"/VERYSILENT", "/DIR=/opt/x/", "/sptrack"}, 1},
        {"unwritable /DIR", {"/VERYSILENT", "/DIR=" + blocker + "/Kelvo Snapword/"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [code, output] = runSetup(c.arguments, {});
        EXPECT_EQ(code, c.code);
        EXPECT_NE(output.find("bl-demo-setup: "), std::string::npos) << output;
    }
    // Nothing was registered.
    EXPECT_FALSE(fs::exists(registryDir() + "/HKLM.hive"));
}

TEST_F(DemoSetupTest, TestSwitchesChooseTheExitCodeAndInstallNothing) {
    const std::string installDir = dir.file("Kelvo Snapword");
    const auto [code, output] =
        runSetup({"/VERYSILENT", "/DIR=" + installDir + "/", "/LOG=" + dir.file("setup.log")},
                 {{"BL_DEMO_SETUP_EXIT", "3"}, {"BL_DEMO_SETUP_SLEEP_MS", "50"}});
    EXPECT_EQ(code, 3) << output;
    EXPECT_FALSE(fs::exists(installDir));
    const std::string log = bltest::ReadFile(dir.file("setup.log"));
    EXPECT_NE(log.find("Sleeping 50 ms"), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting with code 3"), std::string::npos) << log;
}

}  // namespace
