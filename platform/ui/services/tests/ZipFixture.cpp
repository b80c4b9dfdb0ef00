/*
 * Builds zip archives for tests through libzip, as a file or as bytes read back from a scratch
 * file.
 */
#include "ZipFixture.h"

#include <zip.h>

#include "testsupport/TestData.h"

namespace vq::test {

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const ZipEntry& e : entries) {
        // The 0 leaves the buffer with the caller; libzip reads it only in zip_close, so entries
        // must live until then.
        zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t index = source ? zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A successful add hands the source to the archive, so it is freed here only after a
            // failed one.
            if (source) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (e.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (e.encrypted &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "fixture-pw") != 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// Gives an empty string when writing fails.
std::string ZipBytes(const std::vector<ZipEntry>& entries, const std::string& scratchPath) {
    return WriteZip(scratchPath, entries) ? readFile(scratchPath) : std::string();
}

} // namespace vq::test
