// The general configuration entries of both families without a network: LocalConfig type 12 and
// RemoteConfig take, replace, remove and export their entries by the same table, and each keeps
// the items of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DevSetup/DevSetup.h"
#include "DevSetup/RemoteConfig.h"
#include "w32/windows.h"

namespace {

// Runs one set of expectations about adding, replacing, removing and exporting entries against two
// groups of exported C functions. Each group is a table of function pointers, a wrapper owns one
// opened handle and turns return codes into text such as "ok" or "error 7", and pairs of ids name
// the same entry in each group. The shared tests loop over both tables and pick the matching id;
// what only the local group has is tested on its table alone or by calling its functions directly.
constexpr int32_t kType = 12;

// One family's exports behind one face, so that one table runs on both.
struct Family {
    const char* name;
    void* (*open)();
    // The arguments are handle, id, value and replace flag. A null value is accepted and stands
    // for an entry without a value.
    int32_t (*add)(void*, uint32_t, const char*, int32_t);
    int32_t (*remove)(void*, uint32_t);
    int32_t (*removeAll)(void*);
    int32_t (*exportItem)(void*, uint32_t, char*, int32_t);
    // Gives the code kept in the handle, so it has to be asked for right after the call that
    // returned -1.
    int32_t (*error)(void*);
    int32_t (*close)(void*);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of Family;
// their order must follow the order of its members. The local functions take signed ids, hence the
// casts from the unsigned ids of the table.
const Family kLocal = {
    "LocalConfig type 12",
    [] {
        return static_cast<void*>(LocalConfigInit(5000, kType, "127.0.0.1", nullptr, nullptr, nullptr, "VQCAM0001",
                                                  nullptr, "admin", "secret"));
    },
    [](void* h, uint32_t id, const char* v, int32_t r) { return LocalConfigAdd(h, static_cast<int32_t>(id), v, r); },
    [](void* h, uint32_t id) { return LocalConfigRemove(h, static_cast<int32_t>(id)); },
    [](void* h) { return LocalConfigRemoveAll(h); },
    [](void* h, uint32_t id, char* b, int32_t n) { return LocalConfigExport(h, static_cast<int32_t>(id), b, n); },
    [](void* h) { return LocalConfigQueryErrorCode(h); },
    [](void* h) { return LocalConfigUninit(h); },
};

const Family kRemote = {
    "RemoteConfig",
    [] { return static_cast<void*>(RemoteConfigInit(5000, 1)); },
    [](void* h, uint32_t id, const char* v, int32_t r) { return RemoteConfigAdd(h, id, v, r); },
    [](void* h, uint32_t id) { return RemoteConfigRemove(h, id); },
    [](void* h) { return RemoteConfigRemoveAll(h); },
    [](void* h, uint32_t id, char* b, int32_t n) { return RemoteConfigExport(h, id, b, n); },
    [](void* h) { return RemoteConfigQueryErrorCode(h); },
    [](void* h) { return RemoteConfigUninit(h); },
};

// A handle of the family, released at the end of the scope, with the outcome of each call.
class Handle {
public:
    // Keeps a reference to the family, which must outlive the handle; kLocal and kRemote do. A
    // failed open leaves a null handle, which the destructor skips.
    explicit Handle(const Family& f) : f_(f), h_(f.open()) {}
    ~Handle() {
        if (h_) f_.close(h_);
    }
    void* get() const { return h_; }
    // Expects the return code of the latest call on this very handle, because the error number is
    // fetched from the handle afterwards. A return of -1 with code 8 becomes "error 8"; a code
    // other than 0 or -1 fails the test.
    std::string outcome(int32_t rc) const {
        if (rc == 0) return "ok";
        EXPECT_EQ(rc, -1);
        return "error " + std::to_string(f_.error(h_));
    }
    std::string add(uint32_t id, const char* value, int32_t replace = 0) const {
        return outcome(f_.add(h_, id, value, replace));
    }
    std::string remove(uint32_t id) const { return outcome(f_.remove(h_, id)); }
    // The exported text, or "<error N>".
    std::string exported(uint32_t id, int32_t size = 256) const {
        // One byte more than the export is told about, all filled with 'x'. With size 2 the buffer
        // has 3 bytes and index 2 must still be 'x' after the call, or the export wrote beyond its
        // limit.
        std::vector<char> buffer(static_cast<size_t>(size) + 1, 'x');
        if (f_.exportItem(h_, id, buffer.data(), size) != 0) return "<error " + std::to_string(f_.error(h_)) + ">";
        EXPECT_EQ(buffer[static_cast<size_t>(size)], 'x') << "wrote past the buffer";
        return buffer.data();
    }

private:
    const Family& f_;
    void* h_;
};

// The ids of an entry in both blocks (0: the family has no such entry).
struct EntryIds {
    uint32_t local;
    uint32_t remote;
};
// Both ids are spelled out because the distance between the blocks is not constant: 0x6B and 0x0F
// are 0x5C apart, 0xE1 and 0x30 are 0xB1 apart.
constexpr EntryIds kVideoFps = {0x0C00006B, 0xFD00000F};
constexpr EntryIds kVideoEnable = {0x0C000067, 0xFD00000B};
constexpr EntryIds kVideoFormat = {0x0C000068, 0xFD00000C};
constexpr EntryIds kVideoBrightness = {0x0C00006D, 0xFD000011};
constexpr EntryIds kVideo2Brightness = {0x0C00007C, 0xFD000020};
constexpr EntryIds kVideoType = {0x0C000062, 0xFD000006};
constexpr EntryIds kUserExt1 = {0x0C0000E1, 0xFD000030};
constexpr EntryIds kSnapshotInterval = {0x0C0000B8, 0};
constexpr EntryIds kIpcamCharset = {0x0C00000D, 0};
constexpr EntryIds kAdminPassword = {0x0C0000C2, 0};

TEST(ConfigEntryAdd, TheTableOfBothFamilies) {
    // Longer than the entry keeps: 200 characters are accepted, but only the first 127 come back.
    // The 256 bytes that exported() offers are enough for all 200, so the cut is not caused by the
    // buffer.
    const std::string ext(200, 'e');
    // Accepted text comes back as it was written, so "030" stays "030" and is not turned into
    // "30". The rows probe both sides of a limit where there is one: 30 passes and 31 fails for
    // the frame rate, and "H264" passes where "h264" does not.
    const struct {
        EntryIds ids;
        std::string value;
        const char* outcome;
        std::string exported; // after it, when it passed
    } cases[] = {
        {kVideoFps, "31", "error 3", ""},
        {kVideoFps, "0", "error 3", ""},
        {kVideoFps, "30", "ok", "30"},
        {kVideoFps, "1", "ok", "1"},
        {kVideoFps, "0x1E", "error 3", ""}, // x is not a digit
        {kVideoFps, "031", "error 3", ""},  // the camera reads decimal: 31
        {kVideoBrightness, "0999", "error 3", ""},
        {kVideoBrightness, "030", "ok", "030"},
        {kSnapshotInterval, "1", "ok", "1"},
        {kSnapshotInterval, "60", "ok", "60"},
        {kSnapshotInterval, "3600", "ok", "3600"},
        {kSnapshotInterval, "2", "error 3", ""},
        {kIpcamCharset, "utf-8", "error 3", ""}, // unusable rows, whatever the value
        {kIpcamCharset, "", "error 3", ""},
        {kAdminPassword, "secret", "error 3", ""},
        {kVideo2Brightness, "10", "error 3", ""},
        {kVideoType, "h264", "error 3", ""},
        {kVideoEnable, "yes", "ok", "yes"},
        {kVideoEnable, "YES", "error 3", ""},
        {kVideoEnable, "", "ok", ""}, // no value: only asked for
        {kVideoFormat, "h264", "error 3", ""},
        {kVideoFormat, "H264", "ok", "H264"},
        {kUserExt1, ext, "ok", ext.substr(0, 127)},
        {kUserExt1, "a'b", "error 3", ""},
        {kUserExt1, "caf\xE9", "error 3", ""},
    };
    for (const Family* family : {&kLocal, &kRemote}) {
        for (const auto& c : cases) {
            const uint32_t id = family == &kLocal ? c.ids.local : c.ids.remote;
            // An id of 0 marks an entry this family lacks, so the row is run for the other family
            // only.
            if (!id) continue;
            SCOPED_TRACE(std::string(family->name) + " " + std::to_string(id) + " \"" + c.value + "\"");
            // A new handle for each row: several rows add the same id without replace, and on a
            // shared handle the second would end in error 7 instead of its own outcome.
            Handle h(*family);
            ASSERT_NE(h.get(), nullptr);
            EXPECT_EQ(h.add(id, c.value.c_str()), c.outcome);
            // A refused add must leave nothing behind, so the export then reports error 8, the
            // same as for an entry that was never added.
            EXPECT_EQ(h.exported(id), std::string(c.outcome) == "ok" ? c.exported : "<error 8>");
        }
    }
}

TEST(ConfigEntryAdd, ReplaceRemoveAndExportOfBothFamilies) {
    for (const Family* family : {&kLocal, &kRemote}) {
        SCOPED_TRACE(family->name);
        const bool local = family == &kLocal;
        const uint32_t fps = local ? kVideoFps.local : kVideoFps.remote;
        const uint32_t enable = local ? kVideoEnable.local : kVideoEnable.remote;
        Handle h(*family);
        EXPECT_EQ(h.add(fps, "25"), "ok");
        EXPECT_EQ(h.add(fps, "20"), "error 7"); // present, replace not asked: unchanged
        EXPECT_EQ(h.exported(fps), "25");
        EXPECT_EQ(h.add(fps, "40", 1), "error 3"); // checked before it replaces
        EXPECT_EQ(h.add(fps, "20", 1), "ok");
        EXPECT_EQ(h.exported(fps), "20");
        EXPECT_EQ(h.add(fps, nullptr, 1), "ok"); // replaced by no value
        EXPECT_EQ(h.exported(fps), "");
        EXPECT_EQ(h.exported(enable), "<error 8>");
        EXPECT_EQ(h.remove(enable), "error 8");
        EXPECT_EQ(h.add(enable, "no"), "ok");
        // Two bytes hold one character and the terminator, so "no" comes back as "n" and the call
        // still succeeds.
        EXPECT_EQ(h.exported(enable, 2), "n"); // cut to the buffer
        EXPECT_EQ(h.remove(fps), "ok");
        EXPECT_EQ(h.remove(fps), "error 8");
        EXPECT_EQ(h.exported(fps), "<error 8>");
        // The entry is present at this point, so error 3 comes from the null buffer and not from a
        // missing entry; the next line shows that a size of 0 does not excuse it.
        EXPECT_EQ(h.outcome(family->exportItem(h.get(), enable, nullptr, 8)), "error 3");
        EXPECT_EQ(h.outcome(family->exportItem(h.get(), enable, nullptr, 0)), "error 3");
        EXPECT_EQ(h.outcome(family->removeAll(h.get())), "ok");
        EXPECT_EQ(h.exported(enable), "<error 8>");
        // The other family's ids, and ids beyond the block.
        for (uint32_t id : {local ? kVideoFps.remote : kVideoFps.local, local ? 0x0C0000E7u : 0xFD000036u}) {
            // A foreign id is a bad argument when adding, but simply an entry that is not there
            // when removing or exporting, hence 3 against 8.
            EXPECT_EQ(h.add(id, "1"), "error 3") << std::hex << id;
            EXPECT_EQ(h.remove(id), "error 8") << std::hex << id;
            EXPECT_EQ(h.exported(id), "<error 8>") << std::hex << id;
        }
    }
}

TEST(ConfigEntryAdd, TypeTwelveKeepsTheCommonItems) {
    Handle h(kLocal);
    const auto item = [](int32_t field) { return static_cast<uint32_t>(LOCAL_CONFIG_ITEM(kType, field)); };
    EXPECT_EQ(h.add(item(1), "root"), "ok");
    EXPECT_EQ(h.exported(item(1)), "root");
    EXPECT_EQ(h.add(item(2), "pw"), "ok");
    EXPECT_EQ(h.add(item(7), "10.77.0.20"), "ok");
    // Item 7 already has a value and replace is 0, yet the error is 3 and not 7: the bad address
    // is what gets reported. The next line shows that the earlier address survives.
    EXPECT_EQ(h.add(item(7), "0.0.0.0"), "error 3");
    EXPECT_EQ(h.exported(item(7)), "10.77.0.20");
    // Item 3 can be neither set nor removed, but exporting it succeeds with empty text. Item 0
    // below differs: removing it gives error 8, as for an unknown entry.
    EXPECT_EQ(h.add(item(3), "x"), "error 3");
    EXPECT_EQ(h.remove(item(3)), "error 3");
    EXPECT_EQ(h.exported(item(3)), "");
    EXPECT_EQ(h.exported(item(9)), "<error 3>"); // no valid reply yet
    EXPECT_EQ(h.add(item(0), "x"), "error 3");
    EXPECT_EQ(h.remove(item(0)), "error 8");
    EXPECT_EQ(h.add(kVideoEnable.local, "yes"), "ok");
    // Clears both kinds at once, with different traces: the common items remain exportable as
    // empty text, while the entry is gone and gives error 8.
    EXPECT_EQ(h.outcome(LocalConfigRemoveAll(h.get())), "ok");
    for (int32_t field : {1, 2, 7})
        EXPECT_EQ(h.exported(item(field)), "") << field;
    EXPECT_EQ(h.exported(kVideoEnable.local), "<error 8>");
}

TEST(ConfigEntryAdd, TheCameraNameIsHeldAsUtf8AndGivenBackInTheAnsiPage) {
    // Remembered so that the tests that follow run under the page that was active before.
    const UINT page = GetACP();
    const struct {
        UINT page;
        // The name in the bytes of its page: one byte for the accented letter in 1252, two bytes
        // for each of the two characters in 936.
        const char* local;
    } cases[] = {{1252, "Cam\xE9ra"}, {936, "\xD6\xD0\xCE\xC4"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(W32SetACP(c.page));
        Handle h(kLocal);
        EXPECT_EQ(h.add(0x0C00000C, c.local), "ok") << c.page;
        EXPECT_EQ(h.exported(0x0C00000C), c.local) << c.page;
    }
    W32SetACP(page);
}

TEST(ConfigEntryExecute, NothingToSendSucceedsAndAnEntryTooLargeForADatagramFails) {
    // An empty list needs no datagram at all.
    Handle empty(kLocal);
    EXPECT_EQ(empty.outcome(LocalConfigQueryExecute(empty.get())), "ok");
    EXPECT_EQ(empty.outcome(LocalConfigCommitExecute(empty.get())), "ok");

    // A long gateway MAC leaves room for a short entry (about 125 bytes), not for this one of
    // 200: nothing is sent.
    const std::string longMac(850, 'a');
    // Opened directly because the family's open passes no gateway MAC. That also means the handle
    // has to be released by hand at the end.
    LocalConfigHandle h = LocalConfigInit(5000, kType, "127.0.0.1", nullptr, nullptr, longMac.c_str(), "VQCAM0001",
                                          nullptr, "admin", "secret");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(LocalConfigAdd(h, kUserExt1.local, "x", 0), 0);
    // The query must fail just like the commit, although it only asks for the entry.
    EXPECT_EQ(LocalConfigQueryExecute(h), -1);
    EXPECT_EQ(LocalConfigQueryErrorCode(h), CONFIG_ERROR_ARGUMENT);
    EXPECT_EQ(LocalConfigCommitExecute(h), -1);
    EXPECT_EQ(LocalConfigQueryErrorCode(h), CONFIG_ERROR_ARGUMENT);
    char buffer[8];
    EXPECT_EQ(LocalConfigExport(h, LOCAL_CONFIG_ITEM(kType, 9), buffer, sizeof buffer), -1); // no reply
    EXPECT_EQ(LocalConfigUninit(h), 0);
}

} // namespace
