/*
 * Serves the items of a zip archive held in memory, using libzip. OpenFromMemory copies the bytes,
 * opens them and fills index_ and names_; afterwards neither changes, so Contains and ItemNames
 * need no lock. ReadItem finds the entry through index_ and inflates it while holding lock_. The
 * archive handle reads from bytes_, so that buffer must stay in place and unmodified until the
 * destructor has discarded the handle.
 */
#include "platform/ZipArchive.h"

#include <zip.h>

#include "platform/Text.h"

namespace platform {
namespace {

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

}  // namespace

// Applied to stored and requested names alike, so that both meet in one form. Backslashes are
// converted before the prefix is stripped, so ".\Skin\A.png" becomes "skin/a.png".
std::string ZipArchive::normalise(std::string_view name) {
    std::string result = ToLowerAscii(name);
    for (char& c : result) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (result.rfind("./", 0) == 0) {
        result.erase(0, 2);
    }
    while (!result.empty() && result.front() == '/') {
        result.erase(0, 1);
    }
    return result;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFromMemory(std::string_view bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "the archive is empty");
        return nullptr;
    }
    std::unique_ptr<ZipArchive> result(new ZipArchive());
    result->bytes_.assign(bytes.data(), bytes.size());

    zip_error_t zipError;
    zip_error_init(&zipError);
    // The 0 tells libzip not to free the buffer, which stays owned by bytes_.
    zip_source_t* source =
        zip_source_buffer_create(result->bytes_.data(), result->bytes_.size(), 0, &zipError);
    if (source == nullptr) {
        setError(error, zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return nullptr;
    }
    // Local headers are not cross-checked against the directory (common writers leave their
    // sizes to a trailing descriptor); each item's size and checksum are checked on reading.
    result->archive_ = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    if (result->archive_ == nullptr) {
        setError(error,
                 std::string("not a readable zip archive: ") + zip_error_strerror(&zipError));
        // libzip takes over the source only when opening succeeds, so this path must free it and
        // the success path must not.
        zip_source_free(source);
        zip_error_fini(&zipError);
        return nullptr;
    }
    zip_error_fini(&zipError);

    const zip_int64_t count = zip_get_num_entries(result->archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName =
            zip_get_name(result->archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (rawName == nullptr) {
            continue;
        }
        std::string name(rawName);
        if (name.empty() || name.back() == '/') {
            continue;
        }
        // The first of two items that differ only in case wins.
        if (result->index_.emplace(normalise(name), static_cast<std::uint64_t>(i)).second) {
            // Names keep their archive spelling and are added only along with a new index entry,
            // so each listed name can be looked up.
            result->names_.push_back(std::move(name));
        }
    }
    return result;
}

ZipArchive::~ZipArchive() {
    // The handle is null when opening failed and the half-built object is dropped. Discarding
    // releases it without writing anything.
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

bool ZipArchive::Contains(std::string_view name) const {
    return index_.count(normalise(name)) != 0;
}

std::vector<std::string> ZipArchive::ItemNames() const {
    return names_;
}

std::optional<std::string> ZipArchive::ReadItem(std::string_view name, std::string* error) const {
    const auto found = index_.find(normalise(name));
    if (found == index_.end()) {
        setError(error, "no such item");
        return std::nullopt;
    }
    std::lock_guard<std::mutex> guard(lock_);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The call can succeed without knowing the size, so the valid bit is tested before stat.size
    // is used for the limit and the reservation.
    if (zip_stat_index(archive_, found->second, 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
        setError(error, "item size unknown");
        return std::nullopt;
    }
    if (stat.size > kMaxItemSize) {
        setError(error, "item too large");
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive_, found->second, 0);
    if (file == nullptr) {
        setError(error,
                 std::string("cannot open item: ") + zip_error_strerror(zip_get_error(archive_)));
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<size_t>(stat.size));
    char buffer[16384];
    bool failed = false;
    while (true) {
        // Reading goes on until 0 instead of stopping at the recorded size, because libzip
        // verifies the checksum at the end of the data and reports a mismatch as a negative
        // result.
        const zip_int64_t got = zip_fread(file, buffer, sizeof(buffer));
        if (got < 0) {
            setError(error, std::string("cannot read item: ") +
                                zip_error_strerror(zip_file_get_error(file)));
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(got));
        // Tested after each chunk, so an item that inflates to far more than recorded is stopped
        // at most 16384 bytes past its recorded size.
        if (content.size() > stat.size) {
            setError(error, "item longer than its recorded size");
            failed = true;
            break;
        }
    }
    zip_fclose(file);
    if (failed) {
        return std::nullopt;
    }
    if (content.size() != stat.size) {
        setError(error, "item shorter than its recorded size");
        return std::nullopt;
    }
    return content;
}

}  // namespace platform
