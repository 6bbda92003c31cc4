/*
 * Builds the segment plan of a package download, keeps it in an XML resume file and hands its
 * segments out. loadDownloadTask reuses a stored plan if the file, the local package and the
 * length the server names now all agree; otherwise it clears the plan and makes a new one. Both
 * ways probe the server through getContentLength, which also moves remotePath_ on to the address
 * the redirects lead to. Segments then leave the queue through getNextTask, and handOutRunAfter
 * adds the untouched neighbours that follow.
 */
#include "src/engine/CDownloadTaskManager.h"

#include <curl/curl.h>
#include <tinyxml2.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "src/engine/CLibcurlTool.h"
#include "src/engine/ResponseHeaders.h"
#include "src/usage/SingleUserLog.h"

namespace {

// generateDownloadTask joins five notes by index and its log text names five tries, so those
// places have to change along with this number.
constexpr int kProbeAttempts = 5;
// A Location that does not come with a redirect would otherwise be probed forever.
constexpr int kMaxProbesPerLength = 10;
// Larger claims are not an installer package; planning them would exhaust memory.
constexpr int64_t kMaxContentLength = int64_t{256} << 30;
// A plan of the largest length takes about 80 MB as text; more is not a resume file of ours.
constexpr int64_t kMaxResumeFileBytes = int64_t{128} << 20;

bool ParseInt64(const char* text, int64_t& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtoll reports overflow only through errno, which it does not clear itself. Together with
    // the check that the whole text was used, "12x" and a number beyond 64 bits are refused, and
    // value then stays as it was.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    value = parsed;
    return true;
}

// `location` resolved against `base`; empty when it is not an http or https address.
std::string ResolveLocation(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
        url.reset(curl_url());
    }
    if (!url || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return std::string();
    }
    char* scheme = nullptr;
    char* full = nullptr;
    std::string result;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (platform::EqualsIgnoreCaseAscii(scheme, "http") ||
         platform::EqualsIgnoreCaseAscii(scheme, "https")) &&
        curl_url_get(url.get(), CURLUPART_URL, &full, 0) == CURLUE_OK) {
        result = full;
    }
    // Either pointer may still be null here, which curl_free accepts.
    curl_free(scheme);
    curl_free(full);
    return result;
}

// The CDN edge and cache status of a header text (empty when none shows), logged and reported.
std::string DetectCdn(const ResponseHeaders& headers) {
    const std::optional<std::string> status = headers.first("CF-Cache-Status");
    const std::optional<std::string> ray = headers.first("CF-RAY");
    if (status && ray) {
        // The part after the dash is the edge: a ray of "12ab-FRA" with status "HIT" gives
        // "FRA/HIT". A ray without a dash falls through to X-Cache.
        const size_t dash = ray->find('-');
        if (dash != std::string::npos) {
            const std::string location = ray->substr(dash + 1);
            const std::string cdn = location + "/" + *status;
            BL_LOG << " Cdn result: " << *status << ", " << location;
            CSingleUserLog::GetInstance()->AddGA4Log("Download", "3.CDNStatus", cdn.c_str(), false);
            return cdn;
        }
    }
    if (const std::optional<std::string> cache = headers.first("X-Cache")) {
        BL_LOG << " Cdn result: " << *cache;
        CSingleUserLog::GetInstance()->AddGA4Log("Download", "3.CDNStatus", cache->c_str(), false);
        return *cache;
    }
    return std::string();
}

// The total of a Content-Range value ("bytes 0-0/1234"); -1 when it shows none.
int64_t RangeTotal(const std::string& value) {
    const size_t slash = value.find('/');
    if (slash == std::string::npos)
        return -1;
    return ResponseHeaders::Decimal(platform::TrimBlanks(value.substr(slash + 1))).value_or(-1);
}

// The package length announced by the last response of a header text; 0 when none, and 0 for
// an error answer, whose length is that of its error text.
int64_t LengthFromHeaders(const ResponseHeaders& headers) {
    const int status = headers.lastStatus();
    if (status < 200 || status > 299) {
        return 0;
    }
    // Content-Range goes first because the Content-Length of a partial answer counts only the part
    // sent: "bytes 0-0/1234" comes with a length of 1, while the package has 1234 bytes.
    if (const std::optional<std::string> range = headers.inLastResponse("Content-Range")) {
        return std::max<int64_t>(0, RangeTotal(*range));
    }
    if (const std::optional<std::string> length = headers.inLastResponse("Content-Length")) {
        return ResponseHeaders::Decimal(*length).value_or(0);
    }
    return 0;
}

// The last segment of a URL's path ("pkg.exe" of "https://h/a/pkg.exe?sig=1"); empty when the
// URL does not parse.
std::string UrlFileName(const std::string& address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    char* path = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK) {
        return std::string();
    }
    std::string text = path;
    curl_free(path);
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole text is returned.
    return text.substr(text.rfind('/') + 1);
}

void PrintChild(tinyxml2::XMLPrinter& printer, const char* name, const std::string& text) {
    printer.OpenElement(name);
    // PushText escapes the text, so the & in an address's query does not break the XML.
    printer.PushText(text.c_str());
    printer.CloseElement();
}

}  // namespace

CDownloadTaskManager::CDownloadTaskManager(std::string remotePath, std::string localPath,
                                           std::string taskFilePath)
    : remotePath_(std::move(remotePath)),
      localPath_(std::move(localPath)),
      taskFilePath_(std::move(taskFilePath)) {}

CDownloadTaskManager::~CDownloadTaskManager() = default;

// The response code is dropped here because getContentLength takes the status from the header
// text. The return value is the curl code.
int CDownloadTaskManager::probeHeader(const std::string& url, std::string& headerText) {
    CLibcurlTool tool;
    tool.setShare(curlShare_, shareConnections_);
    long responseCode = 0;
    return tool.GetHeader(url, headerText, responseCode);
}

int CDownloadTaskManager::probeFirstByte(const std::string& url, std::string& headerText) {
    CLibcurlTool tool;
    tool.setShare(curlShare_, shareConnections_);
    long responseCode = 0;
    return tool.GetFirstByteHeader(url, headerText, responseCode);
}

// generateDownloadTask calls this after each failed attempt, the last included, so five failures
// add half a second.
void CDownloadTaskManager::pauseAfterFailedProbe() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Returns the package length, or 0 when none was found, with code holding the curl result of the
// last request made. remotePath_ is moved on at each hop and stays moved on failure, so a repeated
// call goes on from the last address reached.
int64_t CDownloadTaskManager::getContentLength(int& code, std::string& cdn) {
    code = 0;
    std::string text;
    for (int probes = 1;; ++probes) {
        BL_LOG << "befor getContentLength GetHeader";
        text.clear();
        code = probeHeader(remotePath_, text);
        BL_LOG << "after getContentLength GetHeader";

        const ResponseHeaders headers(text);
        const std::string seen = DetectCdn(headers);
        // A hop that shows no cache status leaves the one seen at an earlier hop in place.
        if (!seen.empty()) {
            cdn = seen;
        }
        const std::optional<std::string> location = headers.first("Location");
        if (!location) {
            break;
        }
        std::string value = *location;
        const size_t backUrl = value.find("back_url=");
        if (backUrl != std::string::npos) {
            value = value.substr(backUrl + 9);
        }
        const std::string next = ResolveLocation(remotePath_, value);
        if (next.empty()) {
            BL_LOG << " Get Contentlength = " << 0 << ", error Location refused: " << value;
            return 0;
        }
        // Also the base against which the next hop's relative Location is resolved.
        remotePath_ = next;
        if (code == CURLE_TOO_MANY_REDIRECTS && probes >= 10) {
            BL_LOG << " Get Contentlength = " << 0 << ", error CURLE_TOO_MANY_REDIRECTS";
            return 0;
        }
        if (probes >= kMaxProbesPerLength) {
            BL_LOG << " Get Contentlength = " << 0 << ", error Location without end";
            return 0;
        }
    }
    // text now holds the headers of the last probe, the one that named no further Location.
    int64_t length = LengthFromHeaders(ResponseHeaders(text));
    if (length == 0 && code == CURLE_OK) {
        // A server answered but named no length: addresses signed for GET alone refuse HEAD
        // (403), some servers answer 405 or 501. The total of a one-byte range names it.
        BL_LOG << " Header probe without length, asking for the first byte";
        std::string rangeText;
        code = probeFirstByte(remotePath_, rangeText);
        const ResponseHeaders answer(rangeText);
        const std::optional<std::string> range = answer.inLastResponse("Content-Range");
        // Only a 206 shows that the server honoured the range; after another status the length
        // stays 0 and the attempt counts as failed.
        if (answer.lastStatus() == 206 && range) {
            length = std::max<int64_t>(0, RangeTotal(*range));
        }
    }
    BL_LOG << " Get Contentlength = " << length;
    return length;
}

// Probes until a length is found, then cuts the package into segments. addTask adds to the tasks
// already held, so an earlier plan must be cleared first, as loadDownloadTask does. On failure no
// segment is added.
EnumErrorCode CDownloadTaskManager::generateDownloadTask(bool, const std::string& label) {
    std::vector<std::string> notes;
    int64_t length = 0;
    int code = 0;
    std::string cdn;
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        length = getContentLength(code, cdn);
        if (length > kMaxContentLength) {
            BL_LOG << " [Error]: "
                   << "Content length too large: " << length;
            // Zero turns an oversized claim into a failed attempt, which is noted and retried like
            // the others.
            length = 0;
        }
        if (length > 0) {
            notes.push_back("Success");
            break;
        }
        notes.push_back("error:" + std::to_string(code));
        pauseAfterFailedProbe();
    }
    // Fills the list so that the five indexes below exist. Success on the second attempt after
    // curl code 28 reads "error:28/Success/Null/Null/Null".
    while (notes.size() < 5) {
        notes.push_back("Null");
    }
    const std::string joined =
        notes[0] + "/" + notes[1] + "/" + notes[2] + "/" + notes[3] + "/" + notes[4];
    if (!label.empty()) {
        CSingleUserLog::GetInstance()->AddGA4Log("Other", "Download", joined.c_str(), false);
    }
    BL_LOG << " GetSize: " << label << ", " << joined;
    if (length <= 0) {
        BL_LOG << " [Error]: "
               << "Get ContentLength Fail, tried 5 times";
        // The code of the last attempt alone decides which error is returned.
        return code == CURLE_TOO_MANY_REDIRECTS ? EC_TOO_MANY_REDIRECTS
                                                : EC_GET_CONTENT_LENGTH_FAIL;
    }

    ContentLength = length;
    planCdnText_ = cdn;
    // The division rounds down and the last segment takes the remainder. If kSegmentSize were 100,
    // a length of 250 would give two segments, 0..99 and 100..250; a length below one segment
    // still gives one.
    const int64_t count = std::max<int64_t>(1, length / kSegmentSize);
    TasksCount = static_cast<int>(count);
    for (int64_t k = 1; k <= count; ++k) {
        auto task = std::make_unique<CDownloadTask>();
        task->StartPos = (k - 1) * kSegmentSize;
        task->EndPos = (k == count) ? ContentLength : k * kSegmentSize - 1;
        task->DownloadedPos = task->StartPos;
        task->status = TASK_NEW;
        task->RemotePath = remotePath_;
        task->LocalPath = localPath_;
        task->id = static_cast<int32_t>(k);
        task->ContentLength = ContentLength;
        task->planCdnText = cdn;
        addTask(std::move(task));
    }
    return EC_SUCCESS;
}

std::string CDownloadTaskManager::taskFileText() const {
    // Printed as it is built: the file is saved every few per cent of a download, and a document
    // tree of every segment would be built and dropped each time.
    tinyxml2::XMLPrinter printer;
    printer.OpenElement("TaskInfo");
    PrintChild(printer, "TasksCount", std::to_string(TasksCount));
    // Has to come before the Task elements, because readTaskFile refuses a segment that appears
    // before the length is known.
    PrintChild(printer, "ContentLength", std::to_string(ContentLength));
    PrintChild(printer, "DownloadTime", std::to_string(DownloadTime));
    for (size_t i = 0; i < allTasks().size(); ++i) {
        const CDownloadTask* task = downloadTask(i);
        printer.OpenElement("Task");
        PrintChild(printer, "StartPos", std::to_string(task->StartPos));
        PrintChild(printer, "EndPos", std::to_string(task->EndPos));
        PrintChild(printer, "DownloadedPos", std::to_string(task->storedDownloadedPos()));
        PrintChild(printer, "RemotePath", task->RemotePath);
        PrintChild(printer, "LocalPath", task->LocalPath);
        PrintChild(printer, "TaskStatus", std::to_string(task->status.load()));
        PrintChild(printer, "TaskId", std::to_string(task->id.load()));
        PrintChild(printer, "RequestTimes", std::to_string(task->RequestTimes.load()));
        printer.CloseElement();
    }
    printer.CloseElement();
    // CStrSize counts the terminating null, which must not get into the file.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

int CDownloadTaskManager::saveTaskFile() {
    return saveTaskFile(taskFileText());
}

int CDownloadTaskManager::saveTaskFile(const std::string& text) {
    // Trailing blanks keep room in the file for the numbers to grow (a few digits per segment at
    // most), so that a volume that has filled up can still take the plan in place.
    std::string padded = text;
    padded.append(1, '\n');
    // For ten segments this is 16 + 40 = 56 blanks.
    padded.append(16 + 4 * allTasks().size(), ' ');
    int error = 0;
    if (platform::WriteFileAtomically(taskFilePath_, padded, &error)) {
        return 1;
    }
    // Only a full volume or an exhausted quota leads to the rewrite in place. It gets the text
    // without the padding, since the room wanted is already in the old file.
    if ((error == ENOSPC || error == EDQUOT) &&
        platform::OverwriteInPlace(taskFilePath_, text, ' ')) {
        BL_LOG << " taskinfo file rewritten in place, no room for a new one: " << taskFilePath_;
        return 1;
    }
    BL_LOG << " save taskinfo file fail: " << taskFilePath_;
    return 1;
}

// Returns false when the file cannot be read or parsed as XML. Readable XML with bad values
// returns true but sets TasksCount to -1, which validatePlan turns down; the segments read up to
// then are already in the pool, so the caller has to clear them with resetPlan.
bool CDownloadTaskManager::readTaskFile() {
    // A regular file (a link is not followed) of a size a plan can have.
    const std::optional<std::string> file =
        platform::ReadRegularFile(taskFilePath_, kMaxResumeFileBytes);
    if (!file) {
        return false;
    }
    const std::string& text = *file;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) {
        return false;
    }
    // Collects the verdict over all fields; reading goes on after a bad one, and the result is
    // applied once at the end.
    bool wellFormed = true;
    bool haveLength = false;
    for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string name = child->Name();
        int64_t value = 0;
        if (name == "TasksCount") {
            wellFormed &= ParseInt64(child->GetText(), value) && value >= 0 && value <= INT32_MAX;
            TasksCount = static_cast<int>(value);
        } else if (name == "ContentLength") {
            wellFormed &= ParseInt64(child->GetText(), ContentLength) && ContentLength > 0;
            haveLength = true;
        } else if (name == "DownloadTime") {
            wellFormed &= ParseInt64(child->GetText(), DownloadTime);
        } else if (name == "Task") {
            auto task = std::make_unique<CDownloadTask>();
            int64_t stored = 0;
            int64_t status = 0;
            int64_t id = 0;
            // A missing or empty element counts as malformed: GetText returns null for an empty
            // one, and ParseInt64 refuses null.
            const auto number = [&](const char* field, int64_t& out) {
                const tinyxml2::XMLElement* element = child->FirstChildElement(field);
                return element != nullptr && ParseInt64(element->GetText(), out);
            };
            const auto text = [&](const char* field) {
                const tinyxml2::XMLElement* element = child->FirstChildElement(field);
                const char* content = element ? element->GetText() : nullptr;
                return std::string(content ? content : "");
            };
            wellFormed &= number("StartPos", task->StartPos) && number("EndPos", task->EndPos) &&
                          number("DownloadedPos", stored) && number("TaskStatus", status) &&
                          number("TaskId", id) && id > 0 && id <= INT32_MAX;
            // The stored RequestTimes is not read back, since the counter covers the failures of
            // one run.
            task->RemotePath = text("RemotePath");
            task->LocalPath = text("LocalPath");
            task->id = static_cast<int32_t>(id);
            task->ContentLength = ContentLength;
            // A position outside its segment is not something this program wrote, and a
            // segment's positions mean nothing before the package length is known.
            wellFormed &= haveLength && stored >= task->StartPos && stored <= task->EndPos;
            // Needs EndPos and ContentLength set beforehand, because dataEnd() works from both.
            task->setStoredDownloadedPos(stored);
            // Only what is really on disk counts as done; everything else is fetched again.
            task->status = (status == TASK_DONE && task->isComplete()) ? TASK_DONE : TASK_NEW;
            addTask(std::move(task));
        }
    }
    if (!wellFormed) {
        // Counted as a plan that does not tile: validation rejects it.
        TasksCount = -1;
    }
    return true;
}

// Returns 1 for a usable plan, 2 when the server now names another length, and 3 when the segments
// do not tile the package. The probe also brings remotePath_ up to date, which loadDownloadTask
// relies on afterwards.
int CDownloadTaskManager::validatePlan() {
    // Tested before the probe, so a malformed file costs no request.
    if (TasksCount < 0) {
        return 3;
    }
    int code = 0;
    std::string cdn;
    const int64_t length = getContentLength(code, cdn);
    if (length != ContentLength) {
        return 2;
    }
    planCdnText_ = cdn;
    int64_t expected = 0;
    for (size_t i = 0; i < allTasks().size(); ++i) {
        CDownloadTask* task = downloadTask(i);
        // Ids have to run 1, 2, 3 in file order: id 3 must start at twice kSegmentSize and also
        // right after the end of id 2.
        if (task->StartPos != (int64_t{task->id} - 1) * kSegmentSize ||
            task->StartPos != expected) {
            return 3;
        }
        // An end outside the package is refused before it is counted on.
        if (task->EndPos < task->StartPos || task->EndPos > ContentLength) {
            return 3;
        }
        expected = task->EndPos + 1;
        task->planCdnText = cdn;
    }
    // The last segment ends at ContentLength itself, so expected finishes one past it. With
    // segments 0..99 and 100..250 and a length of 250, expected goes 0, 100, 251, and 251 - 1
    // matches. A plan without segments gives -1 and is refused.
    return expected - 1 == ContentLength ? 1 : 3;
}

// The size is compared with the whole package length, so an unfinished download can be resumed
// only if its file already has the full size. A negative size means no regular file was found.
bool CDownloadTaskManager::packageMatchesPlan() const {
    const int64_t size = platform::RegularFileSize(localPath_, platform::Links::DoNotFollow);
    if (size < 0 || size != ContentLength) {
        BL_LOG << " package file does not match the plan: " << localPath_;
        return false;
    }
    return true;
}

bool CDownloadTaskManager::planIsForThisRemoteFile() const {
    const std::string name = UrlFileName(remotePath_);
    for (size_t i = 0; i < allTasks().size(); ++i) {
        if (UrlFileName(downloadTask(i)->RemotePath) != name) {
            BL_LOG << " plan is for another remote file: " << downloadTask(i)->RemotePath;
            return false;
        }
    }
    return true;
}

EnumErrorCode CDownloadTaskManager::loadDownloadTask(bool isCdn, const std::string& label) {
    if (!platform::PathExists(taskFilePath_, platform::Links::DoNotFollow)) {
        return generateDownloadTask(isCdn, label);
    }
    // The order matters. readTaskFile supplies the ContentLength that packageMatchesPlan compares,
    // the local check spares a request when it fails, and validatePlan follows the redirects
    // before the file names are compared.
    if (readTaskFile() && packageMatchesPlan() && validatePlan() == 1 &&
        planIsForThisRemoteFile()) {
        // A stored address may have expired since; this run's address serves the same file.
        for (size_t i = 0; i < allTasks().size(); ++i) {
            downloadTask(i)->RemotePath = remotePath_;
        }
        BL_LOG << " Load tasks from file success!";
        return EC_SUCCESS;
    }
    BL_LOG << " taskinfo file error";
    // Drops the segments a rejected file may have left in the pool, which the new plan would
    // otherwise be added to.
    resetPlan();
    return generateDownloadTask(isCdn, label);
}

// Returns null when nothing is pending and also when each pending segment is still waiting for its
// retryAt, so null does not mean that the download is finished.
CTask* CDownloadTaskManager::getNextTask() {
    // Requeued segments join the back of the queue: the lowest is looked for, so that the
    // package fills from its start.
    const auto now = std::chrono::steady_clock::now();
    const auto& pending = pendingTasks();
    // An index equal to the queue's size stands for none found yet.
    size_t lowest = pending.size();
    for (size_t i = 0; i < pending.size(); ++i) {
        const auto* task = static_cast<const CDownloadTask*>(pending[i]);
        if (task->retryAt <= now &&
            (lowest == pending.size() ||
             task->StartPos < static_cast<const CDownloadTask*>(pending[lowest])->StartPos)) {
            lowest = i;
        }
    }
    return lowest == pending.size() ? nullptr : handOutPending(lowest);
}

// Takes up to count segments that follow first without a gap, so that they can be fetched as one
// stretch. The result may be empty, and what it holds has already been handed out.
std::vector<CDownloadTask*> CDownloadTaskManager::handOutRunAfter(const CDownloadTask& first,
                                                                  size_t count) {
    std::vector<CDownloadTask*> run;
    const auto now = std::chrono::steady_clock::now();
    // -1 ends the search, as nothing follows the last segment.
    int64_t nextStart = first.isLastSegment() ? -1 : first.EndPos + 1;
    while (run.size() < count && nextStart >= 0) {
        const auto& pending = pendingTasks();
        size_t found = pending.size();
        for (size_t i = 0; i < pending.size(); ++i) {
            const auto* task = static_cast<const CDownloadTask*>(pending[i]);
            if (task->StartPos == nextStart) {
                found = i;
                break;
            }
        }
        if (found == pending.size()) {
            break;
        }
        const auto* next = static_cast<const CDownloadTask*>(pending[found]);
        // Stops here instead of skipping, since a gap would break the stretch. After a segment
        // ending at 99, with 100..199 untouched and 200..299 already at 250, the run is 100..199
        // alone.
        if (next->retryAt > now || next->DownloadedPos != next->StartPos || next->isComplete()) {
            break;
        }
        auto* taken = static_cast<CDownloadTask*>(handOutPending(found));
        run.push_back(taken);
        nextStart = taken->isLastSegment() ? -1 : taken->EndPos + 1;
    }
    return run;
}

// The sum runs slightly ahead of the real bytes. For segments 0..99 and 100..250 it starts at 1 +
// 1 = 2 and ends at 100 + 151 = 251 for a package of 250 bytes.
int64_t CDownloadTaskManager::downloadedBytes() const {
    int64_t sum = 0;
    for (size_t i = 0; i < allTasks().size(); ++i) {
        sum += downloadTask(i)->countedBytes();
    }
    return sum;
}

int32_t CDownloadTaskManager::totalRequestFailures() const {
    int32_t sum = 0;
    for (size_t i = 0; i < allTasks().size(); ++i) {
        // The counters are atomic, so each read is whole even while a worker is adding to its own.
        sum += downloadTask(i)->RequestTimes;
    }
    return sum;
}

int64_t CDownloadTaskManager::addDownloadTime(int32_t milliseconds) {
    // The total starts from the value in the resume file, so it covers earlier runs of the same
    // plan too.
    DownloadTime += milliseconds;
    return DownloadTime;
}

// remotePath_ is left as the probes moved it, so the next plan starts from the address already
// reached.
void CDownloadTaskManager::resetPlan() {
    clear();
    ContentLength = 0;
    DownloadTime = 0;
}
