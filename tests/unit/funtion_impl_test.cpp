#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Backend.h"
#include "src/FuntionImpl.h"
#include "tests/support/FakeDiskSpace.h"

using namespace FuntionImpl;

TEST(FuntionImpl, PackageChannelBySiteAndUrl) {
    const struct {
        int site;
        const char* url;
        const char* channel;
    } cases[] = {
        {1, "", "BL"},
        {2, "https://dl.example/Kelvo_Bing_setup.exe", "Bing"},  // the URL is lower-cased first
        {2, "https://dl.example/kelvo_bing.exe", "Bing"},
        {2, "https://dl.example/kelvo_yahoo_x.exe", "Yahoo"},
        {2, "https://dl.example/kelvo_bingo.exe", "BLNET"},
        {54, "", "ZHCN"},
        {118, "", "ZHCN"},
        {66, "https://x/KELVO_SABLECRESTFREE.exe", "SablecrestFree"},
        {66, "https://x/kelvo_sablecrestfree_exe", "Sablecrest"},
        {84, "https://x/kelvo_sablecrestbing.exe", "sablecrestnet-bing"},
        {84, "https://x/kelvo.exe", "sablecrestnet"},
        {133, "", "OrvelSoftware"},
        {290, "", "OrvelSoftware"},
        {188, "", "Kelvo"},
        {389, "", "VideoTranslatorVantorel"},
        {412, "", "MarrowindTessary"},
        {999, "", "999"},
        {-3, "", "-3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPackageChannel(c.site, c.url), c.channel) << c.site << " " << c.url;
    }
}

TEST(FuntionImpl, UrlHostCdnAndSuffixRules) {
    const struct {
        const wchar_t* url;
        const wchar_t* host;
    } hosts[] = {
        {L"https://DL.Example.COM/path/file.exe", L"dl.example.com"},
        {L"http://127.0.0.1:8080/x", L"127.0.0.1:8080"},
        {L"www.example.com/x", L"www.example.com"},
        {L"https://localhost/no-dot", L""},
        {L"https://example.com", L""},  // no '/' after the '.'
        {L"", L""},
    };
    for (const auto& c : hosts) {
        EXPECT_EQ(GetUrlHost(c.url), c.host) << c.url;
    }
    EXPECT_TRUE(IsCdnUrl(std::string("https://cdn.example/x")));
    EXPECT_TRUE(IsCdnUrl(std::wstring(L"http://dl.example/x")));
    EXPECT_FALSE(IsCdnUrl(std::string("https://www.example/cdn.x")));
    EXPECT_TRUE(EndsWithExe(L"setup.exe"));
    EXPECT_FALSE(EndsWithExe(L"SETUP.EXE"));
    EXPECT_FALSE(EndsWithExe(L"exe"));

    EXPECT_EQ(GetSuffixTail(L"2024010112345678901234567"), L"34567");
    EXPECT_EQ(GetSuffixTail(L"20240101123456789012"), L"");  // exactly 20
    EXPECT_EQ(GetSuffixTail(L"1024010112345678901234567"), L"");
}

TEST(FuntionImpl, ReplaceAllContinuesAfterTheReplacement) {
    const struct {
        std::wstring text, pattern, replacement, result;
        int count;
    } cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa", 3}, {L"C:\\a\\b", L"\\", L"/", L"C:/a/b", 2},
        {L"abcabc", L"abc", L"", L"", 2},    {L"abc", L"", L"x", L"abc", 0},
        {L"", L"a", L"x", L"", 0},           {L"xyz", L"q", L"x", L"xyz", 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.count);
        EXPECT_EQ(c.text, c.result);
    }
}

TEST(FuntionImpl, PickInstallDriveMovesToTheRoomiestFixedNonUsbDrive) {
    using platform::DriveInfo;
    const auto drive = [](const char* root, uint64_t free, int bus = platform::kBusSata) {
        return DriveInfo{root, "/dev/x", bus, free};
    };
    const struct {
        const char* name;
        std::vector<DriveInfo> drives;
        const wchar_t* path;
        const wchar_t* result;
    } cases[] = {
        {"already best", {drive("/", 900), drive("/data", 100)}, L"/opt/Kelvo", L"/opt/Kelvo"},
        {"to another mount",
         {drive("/", 100), drive("/data", 900)},
         L"/opt/Kelvo",
         L"/data/opt/Kelvo"},
        {"back to root", {drive("/", 900), drive("/data", 100)}, L"/data/Kelvo", L"/Kelvo"},
        {"usb never",
         {drive("/", 100), drive("/media/usb", 9000, platform::kBusUsb)},
         L"/opt/Kelvo",
         L"/opt/Kelvo"},
        {"tie keeps the first", {drive("/", 500), drive("/data", 500)}, L"/data/K", L"/K"},
        {"longest mount wins",
         {drive("/", 1), drive("/home", 2), drive("/home/u/big", 3)},
         L"/home/u/opt",
         L"/home/u/big/u/opt"},
        {"prefix is not a mount",
         {drive("/", 900), drive("/home", 100)},
         L"/homework/K",
         L"/homework/K"},
        {"no drives", {}, L"/opt/Kelvo", L"/opt/Kelvo"},
        {"unknown free space",
         {drive("/", 100), {"/data", "/dev/y", 11, std::nullopt}},
         L"/opt/K",
         L"/opt/K"},
    };
    for (const auto& c : cases) {
        bltest::InstalledFakeDiskSpace disks;
        for (const DriveInfo& d : c.drives) {
            disks.addDrive(d.mountPoint, d.freeBytes, d.busType);
        }
        std::wstring path = c.path;
        PickInstallDrive(path);
        EXPECT_EQ(path, c.result) << c.name;
    }
}

TEST(FuntionImpl, OsNameFromBuildWindowsFactsAndPlatform) {
    const auto facts = [](int major, int minor, bool server = false, bool amd64 = false,
                          bool r2 = false, bool nt = true) {
        WindowsVersionFacts f;
        f.known = true;
        f.major = major;
        f.minor = minor;
        f.server = server;
        f.amd64 = amd64;
        f.r2 = r2;
        f.ntPlatform = nt;
        return f;
    };
    const struct {
        const wchar_t* build;
        WindowsVersionFacts facts;
        const char* name;
    } cases[] = {
        {L"22000", facts(10, 0), "Windows 11"},
        {L"21999", facts(10, 0), "Windows 10"},
        {L"22631", WindowsVersionFacts{}, "Windows 11"},
        {L"", facts(6, 3), "Windows 8.1"},
        {L"", facts(6, 3, true), "Windows 8.1"},
        {L"", facts(4, 0), "Windows NT 4.0"},
        {L"", facts(4, 0, false, false, false, false), "Windows 95"},
        {L"", facts(4, 10), "Windows 98"},
        {L"", facts(4, 90), "Microsoft Windows Me"},
        {L"", facts(5, 0), "Windows 2000"},
        {L"", facts(5, 1, true), "Windows XP"},
        {L"", facts(5, 2, false, true), "Windows XP Professional x64 Edition"},
        {L"", facts(5, 2, false, false), "Windows Server 2003"},
        {L"", facts(5, 2, true, true, true), "Windows Server 2003 R2"},
        {L"", facts(6, 0), "Windows Vista"},
        {L"", facts(6, 0, true), "Windows Server 2008"},
        {L"", facts(6, 1), "Windows 7"},
        {L"", facts(6, 1, true), "Windows Server 2008 R2"},
        {L"", facts(6, 2), "Windows 8"},
        {L"", facts(6, 2, true), "Windows Server 2012"},
        {L"", facts(6, 4), ""},
        {L"", facts(5, 3), ""},
        {L"", facts(3, 51), "Error"},
        {L"", facts(10, 1), "Error"},
        {L"19045", WindowsVersionFacts{}, "Debian GNU/Linux 12 (bookworm)"},
        {L"abc", WindowsVersionFacts{}, "Debian GNU/Linux 12 (bookworm)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsNameOf(c.build, c.facts, "Debian GNU/Linux 12 (bookworm)"), c.name)
            << c.facts.major << "." << c.facts.minor;
    }
}

// A window backend whose display is a 4K screen at 150 %.
class LargeDisplayBackend : public ui::IWindowBackend {
public:
    const char* Name() const override { return "large-display"; }
    void WindowCreated(ui::CWindowWnd&) override {}
    void WindowDestroyed(ui::CWindowWnd&) override {}
    void WindowChanged(ui::CWindowWnd&) override {}
    void Invalidate(ui::CWindowWnd&) override {}
    ui::DisplayInfo Display() const override { return {3840, 2160, 150}; }
};

TEST(FuntionImpl, DisplayScaleAndProcessWideValues) {
    int width = 0;
    int height = 0;
    EXPECT_DOUBLE_EQ(GetDisplayScale(&width, &height), 1.0);  // headless
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    ui::BackendBundle largeDisplay;
    largeDisplay.windows = std::make_unique<LargeDisplayBackend>();
    ui::InstallBackend(std::move(largeDisplay));
    EXPECT_DOUBLE_EQ(GetDisplayScale(&width, &height), 1.5);
    EXPECT_EQ(width, 3840);
    EXPECT_EQ(height, 2160);
    EXPECT_DOUBLE_EQ(GetDisplayScale(nullptr, nullptr), 1.5);
    ui::InstallBackend({});

    SetMainWindowClassName(L"BL_UI_Frame_188");
    EXPECT_EQ(GetMainWindowClassName(), L"BL_UI_Frame_188");
    EXPECT_EQ(GetInstanceMutex(), nullptr);
}
