// The result of the download engine. 1 is success; the install worker maps every other value to
// its own failure label. The engine produces no other value. EC_DISK_FULL is ours: a full
// volume used to pass for a network time-out after minutes of retries.
#pragma once

enum EnumErrorCode : int {
    EC_SUCCESS = 1,
    EC_GET_CONTENT_LENGTH_FAIL = 6,  // the package length was not learned in 5 attempts
    EC_OPEN_LOCAL_FILE_FAIL = 7,     // the package file failed to open or to be created
    EC_CREATE_THREADS_FAIL = 8,      // not one worker thread could be started
    EC_NETWORK_NOT_ALIVE = 9,        // no network connection during the download
    EC_NO_SPEED_TIMEOUT = 10,        // no byte arrived for 30 seconds
    EC_CDN_FAIL = 11,                // on a CDN address, too many failed segment requests
    EC_DOWNLOAD_INCOMPLETE = 12,     // ended with fewer bytes than the package length
    EC_TOO_MANY_REDIRECTS = 13,      // the length probe ended in a redirect loop
    EC_FILE_TOO_SMALL = 15,          // the finished file is below 1 MiB and the size was checked
    EC_DISK_FULL = 16,               // the volume refused a write for want of room
};

// The name of a result ("EC_SUCCESS" ...), "EC_UNKNOWN" for any other value.
const char* EnumErrorCodeName(int code);
