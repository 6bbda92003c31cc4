// The three entry points that the web statistics library exports with C linkage, for this
// program and for other programs that load the library (or the downloader) and call them by name.
#pragma once

#include "weblog/IWebLog.h"

#define BL_EXPORT extern "C" __attribute__((visibility("default")))

// A new client, or null when memory is exhausted.
BL_EXPORT IWebLog* CreateExportObj();
// Destroys a client made by CreateExportObj; null is ignored.
BL_EXPORT void DestroyExportObj(IWebLog* object);
// Records the usage operation `opId` at the web-log service in the background; always 0.
BL_EXPORT int NSISLog(int opId, int softwareId, int languageId, int siteId);
