/*
 * Maps a download result to the spelling of its enumerator; the strings are literals, so a caller
 * may keep the pointer and must not free it.
 */
#include "src/engine/EnumErrorCode.h"

const char* EnumErrorCodeName(int code) {
    switch (code) {
        case EC_SUCCESS:
            return "EC_SUCCESS";
        case EC_GET_CONTENT_LENGTH_FAIL:
            return "EC_GET_CONTENT_LENGTH_FAIL";
        case EC_OPEN_LOCAL_FILE_FAIL:
            return "EC_OPEN_LOCAL_FILE_FAIL";
        case EC_CREATE_THREADS_FAIL:
            return "EC_CREATE_THREADS_FAIL";
        case EC_NETWORK_NOT_ALIVE:
            return "EC_NETWORK_NOT_ALIVE";
        case EC_NO_SPEED_TIMEOUT:
            return "EC_NO_SPEED_TIMEOUT";
        case EC_CDN_FAIL:
            return "EC_CDN_FAIL";
        case EC_DOWNLOAD_INCOMPLETE:
            return "EC_DOWNLOAD_INCOMPLETE";
        case EC_TOO_MANY_REDIRECTS:
            return "EC_TOO_MANY_REDIRECTS";
        case EC_FILE_TOO_SMALL:
            return "EC_FILE_TOO_SMALL";
        case EC_DISK_FULL:
            return "EC_DISK_FULL";
    }
    // Reached by numbers without a case, such as 0 or 14; a new enumerator needs its own case
    // above.
    return "EC_UNKNOWN";
}
