// Skins from a folder or a zip archive. Entries are read whole into memory, so every entry is
// bounded before its bytes are read and its CRC is checked at its end (libzip does this when an
// entry is read to the end).
#include <sys/stat.h>
#include <zip.h>

#include <fstream>

#include "ui/services/Resources.h"

namespace vq::ui {
namespace {

// Returns bytes only when the whole file fits the limit. The stat turns away folders, devices and
// pipes before the open, so opening cannot block on a pipe with no writer.
ResourceError ReadFileBounded(const std::string& path, std::string& bytes, uint64_t limit) {
    bytes.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ResourceError::NotFound;
    if (!S_ISREG(st.st_mode)) return ResourceError::NotFound;
    // Refuses an oversized file before reading it. The running check in the loop is still needed
    // because the file can grow after the stat.
    if (static_cast<uint64_t>(st.st_size) > limit) return ResourceError::TooLarge;
    std::ifstream in(path, std::ios::binary);
    if (!in) return ResourceError::ReadFailed;
    char buffer[65536];
    // The last, short block makes read() fail while gcount() is still above zero, so both are
    // tested. A file of 70000 bytes arrives as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > limit) {
            bytes.clear();
            return ResourceError::TooLarge;
        }
    }
    // A normal end of file also sets the fail bit, so only bad() tells a real read error from the
    // end.
    return in.bad() ? ResourceError::ReadFailed : ResourceError::Ok;
}

} // namespace

ResourceError ReadResourceFile(const std::string& path, std::string& bytes, uint64_t limit) {
    return ReadFileBounded(path, bytes, limit);
}

// Holds either a folder path or an archive handle. It lives on the heap, so moving a SkinArchive
// moves only the pointer and the address of buffer, which libzip may be reading from, stays the
// same.
struct SkinArchive::Impl {
    std::string folder; // a folder skin
    zip_t* archive = nullptr;
    std::string buffer; // the bytes of an archive opened from memory
    // The body runs before the members are destroyed, so libzip lets go of its source while buffer
    // is still alive. zip_discard closes without writing anything back.
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

SkinArchive::SkinArchive() = default;
SkinArchive::~SkinArchive() = default;
SkinArchive::SkinArchive(SkinArchive&&) noexcept = default;
SkinArchive& SkinArchive::operator=(SkinArchive&&) noexcept = default;

bool SkinArchive::isOpen() const {
    return impl_ && (impl_->archive || !impl_->folder.empty());
}

// Drops whatever was open first, so a failed open leaves the object closed and not on the previous
// skin.
ResourceError SkinArchive::openFolder(const std::string& folder) {
    impl_.reset();
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ResourceError::NotFound;
    impl_ = std::make_unique<Impl>();
    impl_->folder = folder;
    return ResourceError::Ok;
}

ResourceError SkinArchive::openZip(const std::string& path) {
    impl_.reset();
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers on opening, so an inconsistent
    // archive fails here as BadArchive and not later at some entry.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return error == ZIP_ER_NOENT || error == ZIP_ER_OPEN ? ResourceError::NotFound : ResourceError::BadArchive;
    impl_ = std::make_unique<Impl>();
    impl_->archive = archive;
    return ResourceError::Ok;
}

ResourceError SkinArchive::openZipBytes(const std::string& bytes) {
    impl_.reset();
    auto impl = std::make_unique<Impl>();
    // The copy must be made before the source is created: the 0 passed below tells libzip not to
    // free the data, and it reads from this memory for as long as the archive is open.
    impl->buffer = bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(impl->buffer.data(), impl->buffer.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return ResourceError::BadArchive;
    }
    impl->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!impl->archive) {
        // libzip takes over the source only when the open succeeds. After a failure it still
        // belongs to us and must be freed here; after a success freeing it would be a double free.
        zip_source_free(source);
        return ResourceError::BadArchive;
    }
    impl_ = std::move(impl);
    return ResourceError::Ok;
}

// Lists archive entries only; a folder skin or a closed object gives an empty list. The names are
// raw bytes, the same form entry() looks up.
std::vector<std::string> SkinArchive::names() const {
    std::vector<std::string> out;
    if (!impl_ || !impl_->archive) return out;
    zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            out.push_back(name);
    return out;
}

// Gives the bytes of one entry, or an error with bytes left empty. The name is checked before
// anything else, so a refused name is never joined to the folder path.
ResourceError SkinArchive::entry(const std::string& name, std::string& bytes) const {
    bytes.clear();
    if (!IsSafeResourceName(name)) return ResourceError::BadName;
    if (!isOpen()) return ResourceError::NotFound;
    if (!impl_->archive) return ReadFileBounded(impl_->folder + "/" + name, bytes, kSkinEntryMaxBytes);

    zip_int64_t index = zip_name_locate(impl_->archive, name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return ResourceError::NotFound;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) return ResourceError::BadArchive;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return ResourceError::Encrypted;
    // An entry whose size libzip cannot tell is refused along with the oversized ones, because the
    // length check after the loop needs a declared size.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kSkinEntryMaxBytes) return ResourceError::TooLarge;

    zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        int code = zip_error_code_zip(zip_get_error(impl_->archive));
        // The error is kept on the archive handle, which later calls share, so it is cleared once
        // its code has been taken.
        zip_error_clear(impl_->archive);
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_WRONGPASSWD)
            return ResourceError::Encrypted;
        return ResourceError::BadArchive;
    }
    // The declared size is the archive's word; the bound holds whatever the data inflates to.
    ResourceError outcome = ResourceError::Ok;
    char buffer[65536];
    for (;;) {
        // Reading goes on until 0 is returned, because libzip compares the CRC only on reaching
        // the end of the data.
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            int code = zip_error_code_zip(zip_file_get_error(file));
            outcome = code == ZIP_ER_CRC ? ResourceError::BadCrc : ResourceError::ReadFailed;
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > kSkinEntryMaxBytes) {
            outcome = ResourceError::TooLarge;
            break;
        }
    }
    zip_fclose(file);
    // Data that ends early without a libzip error is caught here: an entry declared as 1000 bytes
    // that yields 900 becomes ReadFailed.
    if (outcome == ResourceError::Ok && bytes.size() != st.size) outcome = ResourceError::ReadFailed;
    if (outcome != ResourceError::Ok) bytes.clear();
    return outcome;
}

} // namespace vq::ui
