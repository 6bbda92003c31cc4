/*
 * Creates one libcurl share object for connections, TLS sessions and name lookups, and gives
 * libcurl the lock functions it calls around each access. The object's own address is the
 * callbacks' user data, so it must stay in place while the share exists.
 */
#include "src/engine/CurlShare.h"

#include <curl/curl.h>

#include "platform/Log.h"

struct CurlShare::Callbacks {
    static std::mutex& LockOf(void* self, curl_lock_data data) {
        auto* share = static_cast<CurlShare*>(self);
        // The remainder keeps the index inside the array whatever value libcurl passes.
        return share->locks_[static_cast<size_t>(data) % share->locks_.size()];
    }
    // The access kind is ignored, so readers exclude each other too.
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        LockOf(self, data).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) { LockOf(self, data).unlock(); }
};

CurlShare::CurlShare() {
    CURLSH* share = curl_share_init();
    if (share == nullptr) {
        BL_LOG << " curl share init fail";
        return;
    }
    // The first option that fails ends the chain, and the handle then stays null.
    bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Callbacks::Lock) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Callbacks::Unlock) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) {
        BL_LOG << " curl share setup fail";
        curl_share_cleanup(share);
        return;
    }
    handle_ = share;
}

CurlShare::~CurlShare() {
    if (handle_ != nullptr) {
        curl_share_cleanup(static_cast<CURLSH*>(handle_));
    }
}
