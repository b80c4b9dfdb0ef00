// The LocalConfig exports without a network: handle checks, the common items, the items of each
// setting type and the operations a type refuses. Nothing here reaches an exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DevSetup/DevSetup.h"

namespace {

// Exercises the LocalConfig exports on handles that never contact a device: what Init accepts,
// which handles the calls serve, and how Add, Export and Remove treat the items of each setting
// type. The item tests are tables, and each row works on a fresh handle, so no value carries over
// from the row before. The calls checked here answer 0 or -1, and the reason for a failure is read
// back from the same handle by two helpers that turn it into text a table can hold. That reason
// must be read before the next call on the handle, because a later success sets it back to 0.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = -1;

// Everything but the type and the credentials is fixed and valid, so a null result points to the
// type or the credentials. The one null text is the device MAC, which Init takes as absent.
LocalConfigHandle open(int32_t type, const char* user = "admin", const char* password = "secret") {
    return LocalConfigInit(5000, type, "10.77.0.10", "02:51:00:00:00:0a", "10.77.0.1", "02:51:00:01:00:01", "VQCAM0001",
                           nullptr, user, password);
}

// A handle released at the end of the scope.
struct Handle {
    // The constructor cannot report a failed open, so h may be null and tests check it before use.
    // A copied Handle would release the same h twice; declare it in place.
    explicit Handle(int32_t type) : h(open(type)) {}
    // Also runs when an ASSERT leaves the test early. A test that releases the handle itself must
    // set h to null first, or it would be released again here.
    ~Handle() {
        if (h) LocalConfigUninit(h);
    }
    LocalConfigHandle h;
};

// The text of an item, or "<error N>" when the export fails.
std::string exported(LocalConfigHandle h, int32_t item, int32_t size = 256) {
    // One byte more than the export is told about serves as a guard: with size 4 the buffer has 5
    // bytes, and the one at index 4 must still be 'x' afterwards.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 'x');
    // The error code is read straight after the failed call, before another call on the handle can
    // replace it.
    if (LocalConfigExport(h, item, buffer.data(), size) != 0)
        return "<error " + std::to_string(LocalConfigQueryErrorCode(h)) + ">";
    EXPECT_EQ(buffer[static_cast<size_t>(size)], 'x') << "wrote past the buffer";
    // Reads up to the first zero byte, so it relies on the export ending the text inside the given
    // size, even when the text was cut.
    return std::string(buffer.data());
}

// The last error after a call that must fail, or "ok" when it succeeded.
std::string outcome(LocalConfigHandle h, int32_t rc) {
    // The call under test is written as the argument rc, so it has finished before this body runs
    // and the code read below is its own. On success the stored code is not looked at; tests that
    // care about it query it themselves.
    if (rc == 0) return "ok";
    EXPECT_EQ(rc, kFail);
    return "error " + std::to_string(LocalConfigQueryErrorCode(h));
}

// Only the client IP, the serial and a type in range are required. The optional addresses may be
// null or empty, but a text that is given must not hold a quote, apostrophe, dollar, angle bracket
// or ampersand.
TEST(LocalConfigInit, RefusesBadArguments) {
    const struct {
        const char* what;
        int32_t type;
        const char *clientIp, *clientMac, *gatewayIp, *gatewayMac, *sn, *deviceMac;
        // Whether Init should return a handle; a refusal is a null handle, so there is no error
        // code to compare.
        bool made;
    } cases[] = {
        {"all given", 2, "10.0.0.2", "02:00:00:00:00:01", "10.0.0.1", "02:00:00:00:00:02", "SN1", "0a:1b:2c:3d:4e:5f",
         true},
        {"optional ones absent", 2, "10.0.0.2", nullptr, nullptr, nullptr, "SN1", nullptr, true},
        {"optional ones empty", 2, "10.0.0.2", "", "", "", "SN1", "", true},
        {"type 10 is accepted", 10, "10.0.0.2", nullptr, nullptr, nullptr, "SN1", nullptr, true},
        {"no client IP", 2, nullptr, nullptr, nullptr, nullptr, "SN1", nullptr, false},
        {"empty client IP", 2, "", nullptr, nullptr, nullptr, "SN1", nullptr, false},
        {"no serial", 2, "10.0.0.2", nullptr, nullptr, nullptr, nullptr, nullptr, false},
        {"empty serial", 2, "10.0.0.2", nullptr, nullptr, nullptr, "", nullptr, false},
        {"serial not ASCII", 2, "10.0.0.2", nullptr, nullptr, nullptr, "SN\xE9", nullptr, false},
        {"client IP with a quote", 2, "10.0.0.2\"", nullptr, nullptr, nullptr, "SN1", nullptr, false},
        {"client MAC with a dollar", 2, "10.0.0.2", "02:00$", nullptr, nullptr, "SN1", nullptr, false},
        {"gateway with less-than", 2, "10.0.0.2", nullptr, "<10.0.0.1", nullptr, "SN1", nullptr, false},
        {"gateway MAC with ampersand", 2, "10.0.0.2", nullptr, nullptr, "a&b", "SN1", nullptr, false},
        {"device MAC with apostrophe", 2, "10.0.0.2", nullptr, nullptr, nullptr, "SN1", "0a'", false},
        {"type 0", 0, "10.0.0.2", nullptr, nullptr, nullptr, "SN1", nullptr, false},
        {"type 13", 13, "10.0.0.2", nullptr, nullptr, nullptr, "SN1", nullptr, false},
    };
    for (const auto& c : cases) {
        // The user holds the same non-ASCII byte that gets a serial refused, and the password
        // holds an apostrophe and a dollar that get a MAC refused. The rows marked as made show
        // that credentials are not held to those rules.
        LocalConfigHandle h = LocalConfigInit(5000, c.type, c.clientIp, c.clientMac, c.gatewayIp, c.gatewayMac, c.sn,
                                              c.deviceMac, "u\xE9", "p'$"); // credentials go only into Base64
        EXPECT_EQ(h != nullptr, c.made) << c.what;
        if (h) {
            EXPECT_EQ(LocalConfigQueryErrorCode(h), 0) << c.what;
            EXPECT_EQ(LocalConfigUninit(h), 0);
        }
    }
}

// A handle must be recognised by having been handed out and not yet released, not by what its
// memory holds. The three bad handles are null, a foreign record and one already released.
TEST(LocalConfigHandles, OnlyLiveHandlesOfTheFamilyAreServed) {
    // A record that looks like a handle (magic in place) but was never handed out.
    struct {
        void* mutex = nullptr;
        uint32_t magic = 0x4C43534D;
        int32_t lastError = 0;
    } lookalike;
    // The value is kept after the release on purpose. No other handle may be opened before the
    // loop ends, as a new one could get the same value and make this one live again.
    LocalConfigHandle released = open(2);
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(LocalConfigUninit(released), 0);
    char buffer[16];
    for (LocalConfigHandle h :
         {static_cast<LocalConfigHandle>(nullptr), static_cast<LocalConfigHandle>(&lookalike), released}) {
        EXPECT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(2, 1), "admin", 0), kFail);
        EXPECT_EQ(LocalConfigRemove(h, LOCAL_CONFIG_ITEM(2, 1)), kFail);
        EXPECT_EQ(LocalConfigRemoveAll(h), kFail);
        EXPECT_EQ(LocalConfigExport(h, LOCAL_CONFIG_ITEM(2, 1), buffer, sizeof buffer), kFail);
        EXPECT_EQ(LocalConfigQueryExecute(h), kFail);
        EXPECT_EQ(LocalConfigCommitExecute(h), kFail);
        // Without a live handle there is no stored error to return, so the query itself answers
        // -1. That differs from the codes seen on live handles, such as 0, 3 and 9.
        EXPECT_EQ(LocalConfigQueryErrorCode(h), kFail);
        // For the released handle this is a second release, which must fail like any other call.
        EXPECT_EQ(LocalConfigUninit(h), kFail);
    }
    EXPECT_EQ(lookalike.lastError, 0); // never written
}

// Init accepts type 10, yet every item and exchange call on it fails. Only reading the error and
// releasing the handle work.
TEST(LocalConfigHandles, TypeTenRefusesEverythingButTheErrorAndRelease) {
    Handle t(10);
    ASSERT_NE(t.h, nullptr);
    char buffer[8];
    // All six calls run, in the order written, while the list is built; the loop below only
    // compares their results.
    const std::vector<std::pair<const char*, int32_t>> calls = {
        {"add", LocalConfigAdd(t.h, LOCAL_CONFIG_ITEM(10, 1), "admin", 0)},
        {"remove", LocalConfigRemove(t.h, LOCAL_CONFIG_ITEM(10, 1))},
        {"remove all", LocalConfigRemoveAll(t.h)},
        {"export", LocalConfigExport(t.h, LOCAL_CONFIG_ITEM(10, 1), buffer, sizeof buffer)},
        {"query", LocalConfigQueryExecute(t.h)},
        {"commit", LocalConfigCommitExecute(t.h)},
    };
    for (const auto& [what, rc] : calls)
        EXPECT_EQ(rc, kFail) << what;
    // The code belongs to the commit, the last of the calls above; the earlier ones are checked by
    // their return value alone.
    EXPECT_EQ(LocalConfigQueryErrorCode(t.h), CONFIG_ERROR_UNSUPPORTED);
    EXPECT_EQ(LocalConfigUninit(t.h), kOk);
    // The handle was released one line up, so the destructor must not find it any more.
    t.h = nullptr;
}

// Types 6 to 9 are asked to query and type 4 to commit. Each is refused with error 9 instead of
// the error 3 that a bad item or value gives.
TEST(LocalConfigHandles, OperationsATypeHasNotGotAreErrorNine) {
    const struct {
        int32_t type;
        bool query;
    } cases[] = {{6, true}, {7, true}, {8, true}, {9, true}, {4, false}};
    for (const auto& c : cases) {
        Handle t(c.type);
        ASSERT_NE(t.h, nullptr);
        EXPECT_EQ(outcome(t.h, c.query ? LocalConfigQueryExecute(t.h) : LocalConfigCommitExecute(t.h)), "error 9")
            << c.type;
        // The next successful call starts from 0 again.
        EXPECT_EQ(outcome(t.h, LocalConfigAdd(t.h, LOCAL_CONFIG_ITEM(c.type, 1), "root", 0)), "ok");
        // Needed besides the "ok" above, because outcome does not read the stored code after a
        // success.
        EXPECT_EQ(LocalConfigQueryErrorCode(t.h), 0);
    }
}

// Fields 1 to 11 behave alike in every type listed below. They fall into four groups: 1 and 2 take
// the values tried, 7 takes an address or an empty text, 3 to 6 refuse changes but export an empty
// text, and 8 to 11 refuse even the export.
TEST(LocalConfigItems, CommonItemsOfEveryType) {
    const struct {
        int32_t field;
        const char* add; // the value given to Add
        const char* addOutcome;
        const char* exported; // after the Add
        // Remove does not need a value to be there: field 7 answers "ok" even after a refused Add.
        // Fields 3 to 6 and 8 to 11 refuse it, as they refuse Add.
        const char* removeOutcome;
    } cases[] = {
        {1, "root", "ok", "root", "ok"},
        {1, "", "ok", "", "ok"},
        {2, "p@ss", "ok", "p@ss", "ok"},
        {3, "10.0.0.9", "error 3", "", "error 3"}, // echoed addresses: empty before a valid reply
        {4, "x", "error 3", "", "error 3"},
        {5, "x", "error 3", "", "error 3"},
        {6, "x", "error 3", "", "error 3"},
        {7, "10.77.0.20", "ok", "10.77.0.20", "ok"},
        {7, "255.255.255.255", "ok", "255.255.255.255", "ok"},
        {7, "0.0.0.0", "error 3", "", "ok"},
        {7, "255.255.255.256", "error 3", "", "ok"},
        {7, "10.77.0.20 ", "error 3", "", "ok"},
        {7, "", "ok", "", "ok"},
        {8, "x", "error 3", "<error 3>", "error 3"}, // reply items: none without a valid reply
        {9, "x", "error 3", "<error 3>", "error 3"},
        {10, "x", "error 3", "<error 3>", "error 3"},
        {11, "x", "error 3", "<error 3>", "error 3"},
    };
    // Type 10 is left out because it refuses every item call. The other ten types run through all
    // 17 rows, each with a handle of its own.
    for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("type " + std::to_string(type) + " field " + std::to_string(c.field) + " " + c.add);
            Handle t(type);
            ASSERT_NE(t.h, nullptr);
            const int32_t item = LOCAL_CONFIG_ITEM(type, c.field);
            EXPECT_EQ(outcome(t.h, LocalConfigAdd(t.h, item, c.add, 0)), c.addOutcome);
            EXPECT_EQ(exported(t.h, item), c.exported);
            EXPECT_EQ(outcome(t.h, LocalConfigRemove(t.h, item)), c.removeOutcome);
        }
    }
    // Items of another type, and fields a type has not got.
    Handle t(2);
    // On a handle of type 2 these are an item of type 5, field 0, and field 23, one past the
    // highest field the Ethernet table uses. The last is a raw number in place of the macro's
    // result. All three calls must refuse each of them.
    for (int32_t item : {LOCAL_CONFIG_ITEM(5, 1), LOCAL_CONFIG_ITEM(2, 0), LOCAL_CONFIG_ITEM(2, 23), 0x0300000C}) {
        EXPECT_EQ(outcome(t.h, LocalConfigAdd(t.h, item, "1", 0)), "error 3") << std::hex << item;
        EXPECT_EQ(outcome(t.h, LocalConfigRemove(t.h, item)), "error 3") << std::hex << item;
        EXPECT_EQ(exported(t.h, item), "<error 3>") << std::hex << item;
    }
}

// A text that is too long is cut and not refused; only a null buffer or a size below 1 is an
// error.
TEST(LocalConfigItems, ExportCutsToTheBufferAndZeroesIt) {
    Handle t(2);
    ASSERT_EQ(LocalConfigAdd(t.h, LOCAL_CONFIG_ITEM(2, 1), "administrator", 0), 0);
    // Size 4 leaves room for three characters and the ending zero, so "administrator" comes back
    // as "adm". With size 1 only the zero fits, and the text is empty.
    EXPECT_EQ(exported(t.h, LOCAL_CONFIG_ITEM(2, 1), 4), "adm");
    EXPECT_EQ(exported(t.h, LOCAL_CONFIG_ITEM(2, 1), 1), "");
    char buffer[8];
    // The filler makes the bytes behind the text visible; any the export left alone would still be
    // 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(LocalConfigExport(t.h, LOCAL_CONFIG_ITEM(2, 2), buffer, sizeof buffer), 0);
    // Both strings are built with an explicit length of 8, so the zeros are compared as well: six
    // characters of "secret" and two zero bytes.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("secret\0\0", 8));
    EXPECT_EQ(outcome(t.h, LocalConfigExport(t.h, LOCAL_CONFIG_ITEM(2, 1), nullptr, 8)), "error 3");
    EXPECT_EQ(outcome(t.h, LocalConfigExport(t.h, LOCAL_CONFIG_ITEM(2, 1), buffer, 0)), "error 3");
    EXPECT_EQ(outcome(t.h, LocalConfigExport(t.h, LOCAL_CONFIG_ITEM(2, 1), buffer, -5)), "error 3");
}

// One row: on a fresh handle, Add (when `add` is given), then Export; with `remove`, then
// Remove and Export again.
struct ItemCase {
    int32_t type;
    int32_t field;
    // Null and "" differ: null skips the Add and shows the value of a fresh handle, while "" is
    // passed on and may be accepted or refused by the field.
    const char* add; // null: no Add
    // Not looked at when add is null, so such rows leave it empty.
    const char* addOutcome;
    // Expected whether or not the Add went through. In a row with a refused value this is the
    // field's default, which shows that the refusal changed nothing.
    const char* exported;
    // When false, the two members after it are ignored and rows fill them with "".
    bool remove;
    const char* removeOutcome;
    const char* afterRemove;
};

// The order is fixed: Add, Export, Remove, Export. All checks but the one on the handle are
// EXPECTs, so a failing row still finishes, and the trace names its type, field and value.
void runItemCases(const std::vector<ItemCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " field " + std::to_string(c.field) + " add " +
                     (c.add ? std::string("\"") + c.add + "\"" : "none"));
        // Opened inside the loop so that each row starts from the defaults and ends with the
        // release of its handle.
        Handle t(c.type);
        ASSERT_NE(t.h, nullptr);
        const int32_t item = LOCAL_CONFIG_ITEM(c.type, c.field);
        if (c.add) {
            EXPECT_EQ(outcome(t.h, LocalConfigAdd(t.h, item, c.add, 0)), c.addOutcome);
        }
        EXPECT_EQ(exported(t.h, item), c.exported);
        if (!c.remove) continue;
        EXPECT_EQ(outcome(t.h, LocalConfigRemove(t.h, item)), c.removeOutcome);
        EXPECT_EQ(exported(t.h, item), c.afterRemove);
    }
}

// Field 12 holds "0" until it is set and goes back to it on Remove. An empty text does not count
// as a reset but is refused like "2". Field 13 does not exist for this type, so even its export
// fails.
TEST(LocalConfigItems, AuthenticationCheck) {
    runItemCases({
        {1, 12, nullptr, "", "0", false, "", ""},
        {1, 12, "1", "ok", "1", true, "ok", "0"},
        {1, 12, "0", "ok", "0", false, "", ""},
        {1, 12, "2", "error 3", "0", false, "", ""},
        {1, 12, "", "error 3", "0", false, "", ""},
        {1, 13, "1", "error 3", "<error 3>", true, "error 3", "<error 3>"},
    });
}

// The settable fields are empty until set, which keeps "not set" apart from an explicit "0".
// Fields 20 to 22 refuse Add and Remove, yet their export succeeds with an empty text.
TEST(LocalConfigItems, Ethernet) {
    runItemCases({
        {2, 12, nullptr, "", "", false, "", ""},
        {2, 12, "1", "ok", "1", true, "ok", ""},
        {2, 12, "0", "ok", "0", false, "", ""},
        {2, 12, "yes", "error 3", "", false, "", ""},
        {2, 12, "", "error 3", "", false, "", ""},
        {2, 16, "1", "ok", "1", true, "ok", ""},
        {2, 16, "2", "error 3", "", false, "", ""},
        {2, 13, "0.0.0.0", "ok", "0.0.0.0", true, "ok", ""},
        {2, 13, "255.255.255.255", "error 3", "", false, "", ""},
        {2, 13, "192.168.1.300", "error 3", "", false, "", ""},
        {2, 13, "192.168.1.20", "ok", "192.168.1.20", false, "", ""},
        {2, 13, "", "ok", "", false, "", ""},
        {2, 14, "255.255.255.255", "ok", "255.255.255.255", true, "ok", ""},
        {2, 14, "0.0.0.0", "error 3", "", false, "", ""},
        {2, 14, "255.255.255.0", "ok", "255.255.255.0", false, "", ""},
        {2, 15, "10.0.0.1", "ok", "10.0.0.1", true, "ok", ""},
        {2, 15, "255.255.255.255", "error 3", "", false, "", ""},
        {2, 17, "8.8.8.8", "ok", "8.8.8.8", true, "ok", ""},
        {2, 18, "8.8.4.4", "ok", "8.8.4.4", true, "ok", ""},
        {2, 18, "8.8.4.4x", "error 3", "", false, "", ""},
        {2, 19, "0a:1b:2c:3d:4e:5f", "ok", "0a:1b:2c:3d:4e:5f", true, "ok", ""},
        {2, 19, "ff:ff:ff:ff:ff:ff", "error 3", "", false, "", ""},
        {2, 19, "00:00:00:00:00:00", "error 3", "", false, "", ""},
        {2, 19, "00", "error 3", "", false, "", ""}, // the start of the all-zero text
        {2, 19, "fF:f", "error 3", "", false, "", ""},
        {2, 19, "00:01", "ok", "00:01", false, "", ""},
        {2, 19, "0a:1b:2c:3d:4e:\xE9", "error 3", "", false, "", ""},
        {2, 19, "0a:1b$", "error 3", "", false, "", ""},
        {2, 19, "", "ok", "", false, "", ""},
        {2, 20, "3600", "error 3", "", true, "error 3", ""}, // filled by a query only
        {2, 21, "1", "error 3", "", true, "error 3", ""},
        {2, 22, "1", "error 3", "", true, "error 3", ""},
    });
}

// Fields 15, 17, 18 and 19 have a default that is exported when nothing is set and comes back on
// Remove; the other settable fields tried start empty.
TEST(LocalConfigItems, Wifi) {
    // Field 17 takes "off" or 1 to 2347. Field 18 takes 256 to 2346 but refuses 257, so being
    // inside the range is not enough. Numbers are read with their prefix and kept in decimal:
    // "0x10" becomes 16, "010" becomes 8 and "0x100" becomes 256. Trailing letters and values too
    // large are refused, not cut. Fields 14, 15 and 19 compare whole words with their case, so
    // "wep", "Shared" and "5.5m" fail.
    runItemCases({
        {3, 12, nullptr, "", "", false, "", ""},
        {3, 12, "1", "ok", "1", true, "ok", ""},
        {3, 12, "0", "ok", "0", false, "", ""},
        {3, 12, "yes", "error 3", "", false, "", ""},
        {3, 13, "home net", "ok", "home net", true, "ok", ""},
        {3, 13, "caf\xC3\xA9", "error 3", "", false, "", ""},
        {3, 13, "a&b", "error 3", "", false, "", ""},
        {3, 13, "", "ok", "", false, "", ""},
        {3, 14, "WPA-PSK", "ok", "WPA-PSK", true, "ok", ""},
        {3, 14, "wep", "error 3", "", false, "", ""},
        {3, 14, "", "error 3", "", false, "", ""},
        {3, 15, nullptr, "", "OpenSystem", false, "", ""},
        {3, 15, "SharedKey", "ok", "SharedKey", true, "ok", "OpenSystem"},
        {3, 15, "Shared", "error 3", "OpenSystem", false, "", ""},
        {3, 16, "k3y", "ok", "k3y", true, "ok", ""},
        {3, 16, "k3y$", "error 3", "", false, "", ""},
        {3, 17, nullptr, "", "off", false, "", ""},
        {3, 17, "1", "ok", "1", true, "ok", "off"},
        {3, 17, "2347", "ok", "2347", false, "", ""},
        {3, 17, "0", "error 3", "off", false, "", ""},
        {3, 17, "2348", "error 3", "off", false, "", ""},
        {3, 17, "99999999999999999999", "error 3", "off", false, "", ""},
        {3, 17, "0x10", "ok", "16", false, "", ""}, // any base, held in decimal
        {3, 17, "010", "ok", "8", false, "", ""},
        {3, 17, "12a", "error 3", "off", false, "", ""},
        {3, 17, "off", "ok", "off", false, "", ""},
        {3, 17, "", "error 3", "off", false, "", ""},
        {3, 18, nullptr, "", "off", false, "", ""},
        {3, 18, "256", "ok", "256", true, "ok", "off"},
        {3, 18, "2346", "ok", "2346", false, "", ""},
        {3, 18, "257", "error 3", "off", false, "", ""},
        {3, 18, "254", "error 3", "off", false, "", ""},
        {3, 18, "2348", "error 3", "off", false, "", ""},
        {3, 18, "0x100", "ok", "256", false, "", ""},
        {3, 19, nullptr, "", "-1", false, "", ""},
        {3, 19, "5.5M", "ok", "5.5M", true, "ok", "-1"},
        {3, 19, "5.5m", "error 3", "-1", false, "", ""},
        {3, 19, "54", "error 3", "-1", false, "", ""},
        {3, 19, "54M", "ok", "54M", false, "", ""},
        {3, 20, "1", "ok", "1", true, "ok", ""},
        {3, 21, "0.0.0.0", "ok", "0.0.0.0", true, "ok", ""},
        {3, 21, "255.255.255.255", "error 3", "", false, "", ""},
        {3, 22, "255.255.255.255", "ok", "255.255.255.255", true, "ok", ""},
        {3, 22, "0.0.0.0", "error 3", "", false, "", ""},
        {3, 23, "192.168.2.1", "ok", "192.168.2.1", true, "ok", ""},
        {3, 23, "255.255.255.255", "error 3", "", false, "", ""},
        {3, 24, "0", "ok", "0", true, "ok", ""},
        {3, 25, "8.8.8.8", "ok", "8.8.8.8", true, "ok", ""},
        {3, 26, "8.8.4.4x", "error 3", "", false, "", ""},
        {3, 27, "0a:1b:2c:3d:4e:60", "error 3", "", true, "error 3", ""}, // from a query only
        {3, 28, "1", "error 3", "", true, "error 3", ""},
        {3, 29, "1", "error 3", "", true, "error 3", ""},
        {3, 30, "1", "error 3", "", true, "error 3", ""},
        {3, 31, "1", "error 3", "<error 3>", true, "error 3", "<error 3>"},
    });
}

// For type 4 each field from 12 to 24 refuses both Add and Remove, and its export gives the same
// text before and after.
TEST(LocalConfigItems, NameAndStatusAreExportOnly) {
    std::vector<ItemCase> cases;
    for (int32_t field = 12; field <= 24; ++field) {
        // Three fields have a text of their own before any query: 13, 23 and 24. The rest are
        // empty. The pointer may be kept in the row after this loop turn because it refers to a
        // string literal.
        const char* empty = field == 13 ? "0" : field == 23 ? "ZEP6710" : field == 24 ? "0xFFFFFFFF" : "";
        cases.push_back({4, field, "x", "error 3", empty, true, "error 3", empty});
    }
    runItemCases(cases);
}

// One table for six types with few fields. Most values are matched as exact texts, but the number
// in type 7, field 13 is read leniently.
TEST(LocalConfigItems, TimeRestoreFormatRestartAdminMode) {
    // Type 7, field 13 stops at the first character that is no digit: "25s" gives 25 and "abc"
    // gives 0. "99999999999" is held at 2147483647, whereas the Wifi numbers refuse such input. An
    // empty text there means the default 60000, and in type 5 it means "0". Type 8 compares the
    // text and not its value, so "01" is refused.
    runItemCases({
        {5, 12, nullptr, "", "0", false, "", ""},
        {5, 12, "1700000000.250000", "ok", "1700000000.250000", true, "ok", "0"},
        {5, 12, "17000\xE9", "error 3", "0", false, "", ""},
        {5, 12, "1700<", "error 3", "0", false, "", ""},
        {5, 12, "", "ok", "0", false, "", ""},
        {6, 12, nullptr, "", "0", false, "", ""},
        {6, 12, "1", "ok", "1", true, "ok", "0"},
        {6, 12, "2", "error 3", "0", false, "", ""},
        {6, 12, "", "error 3", "0", false, "", ""},
        {7, 12, nullptr, "", "1", false, "", ""},
        {7, 12, "1", "ok", "1", true, "ok", "1"},
        {7, 12, "0", "error 3", "1", false, "", ""},
        {7, 13, nullptr, "", "60000", false, "", ""},
        {7, 13, "120000", "ok", "120000", true, "ok", "60000"},
        {7, 13, "0x10", "ok", "16", false, "", ""},
        {7, 13, "25s", "ok", "25", false, "", ""},
        {7, 13, "abc", "ok", "0", false, "", ""},
        {7, 13, "-1", "ok", "-1", false, "", ""},
        {7, 13, "99999999999", "ok", "2147483647", false, "", ""}, // as a 32-bit strtol reads it
        {7, 13, "", "ok", "60000", false, "", ""},
        {8, 12, nullptr, "", "0", false, "", ""},
        {8, 12, "3", "ok", "3", true, "ok", "0"},
        {8, 12, "2", "ok", "2", false, "", ""},
        {8, 12, "4", "error 3", "0", false, "", ""},
        {8, 12, "01", "error 3", "0", false, "", ""},
        {9, 12, nullptr, "", "0", false, "", ""},
        {9, 12, "0", "ok", "0", true, "ok", "0"},
        {9, 12, "1", "error 3", "0", false, "", ""},
        {9, 12, "", "error 3", "0", false, "", ""},
        {9, 13, "root", "ok", "root", true, "ok", ""},
        {9, 13, "ro:ot", "error 3", "", false, "", ""},
        {9, 13, "", "error 3", "", false, "", ""},
        {9, 13, "r\xE9", "error 3", "", false, "", ""},
        {9, 14, "n3w", "ok", "n3w", true, "ok", ""},
        {9, 14, "n3w$", "error 3", "", false, "", ""},
        {11, 12, nullptr, "", "0", false, "", ""},
        {11, 12, "1", "ok", "1", true, "ok", "0"},
        {11, 12, "2", "error 3", "0", false, "", ""},
        {11, 12, "", "error 3", "0", false, "", ""},
    });
}

// Sets several fields of a type at once and clears them with a single call, so a field forgotten
// by RemoveAll would still export its old value.
TEST(LocalConfigItems, RemoveAllClearsTheSettableValues) {
    const struct {
        int32_t type;
        std::vector<std::pair<int32_t, const char*>> values; // added, then expected back after RemoveAll
        // The defaults expected afterwards. A field may be listed here without having been added,
        // as field 12 of type 7, which must read "1" although only field 13 was set.
        std::vector<std::pair<int32_t, const char*>> after;
    } cases[] = {
        {1, {{12, "1"}}, {{12, "0"}}},
        {2,
         {{12, "1"},
          {13, "10.0.0.2"},
          {14, "255.0.0.0"},
          {15, "10.0.0.1"},
          {16, "0"},
          {17, "1.1.1.1"},
          {18, "1.0.0.1"},
          {19, "0a:1b:2c:3d:4e:5f"}},
         {{12, ""}, {13, ""}, {14, ""}, {15, ""}, {16, ""}, {17, ""}, {18, ""}, {19, ""}}},
        {3,
         {{12, "1"},
          {13, "home"},
          {14, "WEP"},
          {15, "SharedKey"},
          {17, "9"},
          {18, "300"},
          {19, "11M"},
          {22, "255.0.0.0"}},
         {{12, ""}, {13, ""}, {14, ""}, {15, "OpenSystem"}, {17, "off"}, {18, "off"}, {19, "-1"}, {22, ""}}},
        {5, {{12, "1700000000"}}, {{12, "0"}}},
        {6, {{12, "1"}}, {{12, "0"}}},
        {7, {{13, "5000"}}, {{12, "1"}, {13, "60000"}}},
        {8, {{12, "2"}}, {{12, "0"}}},
        {9, {{12, "0"}, {13, "root"}, {14, "n3w"}}, {{12, "0"}, {13, ""}, {14, ""}}},
        {11, {{12, "1"}}, {{12, "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        Handle t(c.type);
        // Field 7 is common to all types, so it is set here once instead of in each row; the check
        // after RemoveAll would prove nothing if it had stayed empty.
        ASSERT_EQ(LocalConfigAdd(t.h, LOCAL_CONFIG_ITEM(c.type, 7), "10.77.0.20", 0), 0);
        for (const auto& [field, value] : c.values)
            ASSERT_EQ(LocalConfigAdd(t.h, LOCAL_CONFIG_ITEM(c.type, field), value, 0), 0);
        ASSERT_EQ(LocalConfigRemoveAll(t.h), 0);
        // Fields 1 and 2 were filled by Init with "admin" and "secret". RemoveAll empties them too
        // and does not bring back the values given at Init, so a caller must add the credentials
        // again.
        for (int32_t field : {1, 2, 7})
            EXPECT_EQ(exported(t.h, LOCAL_CONFIG_ITEM(c.type, field)), "") << field;
        for (const auto& [field, value] : c.after)
            EXPECT_EQ(exported(t.h, LOCAL_CONFIG_ITEM(c.type, field)), value) << field;
    }
}

} // namespace
