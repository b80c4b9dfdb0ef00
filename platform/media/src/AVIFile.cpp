/*
 * Writes AVI recordings: headers, then the streams' chunks in the order they arrive, then an idx1
 * index, after which the headers are written again with the final totals. A caller opens a file,
 * creates streams, sets their formats and writes; the first write puts the headers out and so
 * fixes the set of streams and their formats. Handles are plain addresses that a shared registry
 * maps to the owning AviFile, whose mutex guards its state. Chunk bytes pass through a buffer,
 * their index entries partly through a spill file, and whichever release drops the last reference
 * completes the file.
 */
#include "media/AVIFile.h"

#include "CodeNames.h"
#include "TargetFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A RIFF size field is 32 bits and many readers take it as signed: files stay below 2 GiB.
constexpr DWORD kMaxFileSize = 0x7FFFFFFFu;
// Serves both as the fill limit of AviFile's write buffer and as the block size for copying
// spilled index records in finish().
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr int kMaxStreams = 100; // chunk ids carry the stream number in two digits
constexpr LONG kMaxFormatSize = 65536;
constexpr DWORD kAvihHasIndex = 0x10, kAvihIsInterleaved = 0x100;
// Four 32-bit fields: id, flags, offset and size. spillIndex() and finish() both write records of
// this shape, and the spill file is addressed by it, so the three must change together.
constexpr std::size_t kIndexEntrySize = 16;
// Index entries kept in memory: beyond this many, those of chunks already in the file move to a
// spill file beside it until the index is written, so a long recording's memory stays flat.
constexpr std::size_t kIndexInMemory = 8192;

// Both limits are copied into a file when it is opened, so a change affects later opens only.
std::atomic<DWORD> fileSizeLimit{kMaxFileSize};
std::atomic<DWORD> streamLimit{kMaxStreams};

// Takes exactly four characters and needs no terminator, which is why AviStream::chunkId can be
// passed. The first character lands in the low byte, so Bytes::u32() puts the characters out in
// reading order.
DWORD fourcc(const char* s) {
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

// Builds little-endian RIFF data in memory. The sizes of chunks and lists are filled in
// afterwards, so nested lists need no measuring beforehand.
class Bytes {
public:
    void u16(std::uint32_t v) {
        b_.push_back(static_cast<std::uint8_t>(v));
        b_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void tag(const char* s) { b_.insert(b_.end(), s, s + 4); }
    // Pads odd data with a zero byte so that the next chunk starts on an even offset: 5 bytes take
    // up 6.
    void raw(const void* p, std::size_t n) {
        const auto* c = static_cast<const std::uint8_t*>(p);
        b_.insert(b_.end(), c, c + n);
        if (n & 1) b_.push_back(0);
    }
    std::size_t size() const { return b_.size(); }
    // Opens a chunk or list; close() writes its size once the contents are in.
    std::size_t open(const char* id) {
        tag(id);
        u32(0);
        return b_.size();
    }
    // start must be the value open() returned, which is the offset just past the size field. On an
    // empty buffer open() returns 8; after 12 more bytes the length is 20, and 12 goes into bytes
    // 4 to 7. The size runs to the current end, so inner chunks must be closed before the list
    // around them.
    void close(std::size_t start) {
        const auto n = static_cast<std::uint32_t>(b_.size() - start);
        for (int i = 0; i < 4; ++i)
            b_[start - 4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    const std::vector<std::uint8_t>& data() const { return b_; }

private:
    std::vector<std::uint8_t> b_;
};

// One chunk of the movi list. stream is the position in AviFile::streams, not the stream's number
// in the file, and samples is what the chunk adds to the stream's length in the headers.
struct IndexEntry {
    DWORD id, flags;
    std::uint64_t offset; // of the chunk header in the file
    DWORD size;
    int stream;
    DWORD samples;
};

// Loops over short writes and interrupted calls. done counts the bytes that went out even when the
// result is false, and append() and flush() rely on that to keep durableEnd exact. A write of 0
// bytes counts as failure, as otherwise the loop might not end.
bool writeAt(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t offset, std::size_t& done) {
    done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

// Owned by its AviFile until that is destroyed, even after release, because the headers written at
// the end still need its info and format. A number of -1 after the start means it had no format
// and is left out of the file.
struct AviStream {
    AVISTREAMINFOA info{};
    std::vector<std::uint8_t> format;
    bool released = false;
    int number = -1; // place in the file, given when the headers are written
    char chunkId[4] = {};
};

// State of one recording. While nothing has failed, end equals durableEnd plus the buffered bytes.
// The streams vector must not change once started is set, since index entries and the spilled
// totals refer to positions in it.
struct AviFile {
    std::mutex mu;
    int fd = -1;
    int refs = 1; // the opener's and one per stream
    bool released = false;
    std::vector<std::unique_ptr<AviStream>> streams;
    bool started = false; // headers written, movi list open
    bool failed = false;  // a write failed: nothing more is written
    bool full = false;    // the size limit was reached: nothing more is written
    std::size_t headerSize = 0;
    std::uint64_t moviStart = 0;  // offset of the movi list's "movi" tag
    std::uint64_t end = 0;        // bytes appended so far, buffered ones included
    std::uint64_t durableEnd = 0; // bytes known to be in the file
    std::vector<std::uint8_t> buffer;
    std::vector<IndexEntry> index; // entries not spilled
    // The spilled entries, as idx1 records, and what the headers need of them per stream.
    int spill = -1;
    bool spillFailed = false;
    std::uint64_t spilled = 0;
    std::uint64_t spilledEnd = 0; // the end of the last spilled entry's chunk
    std::uint64_t spilledBytes = 0;
    std::vector<DWORD> spilledLengths, spilledLargest;
    DWORD limit = kMaxFileSize;
    std::size_t maxStreams = kMaxStreams;
    std::string folder; // where the spill file goes: the recording's own

    // dropReference() sets fd to -1 after closing it, so fd is closed here only for a file that
    // never got that far, such as one that could not be registered.
    ~AviFile() {
        if (fd >= 0) ::close(fd);
        if (spill >= 0) ::close(spill);
    }

    // The 8 bytes are the chunk's id and size field, and odd data has a pad byte: a chunk at
    // offset 500 with 5 data bytes ends at 514.
    static std::uint64_t chunkEnd(const IndexEntry& e) { return e.offset + 8 + e.size + (e.size & 1); }
    std::uint64_t entries() const { return spilled + index.size(); }

    // Moves the entries of chunks already in the file to the spill file (made on first need in
    // folder); on any failure they stay in memory.
    void spillIndex(const std::string& folder) {
        // After one failure no further spilling is tried. Records spilled before it stay valid,
        // and finish() still copies them.
        if (index.size() < kIndexInMemory || spillFailed) return;
        if (spill < 0) {
            spill = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (spill < 0) {
                spillFailed = true;
                return;
            }
            spilledLengths.assign(streams.size(), 0);
            spilledLargest.assign(streams.size(), 0);
        }
        std::size_t n = 0;
        // Entries are in file order, so those already on disk form a prefix. Only they may leave
        // memory, because finish() drops the entries of lost chunks after a failed write and can
        // only do so from index.
        while (n < index.size() && chunkEnd(index[n]) <= durableEnd)
            ++n;
        if (n == 0) return;
        Bytes records;
        for (std::size_t k = 0; k < n; ++k) {
            const IndexEntry& e = index[k];
            records.u32(e.id);
            records.u32(e.flags);
            records.u32(static_cast<std::uint32_t>(e.offset - moviStart));
            records.u32(e.size);
        }
        std::size_t done = 0;
        // The offset comes from the count of spilled records, which grows only after a full write.
        // A partial write is therefore never counted.
        if (!writeAt(spill, records.data().data(), records.size(), spilled * kIndexEntrySize, done)) {
            spillFailed = true;
            return;
        }
        // headers() needs these totals, and once the entries are erased it could get them only by
        // reading the spill file back.
        for (std::size_t k = 0; k < n; ++k) {
            const IndexEntry& e = index[k];
            const auto slot = static_cast<std::size_t>(e.stream);
            spilledLengths[slot] += e.samples;
            spilledLargest[slot] = std::max(spilledLargest[slot], e.size);
            spilledBytes += e.size;
        }
        spilled += n;
        spilledEnd = chunkEnd(index[n - 1]);
        index.erase(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(n));
    }

    std::vector<const AviStream*> inFile() const {
        std::vector<const AviStream*> s;
        for (const auto& p : streams)
            if (p->number >= 0) s.push_back(p.get());
        return s;
    }

    // hdrl and the opening of movi, with the lengths counted from the index.
    Bytes headers() const {
        // Called twice, and both results must have the same length, since the second overwrites
        // the first at offset 0 right in front of the chunks. This holds because formats, names
        // and the set of streams cannot change after the start.
        const auto files = inFile();
        std::vector<DWORD> lengths(streams.size(), 0);
        std::vector<DWORD> largest(streams.size(), 0);
        std::uint64_t dataBytes = spilledBytes;
        for (std::size_t k = 0; k < spilledLengths.size(); ++k) {
            lengths[k] = spilledLengths[k];
            largest[k] = spilledLargest[k];
        }
        for (const auto& e : index) {
            lengths[static_cast<std::size_t>(e.stream)] += e.samples;
            largest[static_cast<std::size_t>(e.stream)] = std::max(largest[static_cast<std::size_t>(e.stream)], e.size);
            dataBytes += e.size;
        }
        // Lengths are kept by position in streams, which differs from number when an earlier
        // stream has no format: with streams 0 (no format) and 1, the second has number 0 but slot
        // 1.
        auto slot = [&](const AviStream* s) {
            return static_cast<std::size_t>(
                std::find_if(streams.begin(), streams.end(), [&](const auto& p) { return p.get() == s; }) -
                streams.begin());
        };
        const AviStream* video = nullptr;
        for (const auto* s : files)
            if (!video && s->info.fccType == streamtypeVIDEO) video = s;
        DWORD microSecPerFrame = 0, totalFrames = 0, width = 0, height = 0, maxBytesPerSec = 0, suggested = 0;
        if (video) {
            const auto& i = video->info;
            // Rate over scale is frames per second, so rate 25 with scale 1 gives 40000
            // microseconds. The division relies on AVIFileCreateStreamA refusing a zero rate.
            microSecPerFrame = static_cast<DWORD>(std::llround(1e6 * i.dwScale / i.dwRate));
            totalFrames = lengths[slot(video)];
            width = static_cast<DWORD>(i.rcFrame.right - i.rcFrame.left);
            height = static_cast<DWORD>(i.rcFrame.bottom - i.rcFrame.top);
            // Without a frame rectangle the size comes from the format, where a BITMAPINFOHEADER
            // has its width at byte 4 and its height at byte 8.
            if ((width == 0 || height == 0) && video->format.size() >= 12) {
                std::memcpy(&width, video->format.data() + 4, 4);
                std::memcpy(&height, video->format.data() + 8, 4);
            }
            const double seconds = static_cast<double>(totalFrames) * i.dwScale / i.dwRate;
            // All streams' data is spread over the video's duration: 1,000,000 bytes in 250 frames
            // at 25 per second give 100,000. The cap keeps a very short recording's rate within 32
            // bits.
            if (seconds > 0) maxBytesPerSec = static_cast<DWORD>(std::min(4e9, std::ceil(dataBytes / seconds)));
        }
        // A reader's buffer has to hold the largest chunk, so the caller's suggestion is raised to
        // the largest one seen.
        for (const auto* s : files)
            suggested = std::max({suggested, s->info.dwSuggestedBufferSize, largest[slot(s)]});

        Bytes b;
        b.tag("RIFF");
        b.u32(0); // set by finish() from the final length
        b.tag("AVI ");
        const std::size_t hdrl = b.open("LIST");
        b.tag("hdrl");
        const std::size_t avih = b.open("avih");
        for (DWORD v : {microSecPerFrame, maxBytesPerSec, DWORD{0}, kAvihHasIndex | kAvihIsInterleaved, totalFrames,
                        DWORD{0}, static_cast<DWORD>(files.size()), suggested, width, height})
            b.u32(v);
        for (int r = 0; r < 4; ++r)
            b.u32(0);
        b.close(avih);
        for (const auto* s : files) {
            const auto& i = s->info;
            const std::size_t strl = b.open("LIST");
            b.tag("strl");
            const std::size_t strh = b.open("strh");
            for (DWORD v : {i.fccType, i.fccHandler, i.dwFlags})
                b.u32(v);
            b.u16(i.wPriority);
            b.u16(i.wLanguage);
            for (DWORD v : {i.dwInitialFrames, i.dwScale, i.dwRate, i.dwStart, lengths[slot(s)],
                            i.dwSuggestedBufferSize, i.dwQuality, i.dwSampleSize})
                b.u32(v);
            // The rectangle in strh has 16-bit fields, unlike the LONG members it is taken from.
            for (LONG v : {i.rcFrame.left, i.rcFrame.top, i.rcFrame.right, i.rcFrame.bottom})
                b.u16(static_cast<std::uint16_t>(v));
            b.close(strh);
            const std::size_t strf = b.open("strf");
            b.raw(s->format.data(), s->format.size());
            b.close(strf);
            // The name chunk is written only for a named stream, and its size includes the
            // terminator: "cam" takes 4 bytes.
            const std::size_t nameLen = strnlen(i.szName, sizeof i.szName);
            if (nameLen > 0) {
                const std::size_t strn = b.open("strn");
                std::vector<char> name(i.szName, i.szName + nameLen);
                name.push_back('\0');
                b.raw(name.data(), name.size());
                b.close(strn);
            }
            b.close(strl);
        }
        b.close(hdrl);
        b.tag("LIST");
        // The movi list runs from its tag to the index (just the tag while nothing is written).
        b.u32(static_cast<std::uint32_t>(end > moviStart ? end - moviStart : 4));
        b.tag("movi");
        return b;
    }

    void append(const void* p, std::size_t n) {
        if (failed) return;
        // Flushing first keeps the bytes in order. A block of kBufferSize or more then finds the
        // buffer empty and can go straight to the file at durableEnd.
        if (buffer.size() + n > kBufferSize) flush();
        if (n >= kBufferSize && !failed) {
            std::size_t done = 0;
            if (!writeAt(fd, static_cast<const std::uint8_t*>(p), n, durableEnd, done)) failed = true;
            durableEnd += done;
        } else {
            const auto* c = static_cast<const std::uint8_t*>(p);
            buffer.insert(buffer.end(), c, c + n);
        }
        // Grows even when the write just failed; finish() then sets end back to the last whole
        // chunk.
        end += n;
    }

    void flush() {
        if (failed || buffer.empty()) return;
        std::size_t done = 0;
        if (!writeAt(fd, buffer.data(), buffer.size(), durableEnd, done)) failed = true;
        durableEnd += done;
        // Dropped after a failure too. durableEnd tells finish() which of these bytes arrived.
        buffer.clear();
    }

    // Streams with a format get their numbers and chunk ids; the headers go out.
    HRESULT start() {
        // Counting starts afresh on each call, so a start that ran out of memory in headers() can
        // be repeated by the next write. started is set only once the headers have been built.
        int n = 0;
        for (auto& s : streams) {
            if (s->format.empty()) continue;
            s->number = n++;
            const char* kind = s->info.fccType == streamtypeAUDIO ? "wb" : "dc";
            // Two digits and a kind: an audio stream with number 12 gets "12wb".
            s->chunkId[0] = static_cast<char>('0' + s->number / 10);
            s->chunkId[1] = static_cast<char>('0' + s->number % 10);
            s->chunkId[2] = kind[0];
            s->chunkId[3] = kind[1];
        }
        const Bytes h = headers();
        started = true;
        headerSize = h.size();
        // The headers end with the 4-byte "movi" tag. Index offsets count from that tag, so the
        // first chunk has offset 4.
        moviStart = headerSize - 4;
        append(h.data().data(), h.size());
        return failed ? AVIERR_FILEWRITE : AVIERR_OK;
    }

    // idx1 after the last whole chunk, then the headers again with the final sizes and lengths.
    bool finish() {
        // A file released without any write still gets its headers and an empty index.
        if (!started) start();
        flush();
        if (failed) {
            // Keep what reached the file whole; a chunk cut by the failed write goes.
            while (!index.empty() && chunkEnd(index.back()) > durableEnd)
                index.pop_back();
            end = !index.empty() ? chunkEnd(index.back()) : spilled ? spilledEnd : headerSize;
            if (durableEnd < end || ftruncate(fd, static_cast<off_t>(end)) != 0) return false;
            failed = false;
        }
        // idx1: its header, the spilled records copied over in blocks, then the entries in memory.
        const std::uint64_t moviEnd = end;
        // Also fixes the RIFF size below, which leaves out its own 8-byte header: with moviEnd at
        // 10,000 and 3 entries idx1 takes 56 bytes, the file is 10,056 long and the size field
        // says 10,048.
        const std::uint64_t idxSize = 8 + kIndexEntrySize * entries();
        Bytes idx;
        idx.tag("idx1");
        idx.u32(static_cast<std::uint32_t>(idxSize - 8));
        std::size_t done = 0;
        if (!writeAt(fd, idx.data().data(), idx.size(), moviEnd, done)) return false;
        std::uint64_t at = moviEnd + 8;
        std::vector<std::uint8_t> block(kBufferSize);
        for (std::uint64_t from = 0; from < spilled * kIndexEntrySize;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), spilled * kIndexEntrySize - from));
            const ssize_t got = pread(spill, block.data(), want, static_cast<off_t>(from));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || !writeAt(fd, block.data(), static_cast<std::size_t>(got), at, done)) return false;
            // Both positions advance by what was read, so a short read only means another round.
            from += static_cast<std::uint64_t>(got);
            at += static_cast<std::uint64_t>(got);
        }
        Bytes rest;
        for (const auto& e : index) {
            rest.u32(e.id);
            rest.u32(e.flags);
            rest.u32(static_cast<std::uint32_t>(e.offset - moviStart));
            rest.u32(e.size);
        }
        if (rest.size() && !writeAt(fd, rest.data().data(), rest.size(), at, done)) return false;
        end = moviEnd; // headers() counts the movi list to here
        Bytes h = headers();
        const auto riffSize = static_cast<std::uint32_t>(moviEnd + idxSize - 8);
        std::vector<std::uint8_t> head = h.data();
        for (int i = 0; i < 4; ++i)
            head[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
        // Goes last: until then the file has the headers from start(), with a RIFF size of 0 and
        // no lengths.
        return writeAt(fd, head.data(), head.size(), 0, done);
    }
};

namespace {

// Live handles. A call finds its file here, so a handle that was released or never made is
// refused instead of followed.
std::mutex registryMu;
// Holds the addresses of files and streams alike, each mapped to the owning file. Lock order is
// the file's mutex first, then registryMu; lookup() lets go of registryMu before its caller locks
// the file.
std::unordered_map<const void*, std::shared_ptr<AviFile>> registry;

// The returned pointer keeps the file alive for the rest of the call, even if another thread drops
// the last reference meanwhile.
std::shared_ptr<AviFile> lookup(const void* handle) {
    std::lock_guard<std::mutex> lock(registryMu);
    const auto it = registry.find(handle);
    return it == registry.end() ? nullptr : it->second;
}

// Run again under the file's lock because the stream may have been released between lookup() and
// locking.
AviStream* streamOf(AviFile& f, PAVISTREAM handle) {
    for (auto& s : f.streams)
        if (s.get() == handle) return s->released ? nullptr : s.get();
    return nullptr;
}

// Drops one reference of the file (lock held); the last one completes and closes it.
ULONG dropReference(AviFile& f) {
    // The file and its streams can be released in any order. A stream still held can go on writing
    // after AVIFileRelease, and only the last release finishes the file.
    if (--f.refs > 0) return static_cast<ULONG>(f.refs);
    try {
        f.finish();
    } catch (const std::bad_alloc&) {
        // The file stays as far as it was written.
    }
    if (::close(f.fd) != 0) f.failed = true;
    f.fd = -1;
    std::lock_guard<std::mutex> lock(registryMu);
    registry.erase(&f);
    for (const auto& s : f.streams)
        registry.erase(s.get());
    return 0;
}

} // namespace

// Neither this nor AVIFileExit does anything: registry and limits are static objects that need no
// setup.
AVIFILE_API void AVIFileInit(void) {}
AVIFILE_API void AVIFileExit(void) {}

AVIFILE_API HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR fileName, UINT mode, LPCLSID handler) {
    if (!file) return AVIERR_BADPARAM;
    *file = nullptr;
    if (!fileName || !*fileName) return AVIERR_BADPARAM;
    // Only creating a file for writing is supported, so both mode bits are required and a handler
    // is refused.
    if ((mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE) || handler) return AVIERR_UNSUPPORTED;
    std::shared_ptr<AviFile> f;
    try {
        f = std::make_shared<AviFile>();
        // Reserved up front so that appends which fit the buffer need no new memory in the middle
        // of a chunk.
        f->buffer.reserve(kBufferSize);
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    f->limit = fileSizeLimit.load();
    f->maxStreams = streamLimit.load();
    try {
        const std::string path(fileName);
        const auto slash = path.rfind('/');
        // "clip.avi" gives ".", "/clip.avi" gives "/" and "/a/clip.avi" gives "/a".
        f->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    f->fd = vq::media::OpenWriteTarget(fileName);
    if (f->fd < 0) return AVIERR_FILEOPEN;
    std::lock_guard<std::mutex> lock(registryMu);
    try {
        registry[f.get()] = f;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    *file = f.get();
    return AVIERR_OK;
}

AVIFILE_API HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info) {
    if (stream) *stream = nullptr;
    const auto f = lookup(file);
    // The registry also knows stream handles; the comparison refuses one passed as a file.
    if (!f || f.get() != file) return AVIERR_BADHANDLE;
    if (!stream || !info) return AVIERR_BADPARAM;
    std::lock_guard<std::mutex> lock(f->mu);
    if (f->released) return AVIERR_BADHANDLE;
    if (f->started) return AVIERR_UNSUPPORTED;
    if (info->fccType != streamtypeVIDEO && info->fccType != streamtypeAUDIO) return AVIERR_UNSUPPORTED;
    // headers() divides by the rate, so a zero must not get past this point.
    if (info->dwRate == 0 || info->dwScale == 0 || f->streams.size() >= f->maxStreams) return AVIERR_BADPARAM;
    try {
        auto s = std::make_unique<AviStream>();
        s->info = *info;
        // The caller's name may fill the whole array, so the last byte is forced to end it.
        s->info.szName[sizeof s->info.szName - 1] = '\0';
        std::lock_guard<std::mutex> reg(registryMu);
        registry[s.get()] = f;
        *stream = s.get();
        f->streams.push_back(std::move(s));
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    ++f->refs;
    return AVIERR_OK;
}

AVIFILE_API HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatSize) {
    const auto f = lookup(stream);
    if (!f) return AVIERR_BADHANDLE;
    std::lock_guard<std::mutex> lock(f->mu);
    AviStream* s = streamOf(*f, stream);
    if (!s) return AVIERR_BADHANDLE;
    if (!format || formatSize <= 0 || formatSize > kMaxFormatSize) return AVIERR_BADPARAM;
    // The format is part of the headers, whose length is fixed once they are written.
    if (position != 0 || f->started) return AVIERR_UNSUPPORTED;
    try {
        const auto* p = static_cast<const std::uint8_t*>(format);
        s->format.assign(p, p + formatSize);
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    return AVIERR_OK;
}

AVIFILE_API HRESULT W32AVIStreamSetHandler(PAVISTREAM stream, DWORD handler) {
    const auto f = lookup(stream);
    if (!f) return AVIERR_BADHANDLE;
    std::lock_guard<std::mutex> lock(f->mu);
    AviStream* s = streamOf(*f, stream);
    if (!s) return AVIERR_BADHANDLE;
    if (f->started) return AVIERR_UNSUPPORTED;
    s->info.fccHandler = handler;
    return AVIERR_OK;
}

// Appends one chunk; the start position is ignored, so chunks follow each other in call order.
// AVIERR_OK means the chunk was accepted, though its bytes may still be in the buffer, and a
// failure to write them shows up in a later call.
AVIFILE_API HRESULT AVIStreamWrite(PAVISTREAM stream, LONG /*start*/, LONG samples, LPVOID data, LONG size, DWORD flags,
                                   LONG* samplesWritten, LONG* bytesWritten) {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    const auto f = lookup(stream);
    if (!f) return AVIERR_BADHANDLE;
    std::lock_guard<std::mutex> lock(f->mu);
    AviStream* s = streamOf(*f, stream);
    if (!s) return AVIERR_BADHANDLE;
    if (size < 0 || samples < 0 || (size > 0 && !data)) return AVIERR_BADPARAM;
    try {
        if (!f->started && f->start() != AVIERR_OK) return AVIERR_FILEWRITE;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    if (s->number < 0) return AVIERR_BADFORMAT; // had no format when the file began
    if (f->failed || f->full) return AVIERR_FILEWRITE;
    const std::uint64_t chunk = 8 + static_cast<std::uint64_t>(size) + (size & 1);
    const std::uint64_t indexAfter = 8 + kIndexEntrySize * (f->entries() + 1);
    // Room for the index, including this chunk's entry, is set aside before accepting it. The
    // first chunk of 5 bytes needs 14 for itself and 24 for the index. Once a chunk is refused
    // full stays set, so smaller ones are refused as well.
    if (f->end + chunk + indexAfter > f->limit) {
        f->full = true;
        return AVIERR_FILEWRITE;
    }
    // With a fixed sample size the count follows from the data, so 320 bytes at 2 per sample are
    // 160; otherwise the caller's count is used.
    const DWORD count =
        s->info.dwSampleSize ? static_cast<DWORD>(size) / s->info.dwSampleSize : static_cast<DWORD>(samples);
    try {
        // Entered before any byte is appended: running out of memory here leaves the file as it
        // was, and if the append fails finish() takes the entry out again.
        f->index.push_back(IndexEntry{fourcc(s->chunkId), flags & AVIIF_KEYFRAME, f->end, static_cast<DWORD>(size),
                                      static_cast<int>(std::find_if(f->streams.begin(), f->streams.end(),
                                                                    [&](const auto& p) { return p.get() == s; }) -
                                                       f->streams.begin()),
                                      count});
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    std::uint8_t header[8];
    std::memcpy(header, s->chunkId, 4);
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(size) >> (8 * i));
    f->append(header, 8);
    f->append(data, static_cast<std::size_t>(size));
    // The pad byte is not part of the size in the chunk header, but chunk above and chunkEnd()
    // both count it.
    if (size & 1) f->append("", 1);
    if (f->failed) return AVIERR_FILEWRITE;
    try {
        f->spillIndex(f->folder);
    } catch (const std::bad_alloc&) {
        // The entries stay in memory.
    }
    if (samplesWritten) *samplesWritten = static_cast<LONG>(count);
    if (bytesWritten) *bytesWritten = size;
    return AVIERR_OK;
}

AVIFILE_API ULONG AVIStreamRelease(PAVISTREAM stream) {
    const auto f = lookup(stream);
    if (!f) return 0;
    std::lock_guard<std::mutex> lock(f->mu);
    AviStream* s = streamOf(*f, stream);
    if (!s) return 0;
    s->released = true;
    dropReference(*f);
    return 0;
}

AVIFILE_API ULONG AVIFileRelease(PAVIFILE file) {
    const auto f = lookup(file);
    if (!f || f.get() != file) return 0;
    std::lock_guard<std::mutex> lock(f->mu);
    // The flag keeps a second release from dropping a reference that belongs to a stream.
    if (f->released) return 0;
    f->released = true;
    return dropReference(*f);
}

// Returns the previous limit. 0 or anything above the maximum restores the maximum.
AVIFILE_API DWORD W32AVISetFileSizeLimit(DWORD bytes) {
    return fileSizeLimit.exchange(bytes == 0 || bytes > kMaxFileSize ? kMaxFileSize : bytes);
}

// Works like the size limit: 0 or more than 100 gives 100, as chunk ids have room for two digits.
AVIFILE_API DWORD W32AVISetStreamLimit(DWORD streams) {
    return streamLimit.exchange(streams == 0 || streams > kMaxStreams ? kMaxStreams : streams);
}

AVIFILE_API const char* AVIFileErrorName(HRESULT code) {
    switch (code) {
        VQ_MEDIA_NAME_CASE(AVIERR_OK)
        VQ_MEDIA_NAME_CASE(AVIERR_UNSUPPORTED)
        VQ_MEDIA_NAME_CASE(AVIERR_BADFORMAT)
        VQ_MEDIA_NAME_CASE(AVIERR_MEMORY)
        VQ_MEDIA_NAME_CASE(AVIERR_BADFLAGS)
        VQ_MEDIA_NAME_CASE(AVIERR_BADPARAM)
        VQ_MEDIA_NAME_CASE(AVIERR_BADSIZE)
        VQ_MEDIA_NAME_CASE(AVIERR_BADHANDLE)
        VQ_MEDIA_NAME_CASE(AVIERR_FILEWRITE)
        VQ_MEDIA_NAME_CASE(AVIERR_FILEOPEN)
    default:
        return "unknown";
    }
}
