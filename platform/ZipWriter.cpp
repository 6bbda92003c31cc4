/*
 * Turns a folder or a list of named contents into a zip archive in memory. CollectFolder reads
 * files into ZipItems, which BuildZip can take as they are. BuildZip lets libzip write into a
 * buffer source; zip_close does the actual compressing and writing, and the bytes are then read
 * back from that source. On failure either function returns nullopt, not a partial result.
 */
#include "platform/ZipWriter.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

}  // namespace

std::optional<std::string> BuildZip(const ZipItems& items, std::string* error) {
    if (items.empty()) {
        // libzip writes nothing for an empty archive; an end record alone is the empty zip.
        std::string bytes("PK\x05\x06", 4);
        // The 4 signature bytes and 18 zeros make up the 22-byte record, whose counts, sizes,
        // offset and comment length are all 0.
        bytes.append(18, '\0');
        return bytes;
    }
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (target == nullptr) {
        setError(error, zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return std::nullopt;
    }
    // Once the open succeeds, the archive holds one reference and this function the other:
    // zip_close or zip_discard drops the first, and each later exit must drop the second with
    // zip_source_free.
    zip_source_keep(target);  // read back after zip_close
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &zipError);
    if (archive == nullptr) {
        setError(error, zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        zip_source_free(target);
        return std::nullopt;
    }
    zip_error_fini(&zipError);

    for (const auto& [name, content] : items) {
        // The content is not copied; libzip reads it during zip_close, so items must stay
        // unchanged until then.
        zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
        // A successful add hands data to the archive; after a failed one it still has to be freed
        // here. With ZIP_FL_OVERWRITE a repeated name replaces the earlier item.
        if (data == nullptr ||
            zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            setError(error, "cannot add " + name + ": " + zip_strerror(archive));
            if (data != nullptr) {
                zip_source_free(data);
            }
            zip_discard(archive);
            zip_source_free(target);
            return std::nullopt;
        }
    }
    if (zip_close(archive) != 0) {
        setError(error, std::string("cannot write the archive: ") + zip_strerror(archive));
        // A failed zip_close leaves the archive open, so it must still be discarded, but only
        // after its error text has been copied.
        zip_discard(archive);
        zip_source_free(target);
        return std::nullopt;
    }

    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target, &stat) != 0 || zip_source_open(target) != 0) {
        setError(error, "cannot read the archive back");
        zip_source_free(target);
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(stat.size));
    const zip_int64_t got = zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    if (got < 0 || static_cast<size_t>(got) != bytes.size()) {
        setError(error, "cannot read the archive back");
        return std::nullopt;
    }
    return bytes;
}

std::optional<ZipItems> CollectFolder(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        setError(error, "not a folder: " + folder);
        return std::nullopt;
    }
    ZipItems items;
    for (auto it = fs::recursive_directory_iterator(folder, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
        // Folders give no item of their own but are still descended into, so an empty folder
        // leaves no trace in the result.
        if (!it->is_regular_file(code)) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) {
            setError(error, "cannot read " + it->path().string());
            return std::nullopt;
        }
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // generic_string separates with '/' on every platform: "skin/anima/1.png" collected from
        // "skin" is named "anima/1.png".
        items.emplace_back(fs::relative(it->path(), folder, code).generic_string(),
                           std::move(content));
    }
    if (code) {
        setError(error, "cannot list " + folder + ": " + code.message());
        return std::nullopt;
    }
    // Directory iteration order is unspecified; sorting by name gives the same item order for the
    // same files.
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace platform
