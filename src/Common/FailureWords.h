// What a failed run says: the failure label ("DL012") that a worker message stands for, the
// same words for people on the shell ("could not connect to dl.example.com"), and paths and
// host names made fit to print.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/UiDefs.h"
#include "src/Common/InstallFlow.h"

namespace FailureWords {

// The failure label of a worker message that ends a run (its wParam tells which, as the worker
// posts it); empty for any other message.
std::string LabelOf(ui::UINT message, ui::WPARAM wParam);

// What ended a run, in words, for a message that ends one; empty for any other message. `host`
// is the host of the package address in use (may be empty).
std::string RunFailure(ui::UINT message, ui::WPARAM wParam, const std::string& host);

// Why an install folder was refused, in words.
std::string FolderRefusal(InstallFlow::FolderRefusal reason);

// The host (and port) of a URL, without any user name or password; empty when there is none.
// Characters that a terminal would act on are replaced by '?'.
std::string HostOf(const std::string& url);

// A path as people read it: the home folder as "~". Characters that a terminal would act on
// are replaced by '?'.
std::string ShortPath(const std::string& path, const std::string& home);

}  // namespace FailureWords
