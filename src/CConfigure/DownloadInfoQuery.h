// Who asks the update service when, and how the two askers share the configuration record: the
// background prefetch started at window start, and the install worker, which completes the
// download information if the prefetch has not. Both hold the record's lock while they read or
// write the download information; the HTTP transfers run outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "src/CConfigure/CConfigure.h"

// "/queryDownloaderV2?LanguageId=%d&SoftWareID=%d&SiteID=%d" and, on a 64-bit system,
// "&package_type=2". The service's SoftWareID carries the downloader identifier.
std::string DownloadInfoPathAndQuery(int32_t languageId, int32_t downloaderId, int32_t siteId,
                                     bool is64BitSystem);

// The prefetch thread's work: one query, then a parse unless the worker has started meanwhile
// (checked under the lock, so the two never both write the record).
void PrefetchDownloadInfo(CConfigure& configure, const std::atomic<bool>& workerStarted);

// The install worker's step: sets workerStarted, then, unless the information is loaded, runs
// one query (with `creepTimer(true)` before and `creepTimer(false)` after it), parses the reply
// and falls back to the product rows. Logs the result when loaded.
void CompleteDownloadInfo(CConfigure& configure, std::atomic<bool>& workerStarted,
                          const CConfigure::ProductRows& productRows,
                          const std::function<void(bool)>& creepTimer);
