// Messages that other threads post to the main window (lParam 0), and the main window's timers.
// The numbers are fixed: the install worker, the banner thread and the message box post them.
#pragma once

#include "platform/ui/UiDefs.h"

namespace WindowMessages {

inline constexpr ui::UINT kBannerReady = ui::WM_USER + 1558;       // banner pictures arrived
inline constexpr ui::UINT kClearAppData = ui::WM_USER + 1919;      // delete package and resume file
inline constexpr ui::UINT kDownloadFailed = ui::WM_USER + 1920;    // wParam: download result
inline constexpr ui::UINT kPackageFetched = ui::WM_USER + 1921;    // not an installer: kept as is
inline constexpr ui::UINT kCheckStarted = ui::WM_USER + 1922;      // MD5 and signature check
inline constexpr ui::UINT kInstallerStarted = ui::WM_USER + 1923;  // installer process runs
// wParam of the failures below: the number of their failure label (24 for "DL024"), or 0.
inline constexpr ui::UINT kInstallerTimedOut = ui::WM_USER + 1924;  // installer ran too long
inline constexpr ui::UINT kInstalled = ui::WM_USER + 1925;          // installation finished
inline constexpr ui::UINT kSignatureInvalid = ui::WM_USER + 1926;   // nothing installed
inline constexpr ui::UINT kNoSpace = ui::WM_USER + 1927;            // not enough disk space
inline constexpr ui::UINT kProgress = ui::WM_USER + 1928;           // wParam: percent
inline constexpr ui::UINT kStartProduct = ui::WM_USER + 1929;       // start the product now

// Window timers.
inline constexpr ui::UINT kBannerTimer = 2000;      // next banner page
inline constexpr ui::UINT kInfoQueryTimer = 2001;   // creeping progress during the info query
inline constexpr ui::UINT kCheckTimer = 1920;       // creeping progress during the package check
inline constexpr ui::UINT kInstallerTimer = 1921;   // creeping progress while the installer runs
inline constexpr ui::UINT kAutoInstallTimer = 666;  // unattended run: press Install
inline constexpr ui::UINT kAutoRetryTimer = 888;    // unattended run: press Retry

}  // namespace WindowMessages
