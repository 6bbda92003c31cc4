/*
 * Plans a package download as segments and keeps that plan in an XML task file, so that a later
 * run can take it up again. loadDownloadTask reads the file and checks it against the length the
 * server announces now; if there is no file or the check fails, generateDownloadTask probes the
 * server and cuts the package anew. Both paths go through getContentLength, which follows
 * redirects and moves remotePath_ along with them. The segments lie end to end with ids from 1, a
 * rule the generator makes and validatePlan tests.
 */
#include "src/CDownloadTaskManager.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "src/CLibcurlTool.h"
#include "src/SingleUserLog.h"

namespace {

constexpr int kProbeAttempts = 5;
// A Location that does not come with a redirect would otherwise be probed forever.
constexpr int kMaxProbesPerLength = 10;
// Larger claims are not an installer package; planning them would exhaust memory.
constexpr int64_t kMaxContentLength = int64_t{256} << 30;

// Position of header `name` at the start of a line of `text`, from `from` on; npos if none.
size_t FindHeader(const std::string& text, const std::string& name, size_t from = 0) {
    // A match inside a line, such as the name within another header's value or at the end of a
    // longer header name, is passed over.
    for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') {
            return at;
        }
    }
    return std::string::npos;
}

// The text from `from` up to the line end ("\r\n", or a lone "\n", or the end of the text).
std::string RestOfLine(const std::string& text, size_t from) {
    if (from >= text.size()) {
        return std::string();
    }
    size_t end = text.find('\n', from);
    if (end == std::string::npos) {
        end = text.size();
    }
    if (end > from && text[end - 1] == '\r') {
        --end;
    }
    return text.substr(from, end - from);
}

// A non-negative decimal at the start of `text` (after blanks); -1 when there is none or it
// does not fit.
int64_t ParseLength(const std::string& text) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || text[at] < '0' || text[at] > '9') {
        return -1;
    }
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Checked before the next digit is added: any value up to this bound, times 10 plus 9,
        // still fits in int64_t. A few of the very largest numbers that would fit are refused too.
        if (value > (INT64_MAX - 9) / 10) {
            return -1;
        }
        value = value * 10 + (text[at] - '0');
    }
    return value;
}

bool ParseInt64(const char* text, int64_t& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number. A minus sign is accepted; the range is left to the caller.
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
    // With the base loaded, a relative location is resolved against it: /a/b.exe and c.exe give
    // /a/c.exe. If the base cannot be parsed, a fresh handle is used and only an absolute location
    // gets through.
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
    curl_free(scheme);
    curl_free(full);
    return result;
}

// The CDN edge and cache status of a header text (empty when none shows), logged and reported.
std::string DetectCdn(const std::string& text) {
    const size_t status = text.find("CF-Cache-Status:");
    const size_t ray = text.find("CF-RAY:");
    if (status != std::string::npos && ray != std::string::npos) {
        const std::string rayLine = RestOfLine(text, ray);
        // The search starts after the seven characters of the header name, whose own dash would
        // otherwise be found first. A value of 8f2a-XYZ gives XYZ, and with a cache status of HIT
        // the result is XYZ/HIT. The 17 below is the 16 characters of that header's name and colon
        // plus one blank.
        const size_t dash = rayLine.find('-', 7);
        if (dash != std::string::npos) {
            const std::string cacheStatus = RestOfLine(text, status + 17);
            const std::string location = rayLine.substr(dash + 1);
            const std::string cdn = location + "/" + cacheStatus;
            BL_LOG << " Cdn result: " << cacheStatus << ", " << location;
            CSingleUserLog::GetInstance()->AddGA4Log("Download", "3.CDNStatus", cdn.c_str(), false);
            return cdn;
        }
    }
    const size_t cache = text.find("X-Cache: ");
    if (cache != std::string::npos) {
        const std::string cdn = RestOfLine(text, cache + 9);
        BL_LOG << " Cdn result: " << cdn;
        CSingleUserLog::GetInstance()->AddGA4Log("Download", "3.CDNStatus", cdn.c_str(), false);
        return cdn;
    }
    return std::string();
}

// The status of the last response in a header text ("HTTP/1.1 206 ..."); 0 when none shows.
int LastStatus(const std::string& text) {
    size_t at = std::string::npos;
    for (size_t found = text.find("HTTP/"); found != std::string::npos;
         found = text.find("HTTP/", found + 1)) {
        // The text may hold several responses; the loop keeps the last status line and ignores
        // "HTTP/" within a header value.
        if (found == 0 || text[found - 1] == '\n') {
            at = found;
        }
    }
    if (at == std::string::npos) {
        return 0;
    }
    const std::string line = RestOfLine(text, at);
    const size_t space = line.find(' ');
    return space == std::string::npos ? 0 : static_cast<int>(ParseLength(line.substr(space + 1)));
}

// The package length announced by a single response's headers; 0 when none, and 0 for an
// error answer, whose length is that of its error text.
int64_t LengthFromHeaders(const std::string& text) {
    const int status = LastStatus(text);
    if (status < 200 || status > 299) {
        return 0;
    }
    // Content-Range comes first because a partial answer's Content-Length covers only the part
    // sent: with "bytes 0-99/5000" the package is 5000 long, not 100. A total given as an asterisk
    // makes ParseLength return -1, which becomes 0.
    const size_t range = FindHeader(text, "Content-Range:");
    if (range != std::string::npos) {
        const std::string line = RestOfLine(text, range);
        const size_t slash = line.find('/');
        return slash == std::string::npos
                   ? 0
                   : std::max<int64_t>(0, ParseLength(line.substr(slash + 1)));
    }
    const size_t length = FindHeader(text, "Content-Length:");
    if (length != std::string::npos) {
        return std::max<int64_t>(0, ParseLength(RestOfLine(text, length + 15)));
    }
    return 0;
}

void AddChild(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent, const char* name,
              const std::string& text) {
    tinyxml2::XMLElement* element = doc.NewElement(name);
    element->SetText(text.c_str());
    parent->InsertEndChild(element);
}

}  // namespace

// The remote path is only the starting point: getContentLength replaces it with each redirect it
// follows, and new segments get the address reached last.
CDownloadTaskManager::CDownloadTaskManager(std::string remotePath, std::string localPath,
                                           std::string taskFilePath)
    : remotePath_(std::move(remotePath)),
      localPath_(std::move(localPath)),
      taskFilePath_(std::move(taskFilePath)) {}

CDownloadTaskManager::~CDownloadTaskManager() = default;

int CDownloadTaskManager::probeHeader(const std::string& url, std::string& headerText) {
    CLibcurlTool tool;
    long responseCode = 0;
    // The response code is not passed on; LengthFromHeaders takes the status from the header text
    // instead.
    return tool.GetHeader(url, headerText, responseCode);
}

void CDownloadTaskManager::pauseAfterFailedProbe() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// On return, code is the result of the last probe and cdn the last status seen on the way, even
// one from a redirect. A result of 0 means no usable length.
int64_t CDownloadTaskManager::getContentLength(int& code, std::string& cdn) {
    code = 0;
    std::string text;
    for (int probes = 1;; ++probes) {
        BL_LOG << "befor getContentLength GetHeader";
        // Cleared so that a Location from the previous probe cannot be taken for one of this
        // probe.
        text.clear();
        code = probeHeader(remotePath_, text);
        BL_LOG << "after getContentLength GetHeader";

        const std::string seen = DetectCdn(text);
        if (!seen.empty()) {
            cdn = seen;
        }
        const size_t location = FindHeader(text, "Location:");
        if (location == std::string::npos) {
            break;
        }
        // 10 is the nine characters of the name and colon plus the blank after them. If the value
        // contains "back_url=", everything after it up to the line end becomes the target, without
        // percent-decoding.
        std::string value = RestOfLine(text, location + 10);
        const size_t backUrl = value.find("back_url=");
        if (backUrl != std::string::npos) {
            value = value.substr(backUrl + 9);
        }
        const std::string next = ResolveLocation(remotePath_, value);
        if (next.empty()) {
            BL_LOG << " Get Contentlength = " << 0 << ", error Location refused: " << value;
            return 0;
        }
        // Kept even when this call then gives up, so the next attempt goes on from the address
        // reached. With 5 attempts of at most 10 probes, generateDownloadTask makes no more than
        // 50 probes.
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
    const int64_t length = LengthFromHeaders(text);
    BL_LOG << " Get Contentlength = " << length;
    return length;
}

EnumErrorCode CDownloadTaskManager::generateDownloadTask(bool, const std::string& label) {
    std::vector<std::string> notes;
    int64_t length = 0;
    int code = 0;
    std::string cdn;
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        length = getContentLength(code, cdn);
        // The limit is 256 shifted left by 30, or 274877906944 bytes. A larger claim counts as a
        // failed attempt and is probed again while attempts remain.
        if (length > kMaxContentLength) {
            BL_LOG << " [Error]: "
                   << "Content length too large: " << length;
            length = 0;
        }
        if (length > 0) {
            notes.push_back("Success");
            break;
        }
        notes.push_back("error:" + std::to_string(code));
        pauseAfterFailedProbe();
    }
    // The joined text reads five notes, so unused attempts are padded; a first attempt ending with
    // code 28 and then a success give "error:28/Success/Null/Null/Null".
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
        return code == CURLE_TOO_MANY_REDIRECTS ? EC_TOO_MANY_REDIRECTS
                                                : EC_GET_CONTENT_LENGTH_FAIL;
    }

    ContentLength = length;
    planCdnText_ = cdn;
    // The division rounds down, so the last segment also takes the remainder. A length of 2.5
    // segments gives a count of 2, and a package shorter than one segment still gets one.
    const int64_t count = std::max<int64_t>(1, length / kSegmentSize);
    TasksCount = static_cast<int>(count);
    for (int64_t k = 1; k <= count; ++k) {
        auto task = std::make_unique<CDownloadTask>();
        task->StartPos = (k - 1) * kSegmentSize;
        // Positions are inclusive, and the final segment ends at ContentLength itself, which
        // validatePlan expects. If kSegmentSize were 100, a length of 250 would give 0 to 99 and
        // 100 to 250.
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
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("TaskInfo");
    doc.InsertEndChild(root);
    // The order matters: readTaskFile refuses a Task that comes before ContentLength.
    AddChild(doc, root, "TasksCount", std::to_string(TasksCount));
    AddChild(doc, root, "ContentLength", std::to_string(ContentLength));
    AddChild(doc, root, "DownloadTime", std::to_string(DownloadTime));
    for (size_t i = 0; i < allTasks().size(); ++i) {
        const CDownloadTask* task = downloadTask(i);
        tinyxml2::XMLElement* element = doc.NewElement("Task");
        root->InsertEndChild(element);
        AddChild(doc, element, "StartPos", std::to_string(task->StartPos));
        AddChild(doc, element, "EndPos", std::to_string(task->EndPos));
        AddChild(doc, element, "DownloadedPos", std::to_string(task->storedDownloadedPos()));
        AddChild(doc, element, "RemotePath", task->RemotePath);
        AddChild(doc, element, "LocalPath", task->LocalPath);
        AddChild(doc, element, "TaskStatus", std::to_string(task->status.load()));
        AddChild(doc, element, "TaskId", std::to_string(task->id.load()));
        AddChild(doc, element, "RequestTimes", std::to_string(task->RequestTimes.load()));
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating zero, which does not belong in the text.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

int CDownloadTaskManager::saveTaskFile() {
    return saveTaskFile(taskFileText());
}

int CDownloadTaskManager::saveTaskFile(const std::string& text) {
    // The result is 1 whether or not the write worked; a failure shows only in the log.
    if (!platform::WriteFileAtomically(taskFilePath_, text)) {
        BL_LOG << " save taskinfo file fail: " << taskFilePath_;
    }
    return 1;
}

bool CDownloadTaskManager::readTaskFile() {
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(taskFilePath_.c_str()) != tinyxml2::XML_SUCCESS) {
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) {
        return false;
    }
    // Bad values do not stop the reading, they clear this flag; a true result therefore means only
    // that the XML could be read and has a root. The verdict reaches validatePlan through
    // TasksCount.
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
            task->RemotePath = text("RemotePath");
            task->LocalPath = text("LocalPath");
            task->id = static_cast<int32_t>(id);
            task->ContentLength = ContentLength;
            // A position outside its segment is not something this program wrote, and a
            // segment's positions mean nothing before the package length is known.
            wellFormed &= haveLength && stored >= task->StartPos && stored <= task->EndPos;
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

// Returns 1 for a usable plan, 2 when the announced length differs from the saved one, and 3 when
// the plan is malformed or its segments do not tile. A failed probe gives 0, so a saved length
// above 0 then ends in 2.
int CDownloadTaskManager::validatePlan() {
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
        // Together the two tests demand ids 1, 2, 3 and so on in file order, without gap or
        // overlap: if kSegmentSize were 100, the segment with id 2 must start at 100 and the one
        // before it must end at 99.
        if (task->StartPos != (int64_t{task->id} - 1) * kSegmentSize ||
            task->StartPos != expected) {
            return 3;
        }
        expected = task->EndPos + 1;
        task->planCdnText = cdn;
    }
    // The last segment ends at ContentLength, so expected stops one past it. A plan without
    // segments leaves expected at 0 and is refused.
    return expected == ContentLength + 1 ? 1 : 3;
}

EnumErrorCode CDownloadTaskManager::loadDownloadTask(bool isCdn, const std::string& label) {
    struct stat info {};
    if (stat(taskFilePath_.c_str(), &info) != 0) {
        return generateDownloadTask(isCdn, label);
    }
    if (readTaskFile() && validatePlan() == 1) {
        BL_LOG << " Load tasks from file success!";
        return EC_SUCCESS;
    }
    BL_LOG << " taskinfo file error";
    // readTaskFile may have added segments before the plan was refused, and generateDownloadTask
    // adds its own without removing any, so the plan is reset first. The address reached by
    // validatePlan's probe stays in remotePath_.
    resetPlan();
    return generateDownloadTask(isCdn, label);
}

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
        sum += downloadTask(i)->RequestTimes;
    }
    return sum;
}

// DownloadTime is written to the task file and read back, so the total carries on when a saved
// plan is resumed. It is a plain integer, so calls from several threads need a lock outside.
int64_t CDownloadTaskManager::addDownloadTime(int32_t milliseconds) {
    DownloadTime += milliseconds;
    return DownloadTime;
}

void CDownloadTaskManager::resetPlan() {
    clear();
    ContentLength = 0;
    DownloadTime = 0;
}
