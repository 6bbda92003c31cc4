#include "weblog/ExportedInterface.h"

#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "weblog/WebLog.h"

namespace {

constexpr int kGetUserInfoAttempts = 3;

struct NsisOperation {
    int opId = 0;
    int softwareId = 0;
    int languageId = 0;
    int siteId = 0;
};

// The values and the client of the latest NSISLog call. Each background thread reports the
// values of its own call and keeps its own reference to the client, so a second call while the
// first is still running neither changes what the first reports nor frees a client in use.
std::mutex gNsisLock;
NsisOperation gNsisOperation;
std::shared_ptr<WebLog> gNsisClient;

void reportNsisOperation(std::shared_ptr<WebLog> client, NsisOperation operation) {
    bool ready = false;
    for (int attempt = 0; attempt < kGetUserInfoAttempts && !ready; ++attempt) {
        const char* guid = nullptr;
        const char* userId = nullptr;
        client->GetUserInfo(&guid, &userId);
        ready = guid || userId;
    }
    if (!ready) {
        return;
    }
    client->AddUserLog(operation.opId, 1, "", operation.softwareId, operation.languageId,
                       operation.siteId, "", "", 0, 0);
}

}  // namespace

IWebLog* CreateExportObj() {
    return new (std::nothrow) WebLog();
}

void DestroyExportObj(IWebLog* object) {
    delete object;
}

int NSISLog(int opId, int softwareId, int languageId, int siteId) {
    const NsisOperation operation{opId, softwareId, languageId, siteId};
    std::shared_ptr<WebLog> client(new (std::nothrow) WebLog());
    {
        std::lock_guard<std::mutex> guard(gNsisLock);
        gNsisOperation = operation;
        gNsisClient = client;
    }
    if (client) {
        try {
            std::thread(reportNsisOperation, std::move(client), operation).detach();
        } catch (const std::system_error&) {
            // No thread could be started: the operation is not reported.
        }
    }
    return 0;
}
