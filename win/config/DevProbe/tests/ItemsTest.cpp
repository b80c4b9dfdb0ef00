// The TestService handles without a network: Init's refusals, every type's items through Add,
// Remove and Export, the export buffer's rules, and pointers that are not live handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DevProbe/DevProbe.h"

namespace {

// `added` and `removed` return this without asking the handle, so one comparison covers both
// success and the error code.
const int kNoError = 0;

// The text (or raw bytes, up to n) Export gives, or "<error N>".
std::string exported(TestServiceHandle h, int32_t item, int32_t size = 256, bool raw = false) {
    // One byte more than Export is told about, filled with 'x'. If that last byte changes, Export
    // wrote past its size.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 'x');
    // A failure becomes a text such as "<error 3>", so tables can list values and errors in one
    // column. The buffer checks below apply to successful exports only.
    if (TestServiceExport(h, item, buffer.data(), size) != 0)
        return "<error " + std::to_string(TestServiceQueryErrorCode(h)) + ">";
    EXPECT_EQ(buffer[static_cast<size_t>(size)], 'x'); // nothing beyond the size given
    // Raw mode returns all `size` bytes, zeros included, because binary data would be cut short at
    // its first zero when read as a C string.
    if (raw) return std::string(buffer.data(), static_cast<size_t>(size));
    // Text must end inside the buffer even when it was cut, so the last byte is zero whatever the
    // length. This needs a size of at least 1.
    EXPECT_EQ(buffer[static_cast<size_t>(size) - 1], '\0');
    return buffer.data();
}

// Folds the return value and the handle's error code into one number. The code is read straight
// after the failure, before another call on the handle can reset it.
int32_t added(TestServiceHandle h, int32_t item, const char* value) {
    return TestServiceAdd(h, item, value) == 0 ? kNoError : TestServiceQueryErrorCode(h);
}

int32_t removed(TestServiceHandle h, int32_t item) {
    return TestServiceRemove(h, item) == 0 ? kNoError : TestServiceQueryErrorCode(h);
}

// Keeps a handle for one scope and releases it even when an ASSERT leaves the test early. The
// destructor skips a null handle, so a refused Init can be held too.
struct Handle {
    explicit Handle(int32_t type, int32_t port = 0) : h(TestServiceInit(1000, type, "127.0.0.1", port)) {}
    ~Handle() {
        if (h) TestServiceUninit(h);
    }
    TestServiceHandle h;
};

} // namespace

TEST(TestServiceInitTest, RefusesTypesAndAddressesItCannotUse) {
    // Valid types run from 1 to 11, so 0 and 12 are the nearest values on either side.
    for (int32_t type : {0, 12, -1, 0x7FFFFFFF})
        EXPECT_EQ(TestServiceInit(1000, type, "127.0.0.1", 0), nullptr) << type;
    EXPECT_EQ(TestServiceInit(1000, 2, nullptr, 0), nullptr);
    EXPECT_EQ(TestServiceInit(1000, 2, "", 0), nullptr);
    for (int32_t type = 1; type <= 11; ++type) {
        // A new handle for each type, and its items must be addressed with that same type number.
        // Address and port already read back before anything is added.
        Handle t(type);
        ASSERT_NE(t.h, nullptr) << type;
        EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(type, 3)), "127.0.0.1");
        EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(type, 4)), "50000");
        EXPECT_EQ(TestServiceQueryErrorCode(t.h), 0);
    }
    // Zero and negative ports are not refused by Init but replaced by 50000. Adding "0" or "-1" as
    // the port item, in contrast, is an error.
    const struct {
        int32_t port;
        const char* reads;
    } ports[] = {{0, "50000"}, {-1, "50000"}, {1, "1"}, {8080, "8080"}};
    for (const auto& p : ports) {
        Handle t(2, p.port);
        EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(2, 4)), p.reads) << p.port;
    }
    // The address is tested when the test runs, not here.
    TestServiceHandle h = TestServiceInit(1000, 2, "not an address", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(exported(h, TEST_SERVICE_ITEM(2, 3)), "not an address");
    // The bad address surfaces here as -1 with code 3. The handle stays live after the failure, so
    // it must still be released.
    EXPECT_EQ(TestServiceExecute(h), -1);
    EXPECT_EQ(TestServiceQueryErrorCode(h), 3);
    EXPECT_EQ(TestServiceUninit(h), 0);
}

TEST(TestServiceItemsTest, AddAndExportPerType) {
    const std::string s63(63, 'm'), s64(64, 'm');
    const struct {
        int32_t type;
        int32_t field;
        // Null goes to Add as a null pointer. Numbers are texts as well and may be hexadecimal:
        // "0x1F90" is stored and read back as "8080".
        const char* value;
        // Either 0 or 3; refused values and fields the type does not take both give 3.
        int32_t addError;
        // May differ from the value added, since Export gives a normal form: "0A:1B:2C:3D:4E:5F"
        // reads back in lower case and "0x0c" as "12". "<error 3>" marks an item with nothing to
        // export.
        const char* reads; // what Export gives afterwards
    } cases[] = {
        // Fields every type has.
        {2, 3, "10.0.0.5", 0, "10.0.0.5"},
        {2, 3, "0.0.0.0", 3, "127.0.0.1"},
        {2, 3, "255.255.255.255", 3, "127.0.0.1"},
        {2, 3, "10.0.0", 3, "127.0.0.1"},
        {2, 3, "10.1", 3, "127.0.0.1"},
        {2, 3, "10.0.0.256", 3, "127.0.0.1"},
        {2, 3, "10.0.0.5x", 3, "127.0.0.1"},
        {2, 3, "", 3, "127.0.0.1"},
        {2, 3, nullptr, 3, "127.0.0.1"},
        {3, 4, "", 0, "50000"},
        {3, 4, "8080", 0, "8080"},
        {3, 4, "0x1F90", 0, "8080"},
        {3, 4, "0", 3, "50000"},
        {3, 4, "-1", 3, "50000"},
        {3, 4, "65536", 3, "50000"},
        {3, 4, "80x", 3, "50000"},
        {7, 5, "1", 3, "<error 3>"},
        {7, 6, "1", 3, "<error 3>"},
        {7, 1, "x", 3, "<error 3>"},
        {7, 2, "x", 3, "<error 3>"},
        {7, 7, "x", 3, "<error 3>"},
        // Each type's own.
        {1, 7, "/tmp/sound.pcm", 0, "/tmp/sound.pcm"},
        {1, 7, "", 0, ""},
        {1, 8, "x", 3, "<error 3>"},
        {4, 7, "x", 3, "<error 3>"},
        {4, 12, "x", 3, "<error 3>"},
        {5, 7, s63.c_str(), 0, s63.c_str()},
        {5, 7, s64.c_str(), 3, ""},
        {5, 10, "0A:1B:2C:3D:4E:5F", 0, "0a:1b:2c:3d:4e:5f"},
        {5, 10, "00:00:00:00:00:00", 3, "00:00:00:00:00:00"},
        {5, 10, "ff:ff:ff:ff:ff:ff", 3, "00:00:00:00:00:00"},
        {5, 11, "a\"b", 3, ""},
        {5, 13, "0", 0, "0"},
        {5, 13, "1", 0, "1"},
        {5, 13, "2", 3, "1"},
        {5, 13, "", 3, "1"},
        {5, 14, "1", 3, "<error 3>"},
        {6, 7, "1", 0, "1"},
        {6, 8, "0", 0, "0"},
        {6, 9, "yes", 3, "<error 3>"},
        {6, 9, "01", 3, "<error 3>"},
        {6, 10, "1", 3, "<error 3>"},
        {9, 7, "0xA", 0, "10"},
        {9, 7, "0x0c", 0, "12"},
        {9, 7, "5", 0, "5"},
        {9, 7, "11", 0, "11"},
        {9, 7, "7", 3, "<error 3>"},
        {9, 7, "010", 3, "<error 3>"}, // octal 8
        {9, 7, "10 ", 3, "<error 3>"},
        {9, 8, "5", 3, "<error 3>"},
        {10, 7, "5", 3, "<error 3>"},
        {10, 8, "abc", 3, "<error 3>"},
        {11, 7, "100", 0, "100"},
        {11, 7, "32768", 0, "32768"},
        {11, 7, "32769", 3, ""},
        {11, 7, "0", 3, ""},
        {11, 9, "0", 0, "0"},
        {11, 9, "2", 3, "1"},
        {11, 10, "1", 3, "<error 3>"},
    };
    for (const auto& c : cases) {
        // Null is replaced by a word for the trace, because appending a null pointer to a
        // std::string is undefined.
        SCOPED_TRACE("type " + std::to_string(c.type) + " field " + std::to_string(c.field) + " '" +
                     (c.value ? c.value : "null") + "'");
        Handle t(c.type);
        const int32_t item = TEST_SERVICE_ITEM(c.type, c.field);
        EXPECT_EQ(added(t.h, item, c.value), c.addError);
        EXPECT_EQ(exported(t.h, item), c.reads);
    }
}

TEST(TestServiceItemsTest, AnItemOfAnotherTypeIsNoItem) {
    // Fields 3 and 4 exist for every type, yet they are refused here when the item carries another
    // type's number. The type part of the item has to match the handle.
    Handle t(6);
    EXPECT_EQ(added(t.h, TEST_SERVICE_ITEM(5, 13), "1"), 3);
    EXPECT_EQ(added(t.h, TEST_SERVICE_ITEM(7, 4), "80"), 3);
    EXPECT_EQ(removed(t.h, TEST_SERVICE_ITEM(5, 3)), 3);
    EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(1, 4)), "<error 3>");
    // The refused "80" above left this handle's own port alone.
    EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(6, 4)), "50000");
}

TEST(TestServiceItemsTest, TypeElevenDataAsTextOrAsBytesOfTheLengthSet) {
    Handle t(11);
    const int32_t length = TEST_SERVICE_ITEM(11, 7), data = TEST_SERVICE_ITEM(11, 8);
    EXPECT_EQ(exported(t.h, data), "<error 3>"); // none yet
    // No length is set yet, so the value is read up to its terminator and the length item becomes
    // "5".
    ASSERT_EQ(added(t.h, data, "hello"), 0);     // a text: its length becomes the length
    EXPECT_EQ(exported(t.h, length), "5");
    EXPECT_EQ(exported(t.h, data, 5, true), "hello");
    EXPECT_EQ(exported(t.h, data, 3, true), "hel"); // raw bytes: at most the buffer, no terminator
    // From here a length is set, and Add takes that many bytes instead of looking for a
    // terminator. The caller's buffer must hold at least that many.
    ASSERT_EQ(added(t.h, length, "4"), 0);
    // There is no terminator at the end. With length 4 the bytes a, 0, b, 0 are taken and 'c'
    // stays out.
    const char bytes[] = {'a', 0, 'b', 0, 'c'};
    ASSERT_EQ(added(t.h, data, bytes), 0); // with a length: that many bytes, zeros included
    // The explicit count keeps the zeros in the expected string; without it the string would end
    // after "a".
    EXPECT_EQ(exported(t.h, data, 4, true), std::string("a\0b\0", 4));
    EXPECT_EQ(exported(t.h, data, 6, true), std::string("a\0b\0\0\0", 6)); // the rest of the buffer is cleared
    // Clearing the length makes the next data a terminated text again, which the two long strings
    // below depend on. The data already stored is kept.
    ASSERT_EQ(added(t.h, length, ""), 0);
    EXPECT_EQ(exported(t.h, length), "");
    const std::string tooLong(32769, 'd');
    // One byte over the limit of 32768 is refused, and the four bytes stored before are still
    // there afterwards.
    EXPECT_EQ(added(t.h, data, tooLong.c_str()), 3);
    EXPECT_EQ(exported(t.h, data, 4, true), std::string("a\0b\0", 4));
    const std::string longest(32768, 'd');
    ASSERT_EQ(added(t.h, data, longest.c_str()), 0);
    EXPECT_EQ(exported(t.h, length), "32768");
    // The empty string is recognised before the set length of 32768 counts, so no bytes are read
    // beyond it. The length itself stays.
    ASSERT_EQ(added(t.h, data, ""), 0); // empty removes the data, with a length set too
    EXPECT_EQ(exported(t.h, data), "<error 3>");
    EXPECT_EQ(exported(t.h, length), "32768");
}

TEST(TestServiceItemsTest, RemoveAndRemoveAllReturnToTheInitialState) {
    const struct {
        int32_t type;
        // Field and value pairs to add first. Each must be accepted, so that the removal
        // afterwards has something to undo.
        std::vector<std::pair<int32_t, const char*>> set;
        std::vector<std::pair<int32_t, const char*>> initial; // field, export after removal
    } cases[] = {
        {1, {{7, "/tmp/a.pcm"}}, {{7, ""}}},
        {5,
         {{7, "t"}, {10, "0a:1b:2c:3d:4e:5f"}, {12, "u"}, {13, "0"}},
         {{7, ""}, {10, "00:00:00:00:00:00"}, {12, ""}, {13, "1"}}},
        {6, {{7, "1"}, {8, "0"}, {9, "1"}}, {{7, "<error 3>"}, {8, "<error 3>"}, {9, "<error 3>"}}},
        {9, {{7, "12"}}, {{7, "<error 3>"}}},
        {11, {{7, "3"}, {8, "abc"}, {9, "0"}}, {{7, ""}, {8, "<error 3>"}, {9, "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // Every type goes through twice on fresh handles: items removed one by one, then all at
        // once. Both ways must end in the same state.
        for (bool all : {false, true}) {
            Handle t(c.type);
            // Address and port get values other than their initial ones, otherwise an unchanged
            // item would pass for a removed one.
            ASSERT_EQ(added(t.h, TEST_SERVICE_ITEM(c.type, 3), "10.1.2.3"), 0);
            ASSERT_EQ(added(t.h, TEST_SERVICE_ITEM(c.type, 4), "81"), 0);
            for (const auto& [f, v] : c.set)
                ASSERT_EQ(added(t.h, TEST_SERVICE_ITEM(c.type, f), v), 0) << f;
            if (all) {
                ASSERT_EQ(TestServiceRemoveAll(t.h), 0);
            } else {
                for (int32_t f : {3, 4})
                    ASSERT_EQ(removed(t.h, TEST_SERVICE_ITEM(c.type, f)), 0);
                for (const auto& [f, v] : c.set)
                    ASSERT_EQ(removed(t.h, TEST_SERVICE_ITEM(c.type, f)), 0) << f;
            }
            // A removed address reads as empty and does not return to the one given to Init, while
            // a removed port falls back to 50000.
            EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(c.type, 3)), "");
            EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(c.type, 4)), "50000");
            for (const auto& [f, reads] : c.initial)
                EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(c.type, f)), reads) << f;
        }
    }
    // Type 4 can remove only its address and port. Its fields 7 and 12 hold parts of an answer,
    // and those cannot be removed any more than they can be added.
    Handle t(4);
    for (int32_t f : {1, 2, 5, 6, 7, 12, 13})
        EXPECT_EQ(removed(t.h, TEST_SERVICE_ITEM(4, f)), 3) << f;
}

TEST(TestServiceItemsTest, AnswerItemsNeedAnAnswer) {
    for (int32_t type = 1; type <= 11; ++type) {
        Handle t(type);
        // Nothing has been executed on these handles, so fields 5 and 6 have nothing to give for
        // any type.
        for (int32_t f : {5, 6})
            EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(type, f)), "<error 3>") << type << " " << f;
    }
    // Types 4 and 10 have further fields that come from an answer: 7 to 12 for the one, 7 and 8
    // for the other.
    Handle record(4), bytes(10);
    for (int32_t f = 7; f <= 12; ++f)
        EXPECT_EQ(exported(record.h, TEST_SERVICE_ITEM(4, f)), "<error 3>") << f;
    for (int32_t f : {7, 8})
        EXPECT_EQ(exported(bytes.h, TEST_SERVICE_ITEM(10, f)), "<error 3>") << f;
}

TEST(TestServiceExportTest, TheBufferIsClearedCutAndChecked) {
    Handle t(1);
    ASSERT_EQ(added(t.h, TEST_SERVICE_ITEM(1, 7), "/tmp/a-long-file-name.pcm"), 0);
    // Size 7 leaves room for six characters and the terminator, giving "/tmp/a". A cut text still
    // counts as success.
    EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(1, 7), 7), "/tmp/a");
    // With room for the terminator only, the result is an empty text and no error.
    EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(1, 7), 1), "");
    EXPECT_EQ(exported(t.h, TEST_SERVICE_ITEM(1, 4), 3), "50");
    char buffer[8];
    // Filled with 'x' first, so that the zeros found after the failed export must have been
    // written by Export.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(TestServiceExport(t.h, TEST_SERVICE_ITEM(1, 5), buffer, sizeof buffer), -1); // cleared even so
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
    // A null buffer and a size of 0 are refused with code 3, although the item itself could be
    // exported.
    EXPECT_EQ(TestServiceExport(t.h, TEST_SERVICE_ITEM(1, 4), nullptr, 8), -1);
    EXPECT_EQ(TestServiceQueryErrorCode(t.h), 3);
    EXPECT_EQ(TestServiceExport(t.h, TEST_SERVICE_ITEM(1, 4), buffer, 0), -1);
    EXPECT_EQ(TestServiceQueryErrorCode(t.h), 3);
    EXPECT_EQ(TestServiceExport(t.h, TEST_SERVICE_ITEM(1, 4), buffer, sizeof buffer), 0);
    EXPECT_EQ(TestServiceQueryErrorCode(t.h), 0); // each call starts again at 0
}

TEST(TestServiceHandleTest, PointersThatAreNotLiveHandles) {
    // Readable memory that never came from Init. Every function must refuse it as it refuses null,
    // instead of taking its content for a handle.
    int notAHandle[16] = {};
    for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(notAHandle)}) {
        char buffer[8];
        EXPECT_EQ(TestServiceAdd(h, TEST_SERVICE_ITEM(2, 4), "1"), -1);
        EXPECT_EQ(TestServiceRemove(h, TEST_SERVICE_ITEM(2, 4)), -1);
        EXPECT_EQ(TestServiceRemoveAll(h), -1);
        EXPECT_EQ(TestServiceExport(h, TEST_SERVICE_ITEM(2, 4), buffer, sizeof buffer), -1);
        EXPECT_EQ(TestServiceExecute(h), -1);
        // The query has no handle to read a code from, so it answers -1, which differs from the 0
        // and 3 that live handles give in these tests.
        EXPECT_EQ(TestServiceQueryErrorCode(h), -1);
        EXPECT_EQ(TestServiceUninit(h), -1);
    }
    TestServiceHandle h = TestServiceInit(1000, 2, "127.0.0.1", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TestServiceUninit(h), 0);
    // Only the old pointer value is passed on here. It must no longer count as a live handle, and
    // a second release must fail instead of freeing twice.
    EXPECT_EQ(TestServiceQueryErrorCode(h), -1); // released
    EXPECT_EQ(TestServiceUninit(h), -1);
}
