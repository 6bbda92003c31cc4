/*
 * Computes a file's MD5 on a thread of its own while the file is still being written. MD5 needs
 * the bytes in order, so work() hashes only up to what writtenPrefix_ reports and waits on
 * moreWritten_ when it has caught up. The result reaches waitForDigest under lock_; it is "" when
 * a stop came before the end, or when a read or the hashing failed.
 */
#include "src/engine/PrefixDigest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Md5.h"

namespace {

constexpr size_t kReadBlock = 1048576;
// A wait for more bytes ends after this long at the latest, to look at stop().
constexpr long long kWaitMs = 100;

}  // namespace

PrefixDigest::PrefixDigest(const platform::RandomAccessFile& file, int64_t length,
                           std::function<int64_t()> writtenPrefix,
                           platform::AutoResetEvent& moreWritten)
    : file_(file),
      length_(length),
      writtenPrefix_(std::move(writtenPrefix)),
      moreWritten_(moreWritten) {
    thread_ = std::thread(&PrefixDigest::work, this);
}

PrefixDigest::~PrefixDigest() {
    stop();
}

void PrefixDigest::stop() {
    // The flag is set before the wake-up, so the woken thread finds it. joinable() lets the
    // destructor call this again after an earlier stop.
    stopping_ = true;
    moreWritten_.Set();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string PrefixDigest::waitForDigest() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return finished_; });
    return digest_;
}

std::chrono::steady_clock::time_point PrefixDigest::doneAt() const {
    std::lock_guard<std::mutex> guard(lock_);
    return doneAt_;
}

void PrefixDigest::work() {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
    std::vector<unsigned char> block(kReadBlock);
    int64_t done = 0;
    while (ok && done < length_ && !stopping_) {
        const int64_t ready = std::min(writtenPrefix_(), length_);
        if (ready <= done) {
            moreWritten_.WaitFor(kWaitMs);
            continue;
        }
        // With 1 MiB hashed and 2.5 MiB written, this pass takes 1 MiB and the next 0.5 MiB; then
        // the loop waits.
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(ready - done, kReadBlock));
        const size_t got = file_.readAt(done, block.data(), wanted);
        ok = got == wanted && EVP_DigestUpdate(context.get(), block.data(), got) == 1;
        done += static_cast<int64_t>(got);
        digested_ = done;
    }
    std::string digest;
    if (ok && done == length_) {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context.get(), bytes, &size) == 1) {
            digest = platform::LowerHex(bytes, size);
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set on every outcome, a stop or an error included, because waitForDigest waits for it
        // without a time limit.
        finished_ = true;
        digest_ = digest;
        doneAt_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}
