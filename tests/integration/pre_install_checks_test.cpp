// The pre-install checks of the main window: disk space and the move to another drive, the
// install folder, pending renames, the running product, the product's service, the region
// limit against the simulated geolocation service, and the proxy log lines. The window is built
// headless from the embedded skin; drives and the service manager are fakes, the geolocation
// service and the statistics services are the simulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/HeadlessDriver.h"
#include "platform/ui/MessageLoop.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/WindowRunEvents.h"
#include "src/FuntionImpl.h"
#include "src/install/InstallRequest.h"
#include "tests/support/EmbeddedSkin.h"
#include "tests/support/FakeDiskSpace.h"
#include "tests/support/FakeServiceControl.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserFoldersSandbox.h"

namespace {

namespace fs = std::filesystem;
using platform::ServiceState;
using StopResult = platform::ServiceControl::StopResult;

constexpr uint64_t kGB = 1000ull * 1000 * 1000;

// One simulator for the whole run: usage reporting keeps the service addresses it learned.
class Simulator : public ::testing::Environment {
public:
    void SetUp() override {
        sim = std::make_unique<bltest::SimServer>();
        app = std::make_unique<bltest::TempDir>();
        executable = app->file("bl-downloader");
        writeSettings("", "");
        platform::SetExecutablePathForTesting(executable);
        // The tests set the download information themselves: no prefetch may overwrite it.
        InstallUIMainWnd::SetBackgroundThreadsForTesting(false);
    }
    void TearDown() override {
        // As at the program's end: the usage sender delivers what is queued and stops, before
        // the settings it reads go away.
        CSingleUserLog::GetInstance()->WaitThreadForExit();
        InstallUIMainWnd::SetBackgroundThreadsForTesting(true);
        platform::SetExecutablePathForTesting("");
        app.reset();
        sim.reset();
    }
    // The settings file beside the program: every service on the simulator, the geolocation
    // service with `geoOptions` (see bl-sim --help) and `settingsLines` in [Settings].
    void writeSettings(const std::string& geoOptions, const std::string& settingsLines) {
        const std::string path = sim->writeSettings(executable, settingsLines);
        std::string text = bltest::ReadFile(path);
        const std::string geo = sim->httpBase() + (geoOptions.empty() ? "" : "/geo/" + geoOptions);
        const size_t line = text.find("GeoJsonService");
        if (line != std::string::npos) {
            const size_t end = text.find('\n', line);
            text.replace(line, end == std::string::npos ? std::string::npos : end - line,
                         "GeoJsonService = " + geo);
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::unique_ptr<bltest::SimServer> sim;
    std::unique_ptr<bltest::TempDir> app;
    std::string executable;
};
Simulator* const kSimulator =
    static_cast<Simulator*>(::testing::AddGlobalTestEnvironment(new Simulator()));

// True when some GA4 event of the record has this category, action and label.
bool hasGa4Event(const Json::Value& records, const std::string& category, const std::string& action,
                 const std::string& label) {
    for (const auto& record : records) {
        const Json::Value& query = record["query"];
        if (query["ep.bl_category"] == category && query["ep.bl_action"] == action &&
            query["ep.bl_label"] == label) {
            return true;
        }
    }
    return false;
}

class PreInstallChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSimulator->sim->ok());
        folders_.emplace(
            sandbox_, "c/tmp",
            std::vector<std::string>{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "http_proxy",
                                     "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"});
        setenv("LC_ALL", "de_DE.UTF-8", 1);

        ASSERT_TRUE(bltest::UseEmbeddedSkin());
        window_ = new InstallUIMainWnd();
        ASSERT_NE(
            window_->Create(nullptr, L"Kelvo Snapword",
                            ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400),
            nullptr);
        ui::HeadlessDriver::Pump();
        config().Filesize = static_cast<int64_t>(kGB);
        config().loadState = 2;
        config().loadSource = ConfigSource::Xml;
        setInstallBox(sandbox_.file("c/Programs"));
        // Events of earlier tests have arrived; the record starts empty.
        ga4EventsUpToMarker();
        kSimulator->sim->reset();
    }

    void TearDown() override {
        ui::CWindowWnd::SetModalObserver(nullptr);
        if (window_ != nullptr && ui::IsWindow(window_->GetHWND())) {
            ui::DestroyWindow(window_->GetHWND());
        }
        el::Configurations defaults;
        defaults.setToDefault();
        el::Loggers::reconfigureLogger("default", defaults);
        kSimulator->writeSettings("", "");
        folders_.reset();
    }

    CConfigure& config() { return *window_->config; }
    ui::CControlUI* installBox() {
        return window_->GetPaintManager().FindControl(L"install_file_path_edit");
    }
    void setInstallBox(const std::string& path) { installBox()->SetText(platform::Widen(path)); }
    std::string installBoxText() { return platform::Narrow(installBox()->GetText()); }
    // The folder the product goes into for the current box.
    std::string installDir() {
        std::wstring dir;
        window_->getInstallDir(dir);
        return platform::Narrow(dir);
    }

    // Closes the next message box as soon as it shows (with the box window in place; nothing
    // shows while the box is a log line only).
    static void closeNextBox() {
        ui::HeadlessDriver::OnNextModal([](ui::HWND box) {
            if (ui::CWindowWnd* window = ui::CWindowWnd::FromHandle(box)) {
                window->Close(1);
            }
        });
    }

    // Sends a marker event and waits until the simulator has it: every event sent before it
    // has then arrived too. Returns the GA4 record.
    static Json::Value ga4EventsUpToMarker() {
        static int serial = 0;
        const std::string marker = "marker" + std::to_string(++serial);
        CSingleUserLog::GetInstance()->AddGA4Log("Test", "Marker", marker.c_str(), false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const Json::Value records = kSimulator->sim->requests("/g/collect");
            if (hasGa4Event(records, "Test", "Marker", marker) ||
                std::chrono::steady_clock::now() > deadline) {
                return records;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Waits until a funnel document holding `text` has arrived; false when none does.
    static bool funnelEventArrives(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            for (const auto& record : kSimulator->sim->requests("/collect")) {
                if (record["body"].asString().find(text) != std::string::npos) {
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    bltest::TempDir sandbox_;
    std::optional<bltest::UserFoldersSandbox> folders_;
    ui::HeadlessDriver driver_;
    InstallUIMainWnd* window_ = nullptr;
};

// ---- Disk space ----

TEST_F(PreInstallChecksTest, FreeSpaceNeedsTwiceTheSizeAndThriceOnTheTemporaryDrive) {
    // Drive c holds the temporary folder; the product goes to drive c or drive d.
    constexpr uint64_t k2500MB = 2500 * 1000 * 1000ull;
    const std::optional<uint64_t> unreadable;
    const struct {
        const char* name;
        bool checkTemp;
        int64_t size;
        std::optional<uint64_t> freeOnC;
        std::optional<uint64_t> freeOnD;  // nullopt with installOnD: the query fails
        bool installOnD;
        int result;
        uint64_t free;  // reported for a failure
    } cases[] = {
        {"size not given", true, 0, 1, 1, true, 1, 0},
        {"size that cannot be one", true, -5, 1, 1, true, 1, 0},
        {"one drive, factor 3", true, int64_t(kGB), k2500MB, 1, false, -2, k2500MB},
        {"one drive, exactly 3 times", true, int64_t(kGB), 3 * kGB, 1, false, -2, 3 * kGB},
        {"one drive, a byte more", true, int64_t(kGB), 3 * kGB + 1, 1, false, 1, 0},
        {"one drive without the temporary check: factor 2", false, int64_t(kGB), k2500MB, 1, false,
         1, 0},
        {"two drives, factor 2", true, int64_t(kGB), 5 * kGB, 2 * kGB + 1, true, 1, 0},
        {"two drives, exactly twice", true, int64_t(kGB), 5 * kGB, 2 * kGB, true, -2, 2 * kGB},
        {"temporary drive exactly the size", true, int64_t(kGB), kGB, 5 * kGB, true, -1, kGB},
        {"temporary drive not checked", false, int64_t(kGB), kGB, 5 * kGB, true, 1, 0},
        {"temporary drive unreadable", true, int64_t(kGB), unreadable, 5 * kGB, true, 1, 0},
        {"install drive unreadable", true, int64_t(kGB), 5 * kGB, unreadable, true, 1, 0},
        {"a size past any drive", true, INT64_MAX, 5 * kGB, 5 * kGB, true, -1, 5 * kGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bltest::InstalledFakeDiskSpace disks;
        disks.addDrive(sandbox_.file("c"), c.freeOnC);
        disks.addDrive(sandbox_.file("d"), c.freeOnD);
        setInstallBox(sandbox_.file(c.installOnD ? "d/Programs" : "c/Programs"));
        uint64_t free = 0;
        EXPECT_EQ(window_->EnoughFreeSpace(c.checkTemp, c.size, free), c.result);
        EXPECT_EQ(free, c.free);
        if (c.size <= 0) {
            EXPECT_EQ(disks.queries(), 0);
        }
    }
}

TEST_F(PreInstallChecksTest, NotEnoughSpaceMovesTheInstallFolderToTheRoomiestFixedDrive) {
    bltest::LogCapture log;
    bltest::InstalledFakeDiskSpace disks;
    disks.addDrive(sandbox_.file("c"), 2500 * 1000 * 1000ull);
    disks.addDrive(sandbox_.file("d"), 4 * kGB);
    disks.addDrive(sandbox_.file("e"), 50 * kGB, platform::kBusUsb);
    disks.addDrive(sandbox_.file("f"), 3 * kGB);

    EXPECT_TRUE(window_->checkInstallEnvironment());
    EXPECT_EQ(installBoxText(), sandbox_.file("d/Programs"));
    EXPECT_TRUE(fs::is_directory(installDir()));
    EXPECT_EQ(log.countStartingWith(" PC space not enough2: 2500000000<=3000000000"), 1);
    EXPECT_EQ(log.countStartingWith(" ShowMsgBox"), 0);

    const Json::Value events = ga4EventsUpToMarker();
    EXPECT_FALSE(hasGa4Event(events, "Other", "FlowError", "DL008"));
    EXPECT_TRUE(funnelEventArrives("DownloadEnvReady"));
}

TEST_F(PreInstallChecksTest, NoDriveWithEnoughRoomEndsInTheSpaceBox) {
    bltest::LogCapture log;
    bltest::InstalledFakeDiskSpace disks;
    disks.addDrive(sandbox_.file("c"), 2500 * 1000 * 1000ull);
    disks.addDrive(sandbox_.file("d"), 1900 * 1000 * 1000ull);
    // The box names the free and the needed space of the install drive.
    std::wstring boxText;
    ui::HeadlessDriver::OnNextModal([&](ui::HWND box) {
        boxText = ui::HeadlessDriver::ManagerOf(box)->FindControl(L"msg_describe")->GetText();
        ui::CWindowWnd::FromHandle(box)->Close(1);
    });
    EXPECT_FALSE(window_->checkInstallEnvironment());
    EXPECT_EQ(installBoxText(), sandbox_.file("c/Programs"));
    EXPECT_EQ(log.countStartingWith(" ShowMsgBox: 11"), 1);
    EXPECT_NE(boxText.find(L"2.33 GB"), std::wstring::npos) << platform::Narrow(boxText);
    EXPECT_NE(boxText.find(L"2.79 GB"), std::wstring::npos) << platform::Narrow(boxText);
    EXPECT_EQ(boxText.find(L"**"), std::wstring::npos) << platform::Narrow(boxText);
    EXPECT_FALSE(fs::exists(installDir()));

    const Json::Value events = ga4EventsUpToMarker();
    EXPECT_TRUE(hasGa4Event(events, "Other", "FlowError", "DL008"));
    EXPECT_TRUE(hasGa4Event(events, "Other", "NoEnoughSpace", "install_2500000000"));
}

TEST_F(PreInstallChecksTest, FullTemporaryDriveEndsInTheSpaceBoxWithoutAMove) {
    bltest::LogCapture log;
    bltest::InstalledFakeDiskSpace disks;
    disks.addDrive(sandbox_.file("c"), 900 * 1000 * 1000ull);
    disks.addDrive(sandbox_.file("d"), 40 * kGB);
    closeNextBox();
    EXPECT_FALSE(window_->checkInstallEnvironment());
    EXPECT_EQ(installBoxText(), sandbox_.file("c/Programs"));
    EXPECT_EQ(log.countStartingWith(" PC space not enough1: 900000000<=1000000000"), 1);
    EXPECT_EQ(log.countStartingWith(" ShowMsgBox: 11"), 1);
    const Json::Value events = ga4EventsUpToMarker();
    EXPECT_TRUE(hasGa4Event(events, "Other", "NoEnoughSpace", "download_900000000"));
}

// A run whose install drive has no room moves its folder to a drive that has, and goes on only
// once the window shows the moved folder: what reads the box afterwards (the finish page) finds
// the folder the product went to.
TEST_F(PreInstallChecksTest, ARunGoesOnOnlyOnceTheWindowShowsItsMovedFolder) {
    bltest::InstalledFakeDiskSpace disks;
    disks.addDrive(sandbox_.file("c"), 2500 * 1000 * 1000ull);
    disks.addDrive(sandbox_.file("d"), 4 * kGB);

    InstallRequest request = window_->installRequest();
    WindowRunEvents events(window_->GetHWND());
    std::atomic<bool> done{false};
    int before = 0;
    int after = 0;
    std::wstring shown;
    std::thread run([&] {
        uint64_t free = 0;
        before = window_->EnoughFreeSpace(true, int64_t(kGB), free, request.installDir());
        FuntionImpl::PickInstallDrive(request.installPathBox);
        events.installFolderMoved(request.installPathBox);
        window_->getInstallDir(shown);
        after = window_->EnoughFreeSpace(true, int64_t(kGB), free, request.installDir());
        done = true;
        ui::MessageLoop::Instance().WakeUp();
    });
    ui::MessageLoop::Instance().RunUntil([&] { return done.load(); });
    run.join();
    EXPECT_EQ(before, -2);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(platform::Narrow(request.installDir()).rfind(sandbox_.file("d/Programs/"), 0), 0u);
    EXPECT_EQ(shown, request.installDir());
    EXPECT_EQ(installBoxText(), sandbox_.file("d/Programs"));
}

// ---- Install folder and pending renames ----

TEST_F(PreInstallChecksTest, AnInstallFolderTheInstallerCannotUseEndsInThePathBox) {
    sandbox_.write("c/file", "not a folder");
    struct Case {
        std::string box;
        const char* reason;
    };
    const Case cases[] = {
        {sandbox_.file("c/file/Programs"), "it cannot be made"},
        {sandbox_.file("c/Pro\"grams"), "a quotation mark or a control character in it"},
        {sandbox_.file("c/Pro\x01grams"), "a quotation mark or a control character in it"},
        {sandbox_.file("c/") + std::string(1000, 'p'), "the installer's command line would be"},
    };
    config().loadSource = ConfigSource::File;  // no size check
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        bltest::LogCapture log;
        setInstallBox(c.box);
        closeNextBox();
        EXPECT_FALSE(window_->checkInstallEnvironment());
        EXPECT_EQ(log.countStartingWith(" ShowMsgBox: 4"), 1);
        EXPECT_EQ(
            log.countStartingWith(" [Error]: install folder refused: " + std::string(c.reason)), 1);
        EXPECT_TRUE(hasGa4Event(ga4EventsUpToMarker(), "Other", "FlowError", "DL009"));
        // A refused folder is not made.
        std::error_code error;
        EXPECT_FALSE(fs::exists(installDir(), error));
    }
    // A folder in which this user cannot make a file (not even root can in /proc).
    EXPECT_EQ(window_->installFolderProblem(L"/proc"), "this user cannot write in it");
    EXPECT_EQ(window_->installFolderProblem(platform::Widen(sandbox_.file("c/Programs"))), "");
    EXPECT_TRUE(fs::is_directory(sandbox_.file("c/Programs")));
    if (::geteuid() != 0) {
        fs::create_directories(sandbox_.file("c/ReadOnly"));
        fs::permissions(sandbox_.file("c/ReadOnly"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(window_->installFolderProblem(platform::Widen(sandbox_.file("c/ReadOnly"))),
                  "this user cannot write in it");
    }
}

TEST_F(PreInstallChecksTest, PendingRenamesNameTheFolderOnlyWithASeparatorAfterIt) {
    const std::wstring folder = L"/opt/Kelvo/Kelvo Snapword";
    const struct {
        const char* name;
        std::optional<platform::RegValue> value;  // nullopt: no value
        bool pending;
    } cases[] = {
        {"no value", std::nullopt, false},
        {"a file in the folder",
         platform::RegValue::Multi({L"\\??\\/tmp/a", L"", folder + L"/old.dll", L""}), true},
        {"the folder itself as a prefix of another",
         platform::RegValue::Multi({L"\\??\\/opt/Kelvo/Kelvo Snapword2/x.dll", L""}), false},
        {"the folder without a separator", platform::RegValue::Multi({folder}), false},
        {"a single string", platform::RegValue::String(L"\\??\\" + folder + L"/a"), true},
        {"no strings at all", platform::RegValue::Multi({}), false},
    };
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey key;
    ASSERT_EQ(store.createKey(platform::RegHive::LocalMachine,
                              L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", &key),
              platform::kRegSuccess);
    for (const auto& c : cases) {
        store.deleteValue(key, L"PendingFileRenameOperations");
        if (c.value) {
            ASSERT_EQ(store.setValue(key, L"PendingFileRenameOperations", *c.value),
                      platform::kRegSuccess);
        }
        EXPECT_EQ(window_->isPathPendingRename(folder), c.pending) << c.name;
    }
    ASSERT_EQ(store.deleteKey(platform::RegHive::LocalMachine,
                              L"SYSTEM\\CurrentControlSet\\Control\\Session Manager"),
              platform::kRegSuccess);
    EXPECT_FALSE(window_->isPathPendingRename(folder));
}

TEST_F(PreInstallChecksTest, AFolderQueuedForDeletionIsReportedAndTheInstallGoesOn) {
    config().loadSource = ConfigSource::File;
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey key;
    ASSERT_EQ(store.createKey(platform::RegHive::LocalMachine,
                              L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", &key),
              platform::kRegSuccess);
    ASSERT_EQ(store.setValue(key, L"PendingFileRenameOperations",
                             platform::RegValue::Multi(
                                 {L"\\??\\" + platform::Widen(installDir()) + L"/old.exe", L""})),
              platform::kRegSuccess);
    EXPECT_TRUE(window_->checkInstallEnvironment());
    EXPECT_TRUE(fs::is_directory(installDir()));
    EXPECT_TRUE(hasGa4Event(ga4EventsUpToMarker(), "Other", "ProcessNeedRestartSign", ""));
}

// ---- Running product ----

TEST_F(PreInstallChecksTest, ARunningProductStopsTheInstallWithItsBox) {
    const std::string name = "kelvo-product-" + std::to_string(getpid());
    const std::string copy = sandbox_.file(name);
    fs::copy_file("/bin/sleep", copy);
    fs::permissions(copy, fs::perms::owner_all);
    config().Process_name = platform::Widen(name);
    EXPECT_TRUE(window_->AppIsRunning());

    auto product = platform::ChildProcess::Start(copy, L"60");
    ASSERT_NE(product, nullptr);
    {
        bltest::LogCapture log;
        closeNextBox();
        EXPECT_FALSE(window_->AppIsRunning());
        EXPECT_EQ(
            log.countStartingWith(" " + name + "," + name + "ID:" + std::to_string(product->pid())),
            1);
        EXPECT_EQ(log.countStartingWith(" ShowMsgBox: 3"), 1);
    }
    // Names compare exactly: another case is another program.
    config().Process_name = platform::Widen("K" + name.substr(1));
    EXPECT_TRUE(window_->AppIsRunning());
    config().Process_name = platform::Widen(name);
    product->terminate();
    EXPECT_EQ(product->wait(10000), platform::ChildProcess::WaitResult::Exited);
    EXPECT_TRUE(window_->AppIsRunning());
}

TEST_F(PreInstallChecksTest, AnUnreadableProcessListStopsTheInstallWithoutABox) {
    bltest::LogCapture log;
    platform::SetProcessListForTesting(std::vector<platform::ProcessEntry>{});
    EXPECT_FALSE(window_->AppIsRunning());
    platform::SetProcessListForTesting(std::nullopt);
    EXPECT_EQ(log.countStartingWith(" ShowMsgBox"), 0);
}

// ---- Product service ----

TEST_F(PreInstallChecksTest, TheProductServiceIsStoppedWhenItRuns) {
    const std::string ad = "BrightloomWinAdService";
    const std::string recovery = "BrightloomDataRecoveryService";
    const struct {
        const char* name;
        int softwareId;
        bool available;
        std::optional<std::optional<ServiceState>> service;  // outer nullopt: no such service
        StopResult stopAnswer;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {"another product", 7, true, ServiceState::Running, StopResult::Stopped, 0, {}},
        {"no manager", 6, false, ServiceState::Running, StopResult::Stopped, 1, {"open manager"}},
        {"no service",
         6,
         true,
         std::nullopt,
         StopResult::Stopped,
         2,
         {"open manager", "open " + ad}},
        {"state unreadable",
         6,
         true,
         std::optional<ServiceState>(),
         StopResult::Stopped,
         3,
         {"open manager", "open " + ad, "query " + ad}},
        {"stopped already",
         6,
         true,
         ServiceState::Stopped,
         StopResult::Stopped,
         0,
         {"open manager", "open " + ad, "query " + ad}},
        {"running, stops",
         6,
         true,
         ServiceState::Running,
         StopResult::Stopped,
         0,
         {"open manager", "open " + ad, "query " + ad, "stop " + ad + " within 30000"}},
        {"running, stop refused",
         6,
         true,
         ServiceState::Running,
         StopResult::Refused,
         4,
         {"open manager", "open " + ad, "query " + ad, "stop " + ad + " within 30000"}},
        {"recovery service, stops",
         105,
         true,
         ServiceState::Running,
         StopResult::Stopped,
         0,
         {"open manager", "open " + recovery, "query " + recovery,
          "stop " + recovery + " within 30000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bltest::InstalledFakeServiceControl services;
        services.available = c.available;
        if (c.service) {
            services.services[c.softwareId == 105 ? recovery : ad] = *c.service;
        }
        services.stopAnswer = c.stopAnswer;
        config().Software_id = c.softwareId;
        EXPECT_EQ(window_->stopProductService(), c.result);
        EXPECT_EQ(services.calls(), c.calls);
    }
}

TEST_F(PreInstallChecksTest, AServiceThatDoesNotStopInTimeLetsTheInstallGoOn) {
    bltest::LogCapture log;
    bltest::InstalledFakeServiceControl services;
    services.services["BrightloomWinAdService"] = ServiceState::Running;
    services.stopAnswer = StopResult::Pending;
    config().Software_id = 6;
    EXPECT_EQ(window_->stopProductService(), 0);
    EXPECT_EQ(log.countStartingWith(
                  " [Error]: service BrightloomWinAdService has not stopped after 30000 ms"),
              1);
}

// ---- Region limit ----

TEST_F(PreInstallChecksTest, TheRegionLimitWeighsTheIpCountryAndTheUserRegion) {
    const struct {
        const char* name;
        std::vector<std::string> forbidden;
        bool force;
        std::string geo;       // options of the geolocation service
        std::string settings;  // [Settings] lines
        const char* locale;
        bool refused;
        std::wstring country;  // the stored country code afterwards
        int requests;          // geolocation requests sent
        const char* logs[3];   // lines expected, in order
    } cases[] = {
        {"IP country forbidden",
         {"US", "CA"},
         false,
         "country=CA",
         "",
         "de_DE.UTF-8",
         true,
         L"CA",
         1,
         {"IP address parse success", "current country code : CA", " Limit result is : 1, 0"}},
        {"region forbidden",
         {"US", "CA"},
         false,
         "country=DE",
         "",
         "en_US.UTF-8",
         true,
         L"DE",
         1,
         {"IP address parse success", " Limit result is : 0, 1", nullptr}},
        {"neither",
         {"US", "CA"},
         false,
         "country=DE",
         "",
         "de_DE.UTF-8",
         false,
         L"DE",
         1,
         {" Limit result is : 0, 0", nullptr, nullptr}},
        {"request failing: allowed even in a forbidden region",
         {"US", "CA"},
         false,
         "drop=1",
         "",
         "en_US.UTF-8",
         false,
         L"",
         1,
         {"Get IP address ret: 18", nullptr, nullptr}},
        {"answer not JSON: the region decides",
         {"US", "CA"},
         false,
         "reply=notjson",
         "",
         "en_US.UTF-8",
         true,
         L"",
         1,
         {"IP address parse fail", " Limit result is : 0, 1", nullptr}},
        {"a JSON array is no answer",
         {"CA"},
         false,
         "reply=array,country=CA",
         "",
         "de_DE.UTF-8",
         false,
         L"",
         1,
         {"IP address parse fail", nullptr, nullptr}},
        {"a code that is no text",
         {"CA"},
         false,
         "reply=object",
         "",
         "de_DE.UTF-8",
         false,
         L"",
         1,
         {"IP address parse success", "current country code : ", nullptr}},
        {"nothing forbidden: no request",
         {},
         false,
         "country=CA",
         "",
         "en_US.UTF-8",
         false,
         L"",
         0,
         {nullptr, nullptr, nullptr}},
        {"forced: the country is learned",
         {},
         true,
         "country=CA",
         "",
         "en_US.UTF-8",
         false,
         L"CA",
         1,
         {" Limit result is : 0, 0", nullptr, nullptr}},
        {"limit lifted",
         {"US", "CA"},
         true,
         "country=CA",
         "SkipLimit=1\n",
         "en_US.UTF-8",
         false,
         L"",
         0,
         {nullptr, nullptr, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kSimulator->writeSettings(c.geo, c.settings);
        kSimulator->sim->reset();
        setenv("LC_ALL", c.locale, 1);
        config().forbidCountries = c.forbidden;
        window_->setIpCountryCode(L"");
        bltest::LogCapture log;
        EXPECT_EQ(window_->IsNotSupport(c.force), c.refused);
        EXPECT_EQ(window_->getIpCountryCode(), c.country);
        EXPECT_EQ(
            kSimulator->sim->requests("/geo/").size() + kSimulator->sim->requests("/json/").size(),
            static_cast<unsigned>(c.requests));
        const std::vector<std::string> lines = log.messages();
        auto next = lines.begin();
        for (const char* expected : c.logs) {
            if (expected == nullptr) {
                break;
            }
            next = std::find_if(next, lines.end(), [&](const std::string& line) {
                return line.rfind(expected, 0) == 0;
            });
            EXPECT_NE(next, lines.end()) << "missing: " << expected;
        }
    }
}

TEST_F(PreInstallChecksTest, TheCountryIsAskedForOnceARun) {
    kSimulator->writeSettings("country=CA", "");
    kSimulator->sim->reset();
    config().forbidCountries = {"CA"};
    window_->setIpCountryCode(L"");
    EXPECT_TRUE(window_->IsNotSupport(false));
    kSimulator->writeSettings("country=DE", "");
    EXPECT_TRUE(window_->IsNotSupport(false));
    EXPECT_TRUE(window_->IsNotSupport(true));
    EXPECT_EQ(kSimulator->sim->requests("/geo/").size(), 1u);
    EXPECT_EQ(window_->getIpCountryCode(), L"CA");
}

// ---- Proxy settings ----

TEST_F(PreInstallChecksTest, ProxySettingsAreLoggedWithoutPasswords) {
    const struct {
        const char* http;
        const char* https;
        const char* noProxy;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0, {" Get proxy: 1, 0"}},
        {"http://proxy:3128",
         "http://proxy:3128",
         nullptr,
         2,
         {" Get proxy: 1, 0", " Proxy info2: http://proxy:3128"}},
        {"http://ann:s3cret@proxy:3128",
         nullptr,
         "localhost,.lan",
         3,
         {" Get proxy: 1, 0", " Proxy info2: http=http://ann:***@proxy:3128",
          " Proxy info3: localhost,.lan"}},
        {"http://a:b@p1:1",
         "bob:pw@p2:2",
         nullptr,
         2,
         {" Get proxy: 1, 0", " Proxy info2: http=http://a:***@p1:1;https=bob:***@p2:2"}},
    };
    for (const auto& c : cases) {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
        if (c.http)
            setenv("http_proxy", c.http, 1);
        if (c.https)
            setenv("https_proxy", c.https, 1);
        if (c.noProxy)
            setenv("no_proxy", c.noProxy, 1);
        bltest::LogCapture log;
        EXPECT_EQ(window_->GetIEProxyConfig(), c.result);
        std::vector<std::string> lines;
        for (const auto& line : log.messages()) {
            if (line.rfind(" Get proxy", 0) == 0 || line.rfind(" Proxy info", 0) == 0) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
