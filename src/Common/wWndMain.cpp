// Process entry: reads the build's downloader id from the skin, hands a second launch over to the
// window already open, sets up the skin, creates the main window (which loads the product
// configuration and opens the diagnostic log), claims the single-instance mutex, refuses
// forbidden regions, runs the message loop and shuts down in order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AllocatorArenas.h"
#include "platform/BackgroundThread.h"
#include "platform/ExecutablePath.h"
#include "platform/FileVersion.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/Resources.h"
#include "platform/TerminationSignals.h"
#include "platform/Text.h"
#include "platform/UnixSocketHandover.h"
#include "platform/ZipArchive.h"
#include "platform/ui/Backend.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CWindowWnd.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "settings/LocalSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/UnattendedRun.h"
#include "src/FuntionImpl.h"
#include "src/controls/CustomControls.h"
#include "src/usage/DiagnosticLog.h"
#include "src/usage/SingleUserLog.h"

namespace {

// The downloader id as the product file writes it: the text from two characters past the first
// "=" after "Downloader_id" up to the next double quote. nullopt when the skin or its product
// file cannot be read.
std::optional<std::string> ReadDownloaderId() {
    const auto skin =
        platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
    if (!skin || skin->empty()) {
        return std::nullopt;
    }
    const auto archive = platform::ZipArchive::OpenFromMemory(*skin);
    if (!archive) {
        return std::nullopt;
    }
    const auto file = archive->ReadItem("configure/configure.xml");
    if (!file) {
        return std::nullopt;
    }
    // The product file starts with a UTF-8 byte-order mark.
    const std::string_view text = std::string_view(*file).substr(std::min<size_t>(3, file->size()));
    const size_t key = text.find("Downloader_id");
    const size_t equals = key == std::string_view::npos ? key : text.find('=', key);
    if (equals == std::string_view::npos || equals + 2 > text.size()) {
        return std::string();
    }
    const size_t quote = text.find('"', equals + 2);
    if (quote == std::string_view::npos) {
        return std::string();
    }
    return std::string(text.substr(equals + 2, quote - equals - 2));
}

// Tests run the window without a display, as the unattended mode does.
bool HeadlessWindowWanted() {
    const char* headless = std::getenv("BL_HEADLESS");
    return headless != nullptr && std::string_view(headless) == "1";
}

void SetUpSkin() {
    ui::CPaintManagerUI::SetResourceType(ui::UILIB_ZIPRESOURCE);
    ui::CPaintManagerUI::SetResourcePath(ui::CPaintManagerUI::GetInstancePath() + L"skin/");
    const auto skin =
        platform::FindResource(platform::kZipResourceType, platform::kSkinZipResourceId);
    if (skin && !skin->empty()) {
        ui::CPaintManagerUI::SetResourceZip(skin->data(), skin->size());
    }
    RegisterCustomControls();
}

// A query or worker still running is not waited for; the process ends before static
// destruction and the TLS library's clean-up can pull anything from under it.
int EndProcess(int status) {
    if (platform::BackgroundThread::AnyRunning()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ShareAllocatorArenas();
    // "debug" alone opens the console: here the diagnostic log is echoed to standard output.
    // Without it a windowed run prints nothing.
    const bool debug = argc == 2 && std::string_view(argv[1]) == "debug";
    DiagnosticLog::SetEchoToStandardOutput(debug);

    std::optional<UnattendedRun> unattended;
    if (argc > 1 && !debug) {
        const UnattendedRun::Parsed parsed =
            UnattendedRun::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (parsed.help) {
            std::fputs(UnattendedRun::Usage().c_str(), stdout);
            return 0;
        }
        if (parsed.version) {
            std::printf("bl-downloader %s\n", platform::OwnFileVersion().c_str());
            return 0;
        }
        if (!parsed.error.empty()) {
            std::fprintf(stderr, "bl-downloader: %s\n%s", parsed.error.c_str(),
                         UnattendedRun::Usage().c_str());
            return UnattendedRun::kOtherFailure;
        }
        if (parsed.unattended) {
            unattended.emplace(parsed.options);
        }
    }
    // Real windows when a display is there; an unattended run always runs them headless. A
    // window nobody can see would wait for ever: without a display the program says what it
    // needs and ends, unless a test asks for the headless window (BL_HEADLESS=1).
    if (!unattended) {
        if (auto gtk = ui::gtk::BackendForDisplay()) {
            ui::InstallBackend(std::move(*gtk));
        } else if (!HeadlessWindowWanted()) {
            std::fputs(UnattendedRun::NoDisplayMessage().c_str(), stderr);
            return UnattendedRun::kOtherFailure;
        }
    }

    // This thread is the UI thread. A request to end the program closes the main window the
    // ordinary way once the message loop runs (while an installer runs, once it has finished).
    // A second request ends the program at once; an installer still running is left to finish
    // on its own rather than cut half-way, and the run records no result it does not know.
    ui::MessageLoop::Instance().BindToCurrentThread();
    platform::TerminationSignals termination;
    const bool printsStages = unattended.has_value();
    termination.Watch(
        [] {
            ui::MessageLoop::Instance().PostTask([] {
                const std::wstring className = FuntionImpl::GetMainWindowClassName();
                const ui::HWND main =
                    ui::FindWindow(className.empty() ? std::wstring(L"BL_UI_Frame") : className);
                if (main != nullptr) {
                    ui::PostMessage(main, ui::WM_CLOSE, 0, 0);
                } else {
                    ui::PostQuitMessage(0);
                }
            });
        },
        [printsStages](int signalNumber) {
            const int installer = InstallUIMainWnd::RunningInstallerPid();
            std::string words =
                "ended at once by a second request (signal " + std::to_string(signalNumber) + ")";
            if (installer != 0) {
                words += "; the installer (pid " + std::to_string(installer) +
                         ") is left to finish on its own";
            }
            BL_LOG << " " << words;
            el::Loggers::flushAll();
            if (printsStages) {
                std::printf("%s\nexit %d\n", words.c_str(), 128 + signalNumber);
            }
            std::fflush(nullptr);
        });

    platform::UnixSocketHandover handover;
    std::wstring className;
    if (const auto id = ReadDownloaderId()) {
        className = L"BL_UI_Frame_" + platform::Widen(*id);
        InstallUIMainWnd::SetWindowClassName(className);
        FuntionImpl::SetMainWindowClassName(className);
        if (!isAutoRun() && handover.AskToRaise(platform::Narrow(className))) {
            if (unattended) {
                unattended->finish(UnattendedRun::kAnotherInstance,
                                   "refused: another instance is running");
                return unattended->status();
            }
            return 0;
        }
    }

    SetUpSkin();
    FuntionImpl::AuthorizeProgramInFirewall(platform::Widen(platform::ExecutablePath()));

    auto* window = new InstallUIMainWnd();
    const ui::HWND hwnd =
        window->Create(nullptr, L"Kelvo Snapword",
                       ui::WS_POPUP | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX, 0, 0, 0, 600, 400);
    if (hwnd == nullptr) {
        delete window;
        return 0;
    }

    const int downloaderId = window->config->Downloader_id;
    // Lives as long as the process: the install worker releases it before it starts the
    // program again.
    static auto* const instanceMutex =
        new platform::NamedMutex("NBR_Downloader_" + std::to_string(downloaderId));
    const bool owned = instanceMutex->try_lock();
    FuntionImpl::SetInstanceMutex(owned ? instanceMutex : nullptr);
    // Without a lock file another instance could run unseen: that run ends as a second one does.
    const bool unlocked = owned && !instanceMutex->isCrossProcess();
    if (!isAutoRun() && (!owned || unlocked)) {
        if (unlocked) {
            BL_LOG << " [Error]: the single-instance lock could not be had ("
                   << instanceMutex->crossProcessError() << "), id is: " << downloaderId;
        } else {
            BL_LOG << " Already exist instance, id is: " << downloaderId;
        }
        if (unattended) {
            unattended->finish(UnattendedRun::kAnotherInstance,
                               unlocked ? "refused: the single-instance lock could not be had"
                                        : "refused: another instance is running");
        }
        // The window already asked the update service and reported the start: those threads
        // must not meet the library clean-up of a plain return.
        CSingleUserLog::GetInstance()->WaitThreadForExit();
        return EndProcess(unattended ? unattended->status() : 0);
    }

    // A later launch brings this window to the front; a request to end the program closes it.
    handover.Listen(platform::Narrow(window->GetWindowClassName()), [hwnd] {
        ui::MessageLoop::Instance().PostTask([hwnd] {
            if (ui::IsWindow(hwnd)) {
                BL_LOG << " Another launch brings the window to the front";
                ui::SwitchToThisWindow(hwnd);
            }
        });
    });

    if (unattended) {
        unattended->attach(window);
    }
    if (window->IsNotSupport(false)) {
        if (unattended) {
            unattended->finish(UnattendedRun::kRegionRefused,
                               "refused: the product is not offered in this region");
        }
        window->ShowMessageBox(MSG_NOT_SUPPORT_COUNTRY, false);
        CSingleUserLog::GetInstance()->AddGA4Log("Other", "CountryStartupForbided", "", false);
        ui::SendMessage(hwnd, ui::WM_CLOSE, 0, 0);
    } else {
        window->CenterWindow();
        window->ShowWindow(true, true);
        if (unattended) {
            unattended->begin();
        }
        ui::CPaintManagerUI::MessageLoop();
    }

    BL_LOG << " Wait exit 1";
    ui::CPaintManagerUI::Term();
    if (owned && FuntionImpl::GetInstanceMutex() == instanceMutex) {
        instanceMutex->unlock();
    }
    FuntionImpl::SetInstanceMutex(nullptr);
    BL_LOG << " Wait exit 2";
    CSingleUserLog::GetInstance()->WaitThreadForExit();
    BL_LOG << " Wait exit 3";
    const int status = unattended ? unattended->status() : 0;
    if (unattended) {
        std::printf("exit %d\n", status);
    }
    return EndProcess(status);
}
