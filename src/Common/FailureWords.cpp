/*
 * Maps the messages that end a run to labels and sentences, and prepares hosts and paths for a
 * terminal. RunFailure takes its label from LabelOf, so both read the same message and wParam
 * pair, and adds DownloadWords for a failed download. The meaning of wParam depends on the
 * message: the same number under another message is another failure. HostOf and ShortPath pass
 * their results through Printable, whereas RunFailure inserts the host as given, so it should
 * receive one that HostOf made.
 */
#include "src/Common/FailureWords.h"

#include <cstdio>

#include "src/Common/WindowMessages.h"
#include "src/engine/EnumErrorCode.h"

namespace FailureWords {
namespace {

// Control characters (and DEL) would move a terminal's cursor or change its colours.
std::string Printable(std::string text) {
    for (char& c : text) {
        // Through unsigned char, bytes from 0x80 up stay large and are kept, so UTF-8 names
        // survive; as a signed char they would be negative and turn into '?'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return text;
}

std::string Label(int number) {
    char label[16];
    // Padded to three digits: 8 becomes "DL008" and 12 becomes "DL012".
    std::snprintf(label, sizeof label, "DL%03d", number);
    return label;
}

std::string DownloadWords(int result, const std::string& host) {
    // An empty host still has to leave a readable sentence, so a general noun stands in for it.
    const std::string server = host.empty() ? std::string("the server") : host;
    switch (result) {
        case EC_GET_CONTENT_LENGTH_FAIL:
            return "could not connect to " + server + ", or it did not serve the package";
        case EC_OPEN_LOCAL_FILE_FAIL:
            return "the package file could not be written in its folder";
        case EC_CREATE_THREADS_FAIL:
            return "the download could not start its threads";
        case EC_NETWORK_NOT_ALIVE:
            return "the network is down";
        case EC_NO_SPEED_TIMEOUT:
            return "no byte came from " + server + " for 30 seconds (time-out)";
        case EC_CDN_FAIL:
            return "too many requests to " + server + " failed";
        case EC_DOWNLOAD_INCOMPLETE:
            return "the download from " + server + " ended before the whole package had come";
        case EC_TOO_MANY_REDIRECTS:
            return server + " redirected too many times";
        case 14:
            return "no usable package address";
        case EC_FILE_TOO_SMALL:
            return "the file from " + server + " is too small to be the package";
        case EC_DISK_FULL:
            return "the volume of the package folder is full";
        // Results without a sentence of their own land here; RunFailure still prints the number,
        // so they can be told apart.
        default:
            return "the download failed";
    }
}

}  // namespace

std::string LabelOf(ui::UINT message, ui::WPARAM wParam) {
    namespace m = WindowMessages;
    switch (message) {
        case m::kDownloadFailed:
            switch (wParam) {
                case EC_NETWORK_NOT_ALIVE:
                    return Label(10);
                case EC_NO_SPEED_TIMEOUT:
                    return Label(11);
                case EC_GET_CONTENT_LENGTH_FAIL:
                    return Label(12);
                case EC_TOO_MANY_REDIRECTS:
                    return Label(22);
                case 14:  // no usable package address
                    return Label(23);
                // Several results that DownloadWords tells apart, such as a full disk and a file
                // that is too small, share DL017. A new label here has no effect on the wording
                // there.
                default:
                    return Label(17);
            }
        case m::kSignatureInvalid:
            return Label(wParam == 15 ? 15 : 14);
        case m::kInstallerTimedOut:
            // This message covers more than time-outs: 24, 25 and 26 are passed on as their own
            // labels, and other values become DL016. RunFailure splits the same three values, so
            // the two switches must change together.
            return Label(wParam == 24 || wParam == 25 || wParam == 26 ? static_cast<int>(wParam)
                                                                      : 16);
        case m::kNoSpace:
            return Label(wParam == 9 ? 9 : 8);
        default:
            return {};
    }
}

std::string RunFailure(ui::UINT message, ui::WPARAM wParam, const std::string& host) {
    namespace m = WindowMessages;
    // For a message that ends no run this is empty, and the switch below returns an empty text as
    // well.
    const std::string label = LabelOf(message, wParam);
    switch (message) {
        case m::kDownloadFailed:
            return "download: " + DownloadWords(static_cast<int>(wParam), host) + " (result " +
                   std::to_string(wParam) + ", " + label + ")";
        case m::kSignatureInvalid:
            return std::string("the package could not be verified: its signature is not valid") +
                   (wParam == 15 ? " and its MD5 does not match" : "") + "; nothing was run (" +
                   label + ")";
        case m::kInstallerTimedOut:
            switch (wParam) {
                case 24:
                    return "the installer could not be started (" + label + ")";
                case 25:
                    return "the installer's command line cannot be built from these values (" +
                           label + ")";
                case 26:
                    return "the installer reported a failure (" + label + ")";
                default:
                    return "the installer did not finish in time (" + label + ")";
            }
        case m::kNoSpace:
            return wParam == 9
                       ? "the drive with room cannot take the install folder (" + label + ")"
                       : "not enough disk space (" + label + ")";
        default:
            return {};
    }
}

std::string FolderRefusal(InstallFlow::FolderRefusal reason) {
    switch (reason) {
        case InstallFlow::FolderRefusal::Unquotable:
            return "it holds a quotation mark or a control character, which no installer "
                   "command line can carry";
        case InstallFlow::FolderRefusal::Unwritable:
            return "it cannot be made, or this user cannot write in it";
        case InstallFlow::FolderRefusal::TooLong:
            // One less than the constant, because CommandLine::fits() requires a length below
            // 1024: 1023 characters is the longest line accepted.
            return "it is too long: the installer's command line would pass its limit of " +
                   std::to_string(InstallFlow::kMaxCommandLine - 1) + " characters";
        case InstallFlow::FolderRefusal::None:
            break;
    }
    return {};
}

std::string HostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const size_t start = scheme + 3;
    // The authority ends at the first of these marks, so an '@' later in the path or query is not
    // taken for the end of a user name.
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    // Searched from the end, so a password that itself contains '@' is removed whole:
    // "u:p@q@host:80" leaves "host:80".
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    return Printable(authority);
}

std::string ShortPath(const std::string& path, const std::string& home) {
    std::string folder = home;
    // Without its trailing slashes the home folder compares alike however it was written. A home
    // of "/" becomes empty, which turns the shortening off.
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    std::string text = path;
    // The match must end at a folder boundary: with home "/home/u", "/home/u/x" becomes "~/x", but
    // "/home/user2/x" stays as it is.
    if (!folder.empty() && text.compare(0, folder.size(), folder) == 0 &&
        (text.size() == folder.size() || text[folder.size()] == '/')) {
        text = "~" + text.substr(folder.size());
    }
    return Printable(text);
}

}  // namespace FailureWords
