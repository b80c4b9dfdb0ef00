// The LocalDeviceScan and LocalWirelessScan exports without a network: what Init refuses, the
// items each family takes, the buffer rules of the exports and the handle checks. Nothing here
// reaches an Execute.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DevSetup/DeviceScan.h"
#include "DevSetup/WirelessScan.h"

namespace {

// Init sends nothing, so a handle can be opened without a network. SurveyItems reads the
// credentials admin and secret back from it, so a change here has to be made in its table too.
LocalWirelessScanHandle openSurvey() {
    return LocalWirelessScanInit(5000, "10.77.0.10", "02:51:00:00:00:0a", "10.77.0.1", "02:51:00:01:00:01", "VQCAM0001",
                                 nullptr, "admin", "secret");
}

// The calls a family's test tables run, so that both families go through the same rows.
struct Family {
    // The name only labels the traces of a failing row. Because the calls take plain void
    // pointers, one table can drive both families, and ScanHandles can pass in pointers that
    // belong to neither.
    const char* name;
    // Gives a new handle, which the test has to hand to release.
    void* (*open)();
    int32_t (*add)(void*, uint32_t, const char*);
    int32_t (*remove)(void*, uint32_t);
    int32_t (*removeAll)(void*);
    int32_t (*exportInfo)(void*, uint32_t, char*, int32_t);
    int32_t (*first)(void*);
    int32_t (*next)(void*);
    int32_t (*item)(void*, int32_t);
    int32_t (*count)(void*);
    int32_t (*error)(void*);
    // Called here only with handles that have to be refused, which keeps these tests off the
    // network.
    int32_t (*execute)(void*);
    int32_t (*release)(void*);
    // Or-ed with an item number to make the full item: 0xFF000000 | 7 is 0xFF000007.
    uint32_t base;  // the top byte of the family's items
    uint32_t magic; // what a look-alike record carries
};

// The entries are positional and must keep the order of Family's fields. First, next, count,
// error, execute and release share one signature, so two swapped entries would still compile and
// the tests would call the wrong export.
const Family kScan{"scan",
                   [] { return LocalDeviceScanInit(1500, nullptr, nullptr, nullptr, 1); },
                   LocalDeviceScanAddInfo,
                   LocalDeviceScanRemoveInfo,
                   LocalDeviceScanRemoveAllInfo,
                   LocalDeviceScanExportInfo,
                   LocalDeviceScanSeekToFirst,
                   LocalDeviceScanSeekToNext,
                   LocalDeviceScanSeekToItem,
                   LocalDeviceScanQueryCount,
                   LocalDeviceScanQueryErrorCode,
                   LocalDeviceScanExecute,
                   LocalDeviceScanUninit,
                   0xFF000000,
                   0x4C44534D};
// The two bases differ only in the lowest bit of the top byte, 0xFF against 0xFE; ScanItems relies
// on that to turn one family's item into the other's.
const Family kSurvey{"survey",
                     [] { return openSurvey(); },
                     LocalWirelessScanAddInfo,
                     LocalWirelessScanRemoveInfo,
                     LocalWirelessScanRemoveAllInfo,
                     LocalWirelessScanExportInfo,
                     LocalWirelessScanSeekToFirst,
                     LocalWirelessScanSeekToNext,
                     LocalWirelessScanSeekToItem,
                     LocalWirelessScanQueryCount,
                     LocalWirelessScanQueryErrorCode,
                     LocalWirelessScanExecute,
                     LocalWirelessScanUninit,
                     0xFE000000,
                     0x4C57534D};

// The text of an item, or "<error N>".
std::string exported(const Family& f, void* h, uint32_t item) {
    char buffer[64];
    // The error has to be read before any other call on the handle, since most exports set it
    // anew. Folding it into the text lets one table column expect either a value or a failure.
    if (f.exportInfo(h, item, buffer, sizeof buffer) != 0) return "<error " + std::to_string(f.error(h)) + ">";
    return buffer;
}

// The call under test has already run when its result arrives as rc, so the error read here is the
// one it left. A failure must be exactly -1; any other code fails the test but still yields the
// error text.
std::string outcome(const Family& f, void* h, int32_t rc) {
    if (rc == 0) return "ok";
    EXPECT_EQ(rc, -1);
    return "error " + std::to_string(f.error(h));
}

// Each refused row spoils a single filter, so a failure points at that argument. Null and empty
// filters are both accepted.
TEST(ScanInit, RefusesFiltersThatCouldBreakTheRequest) {
    const struct {
        const char *clientIp, *sn, *mac;
        bool made;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},
        {"", "", "", true},
        {"10.77.0.10", "VQCAM0001", "0a:1b:2c:3d:4e:5f", true},
        {"10.77.0.10\"", nullptr, nullptr, false},
        {nullptr, "SN<1", nullptr, false},
        {nullptr, "SN\xE9", nullptr, false},
        {nullptr, nullptr, "0a:1b$", false},
        {nullptr, nullptr, "a&b", false},
    };
    for (const auto& c : cases) {
        // The time-out of -1 must not be a reason to refuse: the accepted rows pass with it as
        // well.
        LocalDeviceScanHandle h = LocalDeviceScanInit(-1, c.clientIp, c.sn, c.mac, 0);
        EXPECT_EQ(h != nullptr, c.made) << (c.clientIp ? c.clientIp : "-") << " " << (c.sn ? c.sn : "-") << " "
                                        << (c.mac ? c.mac : "-");
        // Only accepted rows have a handle to give back. A count of 0, not -1, shows that it is
        // live and has no records yet.
        if (h) {
            EXPECT_EQ(LocalDeviceScanQueryCount(h), 0);
            EXPECT_EQ(LocalDeviceScanUninit(h), 0);
        }
    }
}

// The MAC addresses and the gateway may be null or empty, while a missing client address or serial
// refuses the handle. The last six rows put one disallowed character into each of the six texts in
// turn, so an argument left out of the check would show.
TEST(SurveyInit, NeedsTheClientAddressAndTheSerial) {
    const struct {
        const char *clientIp, *clientMac, *gatewayIp, *gatewayMac, *sn, *deviceMac;
        bool made;
    } cases[] = {
        {"10.0.0.2", "02:00:00:00:00:01", "10.0.0.1", "02:00:00:00:00:02", "SN1", "0a:1b:2c:3d:4e:5f", true},
        {"10.0.0.2", nullptr, nullptr, nullptr, "SN1", nullptr, true},
        {"10.0.0.2", "", "", "", "SN1", "", true},
        {nullptr, nullptr, nullptr, nullptr, "SN1", nullptr, false},
        {"", nullptr, nullptr, nullptr, "SN1", nullptr, false},
        {"10.0.0.2", nullptr, nullptr, nullptr, "", nullptr, false},
        {"10.0.0.2", nullptr, nullptr, nullptr, nullptr, nullptr, false},
        {"10.0.0.2'", nullptr, nullptr, nullptr, "SN1", nullptr, false},
        {"10.0.0.2", "02:00$", nullptr, nullptr, "SN1", nullptr, false},
        {"10.0.0.2", nullptr, "<10.0.0.1", nullptr, "SN1", nullptr, false},
        {"10.0.0.2", nullptr, nullptr, "a&b", "SN1", nullptr, false},
        {"10.0.0.2", nullptr, nullptr, nullptr, "SN\xE9", nullptr, false},
        {"10.0.0.2", nullptr, nullptr, nullptr, "SN1", "0a\"", false},
    };
    for (const auto& c : cases) {
        // The credentials travel only inside Base64: anything goes.
        LocalWirelessScanHandle h = LocalWirelessScanInit(5000, c.clientIp, c.clientMac, c.gatewayIp, c.gatewayMac,
                                                          c.sn, c.deviceMac, "u\xE9:", "p'$<");
        EXPECT_EQ(h != nullptr, c.made) << (c.clientIp ? c.clientIp : "-") << " " << (c.sn ? c.sn : "-");
        // A new handle starts with error 0, even with credentials full of characters that the
        // other texts may not hold.
        if (h) {
            EXPECT_EQ(LocalWirelessScanQueryErrorCode(h), 0);
            EXPECT_EQ(LocalWirelessScanUninit(h), 0);
        }
    }
}

// Runs the same rows through both families with a new handle per row, so that no row sees what an
// earlier one set. Only item 7 can be set here; an empty or null value clears it, and a refused
// value leaves the old one.
TEST(ScanItems, TheTargetAddressAndNothingElseIsSettable) {
    const struct {
        uint32_t field;
        const char* value;
        const char* addOutcome;
        const char* exported; // after the Add
    } cases[] = {
        {7, "10.77.0.20", "ok", "10.77.0.20"},
        {7, "10.77.0.255", "ok", "10.77.0.255"},
        {7, "255.255.255.255", "ok", "255.255.255.255"},
        {7, "0.0.0.0", "error 3", ""},
        {7, "10.77.0.256", "error 3", ""},
        {7, "10.77.0.20 ", "error 3", ""},
        {7, "camera", "error 3", ""},
        {7, "", "ok", ""},
        {7, nullptr, "ok", ""},
        {8, "x", "error 3", ""},
        {0, "x", "error 3", ""},
    };
    for (const Family* f : {&kScan, &kSurvey}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f->name) + " field " + std::to_string(c.field) + " " +
                         (c.value ? c.value : "null"));
            void* h = f->open();
            ASSERT_NE(h, nullptr);
            // This address occurs in no row, so the export below can tell a kept value from a
            // replaced or cleared one.
            ASSERT_EQ(f->add(h, f->base | 7, "10.77.0.99"), 0);
            // The outcome is compared as a std::string because comparing the two char pointers
            // would compare addresses. True for a refused item 7, such as 10.77.0.256.
            const bool kept = std::string(c.addOutcome) != "ok" && c.field == 7;
            EXPECT_EQ(outcome(*f, h, f->add(h, f->base | c.field, c.value)), c.addOutcome);
            EXPECT_EQ(exported(*f, h, f->base | 7), kept || c.field != 7 ? "10.77.0.99" : c.exported);
            EXPECT_EQ(f->release(h), 0);
        }
        void* h = f->open();
        // The XOR flips the lowest bit of the top byte: 0xFF000007 becomes 0xFE000007, and the
        // other way round.
        EXPECT_EQ(outcome(*f, h, f->add(h, (f->base ^ 0x01000000) | 7, "10.77.0.20")), "error 3")
            << "the other family's item";
        ASSERT_EQ(f->add(h, f->base | 7, "10.77.0.20"), 0);
        // Removing an item that cannot be set is an error as well. Removing item 7 works and
        // leaves an empty text, which exports without an error.
        EXPECT_EQ(outcome(*f, h, f->remove(h, f->base | 8)), "error 3");
        EXPECT_EQ(outcome(*f, h, f->remove(h, f->base | 7)), "ok");
        EXPECT_EQ(exported(*f, h, f->base | 7), "");
        // Set again, since the Remove above has emptied it and RemoveAll would otherwise have
        // nothing to clear.
        ASSERT_EQ(f->add(h, f->base | 7, "10.77.0.20"), 0);
        EXPECT_EQ(outcome(*f, h, f->removeAll(h)), "ok");
        EXPECT_EQ(exported(*f, h, f->base | 7), "");
        EXPECT_EQ(f->release(h), 0);
    }
}

// Before a survey an item can be missing in three ways: an empty text with success, error 3 for an
// item that needs an answer or is not served, and error 8 for an item of a network record while
// there is none. The client address exports as empty although Init was given one, so the Init
// arguments are not what is exported.
TEST(SurveyItems, CredentialsAndWhatNeedsAnAnswer) {
    const struct {
        uint32_t item;
        const char* exported; // before any survey
    } cases[] = {
        {WIFI_SCAN_ITEM_USER, "admin"},
        {WIFI_SCAN_ITEM_PASSWORD, "secret"},
        {WIFI_SCAN_ITEM_CLIENT_IP, ""},
        {WIFI_SCAN_ITEM_CLIENT_MAC, ""},
        {WIFI_SCAN_ITEM_GATEWAY_IP, ""},
        {WIFI_SCAN_ITEM_GATEWAY_MAC, ""},
        {WIFI_SCAN_ITEM_CAMERA_ADDRESS, ""},
        {WIFI_SCAN_ITEM_DEV_VER, "<error 3>"},
        {WIFI_SCAN_ITEM_RESULT, "<error 3>"},
        {WIFI_SCAN_ITEM_REBOOT, "<error 3>"},
        {WIFI_SCAN_ITEM_CHARSET, "<error 3>"},
        {WIFI_SCAN_ITEM_ESSID, "<error 8>"},
        {WIFI_SCAN_ITEM_LINK_QUALITY, "<error 8>"},
        {0xFE000012, "<error 3>"},
        {0xFE000000, "<error 3>"},
        {0xFF000003, "<error 3>"},
    };
    LocalWirelessScanHandle h = openSurvey();
    ASSERT_NE(h, nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(exported(kSurvey, h, c.item), c.exported) << std::hex << c.item;
    // Items that an answer fills refuse an Add with error 3. That holds for the network name too,
    // whose export gives error 8.
    for (uint32_t item : {WIFI_SCAN_ITEM_CLIENT_IP, WIFI_SCAN_ITEM_DEV_VER, WIFI_SCAN_ITEM_ESSID})
        EXPECT_EQ(outcome(kSurvey, h, LocalWirelessScanAddInfo(h, item, "x")), "error 3") << std::hex << item;
    EXPECT_EQ(outcome(kSurvey, h, LocalWirelessScanAddInfo(h, WIFI_SCAN_ITEM_USER, "root")), "ok");
    EXPECT_EQ(exported(kSurvey, h, WIFI_SCAN_ITEM_USER), "root");
    // A null value clears the password, just as Remove clears the user below.
    EXPECT_EQ(outcome(kSurvey, h, LocalWirelessScanAddInfo(h, WIFI_SCAN_ITEM_PASSWORD, nullptr)), "ok");
    EXPECT_EQ(exported(kSurvey, h, WIFI_SCAN_ITEM_PASSWORD), "");
    EXPECT_EQ(outcome(kSurvey, h, LocalWirelessScanRemoveInfo(h, WIFI_SCAN_ITEM_USER)), "ok");
    EXPECT_EQ(exported(kSurvey, h, WIFI_SCAN_ITEM_USER), "");
    // Both credentials are empty by now; they are filled again so that RemoveAll has something to
    // clear.
    ASSERT_EQ(LocalWirelessScanAddInfo(h, WIFI_SCAN_ITEM_USER, "root"), 0);
    ASSERT_EQ(LocalWirelessScanAddInfo(h, WIFI_SCAN_ITEM_PASSWORD, "pw"), 0);
    ASSERT_EQ(LocalWirelessScanRemoveAllInfo(h), 0);
    EXPECT_EQ(exported(kSurvey, h, WIFI_SCAN_ITEM_USER), "");
    EXPECT_EQ(exported(kSurvey, h, WIFI_SCAN_ITEM_PASSWORD), "");
    EXPECT_EQ(LocalWirelessScanUninit(h), 0);
}

// The order of the steps matters: the cursor calls leave error 8 behind, the calls without a
// usable buffer must not change it, and the count at the end resets it.
TEST(ScanExports, BufferRulesAndTheCursorWithoutRecords) {
    for (const Family* f : {&kScan, &kSurvey}) {
        SCOPED_TRACE(f->name);
        void* h = f->open();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(f->add(h, f->base | 7, "10.77.0.20"), 0);
        // Cut to the buffer, always terminated, the rest zeroed.
        char buffer[8];
        // The fill of x tells bytes that the export wrote from bytes it left alone.
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(f->exportInfo(h, f->base | 7, buffer, 6), 0);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("10.77\0xx", 8));
        std::memset(buffer, 'x', sizeof buffer);
        // A size of 1 holds only the terminator, and the call still succeeds.
        ASSERT_EQ(f->exportInfo(h, f->base | 7, buffer, 1), 0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1], 'x');
        // No records yet: every cursor move and record item is error 8.
        EXPECT_EQ(outcome(*f, h, f->first(h)), "error 8");
        EXPECT_EQ(outcome(*f, h, f->next(h)), "error 8");
        EXPECT_EQ(outcome(*f, h, f->item(h, 0)), "error 8");
        EXPECT_EQ(outcome(*f, h, f->item(h, -1)), "error 8");
        EXPECT_EQ(exported(*f, h, f->base | 0x0C), "<error 8>");
        // A missing or empty buffer fails and leaves the last error as it was.
        std::memset(buffer, 'x', sizeof buffer);
        // With size 0 not even the first byte may be cleared.
        EXPECT_EQ(f->exportInfo(h, f->base | 7, buffer, 0), -1);
        EXPECT_EQ(buffer[0], 'x');
        EXPECT_EQ(f->exportInfo(h, f->base | 7, nullptr, 8), -1);
        EXPECT_EQ(f->exportInfo(h, f->base | 7, buffer, -3), -1);
        EXPECT_EQ(f->error(h), 8);
        // Every other export starts from 0 again.
        EXPECT_EQ(f->count(h), 0);
        // The count above succeeded with 0 records and so replaced the 8 that was still standing.
        EXPECT_EQ(f->error(h), 0);
        EXPECT_EQ(f->release(h), 0);
    }
}

// Passes each export five pointers that are not live handles of the family. Each call must give
// -1, and the records behind the pointers must stay as they were.
TEST(ScanHandles, OnlyLiveHandlesOfTheFamilyAreServed) {
    for (const Family* f : {&kScan, &kSurvey}) {
        SCOPED_TRACE(f->name);
        // Carries the right magic but was not handed out by Init, so a check of the magic alone
        // would accept it.
        struct {
            void* mutex = nullptr;
            uint32_t magic;
            int32_t lastError = 0;
        } lookalike;
        lookalike.magic = f->magic;
        // Released before the other handles are opened. Should one of them get the same address,
        // the pointer is still no handle of this family, and -1 stays the right answer.
        void* released = f->open();
        ASSERT_NE(released, nullptr);
        ASSERT_EQ(f->release(released), 0);
        // A live handle of the other family, and one of the LocalConfig family.
        void* other = (f == &kScan ? kSurvey : kScan).open();
        LocalConfigHandle config =
            LocalConfigInit(5000, 2, "10.77.0.10", nullptr, nullptr, nullptr, "SN1", nullptr, nullptr, nullptr);
        ASSERT_TRUE(other && config);
        // The casts give the elements one common type, without which the braced list has no type
        // to deduce.
        for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&lookalike), released, other,
                        static_cast<void*>(config)}) {
            char buffer[8];
            std::memset(buffer, 'x', sizeof buffer);
            // The item is the family's own and the address is valid, so the handle is the only
            // reason left to refuse.
            EXPECT_EQ(f->add(h, f->base | 7, "10.77.0.20"), -1);
            EXPECT_EQ(f->remove(h, f->base | 7), -1);
            EXPECT_EQ(f->removeAll(h), -1);
            EXPECT_EQ(f->exportInfo(h, f->base | 7, buffer, sizeof buffer), -1);
            EXPECT_EQ(buffer[0], 0); // the buffer is cleared even so
            EXPECT_EQ(f->first(h), -1);
            EXPECT_EQ(f->next(h), -1);
            EXPECT_EQ(f->item(h, 0), -1);
            EXPECT_EQ(f->count(h), -1);
            // The error query has no handle to read from and gives -1, not an error code.
            EXPECT_EQ(f->error(h), -1);
            EXPECT_EQ(f->execute(h), -1);
            // Release must refuse without freeing anything, as other and config are still used
            // below.
            EXPECT_EQ(f->release(h), -1);
        }
        EXPECT_EQ(lookalike.lastError, 0); // never written
        // The refused calls must leave the foreign handle's error at 0 and the handle alive, so
        // that its own family can still release it.
        EXPECT_EQ((f == &kScan ? kSurvey : kScan).error(other), 0);
        EXPECT_EQ((f == &kScan ? kSurvey : kScan).release(other), 0);
        EXPECT_EQ(LocalConfigQueryErrorCode(config), 0);
        EXPECT_EQ(LocalConfigUninit(config), 0);
    }
}

} // namespace
