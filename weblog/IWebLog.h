// The web statistics client as other code sees it: created and destroyed only through the
// exported factory (weblog/ExportedInterface.h), used through this interface. Every operation
// is synchronous on the caller's thread and reports failure as its result.
#pragma once

class IWebLog {
public:
    // Resolves the web-log service address and the user identity. Returns 0 and points the two
    // outputs at the identity texts (possibly empty); a null output means "not ready".
    virtual int GetUserInfo(const char** guid, const char** userId) = 0;

    // Posts a funnel payload to the funnel collector. 0 for HTTP 200; otherwise the transfer's
    // error code, or the HTTP status minus 200.
    virtual int SoftDataReport(const char* json) = 0;

    // Posts a GA4 event given its query fragment. 0 for HTTP 204, -1 any other status, -2 an
    // empty fragment, -3 a failed transfer.
    virtual int SendGA4Event(const char* fragment) = 0;

    // Records one operation at the web-log service. 0 when the service answered with a
    // non-empty body, -1 otherwise.
    virtual int AddUserLog(int opId, int result, const char* resultData, int softwareId,
                           int languageId, int siteId, const char* curVersion, const char* regEmail,
                           int activityId, int versionId) = 0;

    // Objects made by CreateExportObj are freed with DestroyExportObj, by the library that made
    // them.
    virtual ~IWebLog() = default;
};
