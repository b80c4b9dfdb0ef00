// The device entry: its text fields cut at width - 1, the three fills from the recording fakes,
// the list row and the look-up of a live entry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "apptest/FakeCloudAcct.h"
#include "apptest/FakeDevSetup.h"
#include "lists/DeviceEntry.h"
#include "skin/UIlib.h"

using namespace vq::apptest;

namespace {
struct EntryFree {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};
using Entry = std::unique_ptr<DeviceEntry, EntryFree>;
Entry MakeEntry() {
    Entry e(NewDeviceEntry());
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning Entry can't do.
    EXPECT_NE(e, nullptr);
    return e;
}
// Cycles through a to z, so Repeat(28) ends in "zab". A shorter result is a prefix of a longer
// one, which is why an account given Repeat(40) can be compared with Repeat(31).
std::string Repeat(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char('a' + i % 26);
    return s;
}
} // namespace

TEST(DeviceEntry, NewEntryIsZeroedButForTheResultsAndNetMode) {
    Entry e = MakeEntry();
    EXPECT_EQ(e->initResult, -1);
    EXPECT_EQ(e->registerResult, -1);
    EXPECT_EQ(e->netMode, -1);
    DeviceEntry zero{};
    // A field whose starting value is not zero has to be set here too, since the comparison covers
    // the whole struct.
    zero.initResult = zero.registerResult = zero.netMode = -1;
    EXPECT_EQ(std::memcmp(e.get(), &zero, sizeof zero), 0);
}

// Every text field keeps width - 1 characters and its terminator, whatever it is given.
TEST(DeviceEntry, EveryTextFieldIsCutAtWidthMinusOne) {
    Entry e = MakeEntry();
    struct Field {
        const char* name;
        char* at;
        size_t width;
    };
// Builds a Field from a member's name: its text, its address in e and its array size. sizeof gives
// the width only while the member is an array, and a new text field has to be added to the list by
// hand.
#define F(f)                                                                                                           \
    Field {                                                                                                            \
#f, e->f, sizeof(e->f)                                                                                         \
    }
    const Field fields[] = {F(address),       F(serial),          F(name),       F(account),       F(oemId),
                            F(devAttr),       F(firmwareVersion), F(platform),   F(hwCaps),        F(hairpin),
                            F(localAddrInfo), F(lanAddress),      F(mac),        F(sipServerName), F(sipServerDomain),
                            F(sipServerIp),   F(sipServerPort),   F(stunServer), F(stunPort)};
#undef F
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // For a 32-byte field the lengths are 0, 30, 31, 32 and 72: the first three fit whole, the
        // last two are cut to 31. The width must be at least 2, or width - 2 wraps around.
        for (size_t length : {size_t(0), f.width - 2, f.width - 1, f.width, f.width + 40}) {
            const std::string text = Repeat(length);
            // Filling with X first makes a missing terminator show, and an untouched last byte
            // even when the text is short.
            std::memset(f.at, 'X', f.width);
            CopyEntryText(f.at, f.width, text.c_str());
            EXPECT_EQ(std::string(f.at), text.substr(0, f.width - 1)) << length;
            EXPECT_EQ(f.at[f.width - 1], '\0');
        }
    }
    // The name still holds the cut text of its last round, so the empty result shows that a null
    // source clears the field.
    CopyEntryText(e->name, sizeof e->name, nullptr);
    EXPECT_STREQ(e->name, "");
}

// Device i of a login reply and of a refresh: every field from its key, the OEM id on the login
// path only, texts cut to their fields.
TEST(DeviceEntry, CloudFillReadsEachFieldByKey) {
    for (uint32_t base : {kCloudLoginListBase, kCloudRefreshListBase}) {
        SCOPED_TRACE(base);
        FakeCloudAcct cloud;
        const int32_t i = 2;
        // Each device has a block of 64 keys. Device 2 starts at base + 128, so its field 20 is at
        // base + 148.
        auto key = [&](uint32_t f) { return int32_t(base + 64 * i + f); };
        const std::map<uint32_t, std::string> values = {
            {0, "SN-2"},     {1, "cam-2"},     {2, Repeat(40)}, {3, "2"},          {4, "oem-2"},   {8, "sip-2"},
            {9, "dom-2"},    {10, "10.0.0.2"}, {11, "5060"},    {20, "stun-2"},    {21, "3478"},   {26, "attr-2"},
            {27, "ZEP6720"}, {28, "0x1F"},     {29, "1.3.0"},   {30, "hairpin-2"}, {31, "local-2"}};
        // Field 4, the OEM id, is answered under both bases, so an empty oemId after the refresh
        // means the fill left it out, not that the value was missing.
        for (const auto& [f, v] : values)
            cloud.answers[key(f)] = v;
        Entry e = MakeEntry();
        FillFromCloud(*e, nullptr, base, i);
        EXPECT_EQ(e->index, i);
        EXPECT_EQ(e->manual, 0);
        EXPECT_STREQ(e->serial, "SN-2");
        EXPECT_STREQ(e->name, "cam-2");
        EXPECT_EQ(std::string(e->account), Repeat(31));
        // The fill keeps the number it is given; the 1 in the peer test comes from CloudAcct.
        EXPECT_EQ(e->online, 2);
        EXPECT_STREQ(e->devAttr, "attr-2");
        EXPECT_STREQ(e->platform, "ZEP6720");
        EXPECT_STREQ(e->hwCaps, "0x1F");
        EXPECT_STREQ(e->firmwareVersion, "1.3.0");
        EXPECT_STREQ(e->hairpin, "hairpin-2");
        EXPECT_STREQ(e->localAddrInfo, "local-2");
        EXPECT_STREQ(e->sipServerName, "sip-2");
        EXPECT_STREQ(e->sipServerDomain, "dom-2");
        EXPECT_STREQ(e->sipServerIp, "10.0.0.2");
        EXPECT_STREQ(e->sipServerPort, "5060");
        EXPECT_STREQ(e->stunServer, "stun-2");
        EXPECT_STREQ(e->stunPort, "3478");
        EXPECT_STREQ(e->oemId, base == kCloudLoginListBase ? "oem-2" : "");
        // The SIP and STUN fields are read 64 bytes at a time, the others 128.
        for (const Call& c : cloud.callsOf("RemoteServiceExport")) {
            // Undoes key(): the logged key is hex text, and taking off the device's start leaves
            // the field number, base + 148 giving 20 again.
            const uint32_t f = uint32_t(std::stoll(c.args[1], nullptr, 16)) - (base + 64 * i);
            const bool server = f == 8 || f == 9 || f == 10 || f == 11 || f == 20 || f == 21;
            EXPECT_EQ(c.args[2], server ? "64" : "128") << f;
        }
        // One call for each of the 17 fields answered above; the refresh skips field 4, which
        // makes 16.
        EXPECT_EQ(cloud.count("RemoteServiceExport"), base == kCloudLoginListBase ? 17u : 16u);
    }
}

// An export that fails leaves its field empty; nothing of another device leaks in.
TEST(DeviceEntry, CloudFillOfMissingFieldsGivesEmptyTexts) {
    FakeCloudAcct cloud;
    cloud.answers[int32_t(kCloudLoginListBase + 0)] = "SN-0";
    Entry e = MakeEntry();
    FillFromCloud(*e, nullptr, kCloudLoginListBase, 1);
    EXPECT_STREQ(e->serial, "");
    EXPECT_STREQ(e->sipServerName, "");
    EXPECT_EQ(e->online, 0);
}

// The scan's records in order: items by id, the port and netstatus as numbers, the OEM id read
// and dropped.
TEST(DeviceEntry, ScanFillTakesTheRecordUnderTheCursor) {
    FakeDevSetup lan;
    for (int n = 0; n < 2; ++n) {
        const std::string k = std::to_string(n);
        lan.scanRecords.push_back({{SCAN_ITEM_PORT, "80" + k},
                                   {SCAN_ITEM_NAME, "cam-" + k},
                                   {SCAN_ITEM_SN, "SN-" + k},
                                   {SCAN_ITEM_CURRENTVERSION, "1.0." + k},
                                   {SCAN_ITEM_ETHIP, "192.168.1.1" + k},
                                   {SCAN_ITEM_MAC, "00:11:22:33:44:5" + k},
                                   {SCAN_ITEM_PLATFORM, "ZEP6710"},
                                   {SCAN_ITEM_HWCAPS, "0xFFFFFFFF"},
                                   {SCAN_ITEM_NETSTATUS, k},
                                   {SCAN_ITEM_OEMID, "oem-" + k}});
    }
    LocalDeviceScanHandle scan = Exports().LocalDeviceScanInit(1000, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(Exports().LocalDeviceScanSeekToFirst(scan), 0);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const std::string k = std::to_string(n);
        Entry e = MakeEntry();
        // n becomes the entry's index, while the record comes from the scan's cursor, so the loop
        // has to move both together.
        FillFromScan(*e, scan, n);
        EXPECT_EQ(e->index, n);
        EXPECT_EQ(e->manual, 0);
        EXPECT_EQ(e->port, 800 + n);
        EXPECT_EQ(std::string(e->name), "cam-" + k);
        EXPECT_EQ(std::string(e->serial), "SN-" + k);
        EXPECT_EQ(std::string(e->firmwareVersion), "1.0." + k);
        EXPECT_EQ(std::string(e->lanAddress), "192.168.1.1" + k);
        EXPECT_EQ(std::string(e->mac), "00:11:22:33:44:5" + k);
        EXPECT_STREQ(e->platform, "ZEP6710");
        EXPECT_STREQ(e->hwCaps, "0xFFFFFFFF");
        EXPECT_EQ(e->online, n);
        EXPECT_STREQ(e->oemId, "");
        EXPECT_STREQ(e->address, ""); // chosen by the subnet test when the row is selected
        Exports().LocalDeviceScanSeekToNext(scan);
    }
    // The empty oemId alone can't tell a dropped value from one never asked for, so the call log
    // is searched for the OEM item.
    bool oemRead = false;
    for (const Call& c : lan.callsOf("LocalDeviceScanExportInfo"))
        oemRead = oemRead || std::stoll(c.args[1], nullptr, 16) == SCAN_ITEM_OEMID;
    EXPECT_TRUE(oemRead);
    Exports().LocalDeviceScanUninit(scan);
}

TEST(DeviceEntry, AddByAddressFill) {
    Entry e = MakeEntry();
    FillByAddress(*e, 3, "192.168.7.9", 8080);
    EXPECT_EQ(e->index, 3);
    EXPECT_EQ(e->manual, 1);
    EXPECT_EQ(e->port, 8080);
    EXPECT_STREQ(e->address, "192.168.7.9");
    EXPECT_STREQ(e->lanAddress, "192.168.7.9");
    EXPECT_STREQ(e->name, "");
    // One space, not an empty text: a check for an empty serial would take this entry as having
    // one.
    EXPECT_STREQ(e->serial, " ");
    EXPECT_EQ(e->online, 2);
}

// The row: fixed height 48, the entry as tag, the cell text kept as user data; a message's entry
// counts only while a row of the list holds it.
TEST(DeviceEntry, RowAndLiveEntryLookUp) {
    // The entry named gone is live but has no row, so the null it gives below comes from the list
    // and not from freed memory. The list is declared after the entries and so destroyed before
    // them.
    Entry a = MakeEntry(), b = MakeEntry(), gone = MakeEntry();
    DuiLib::CListUI list;
    DuiLib::CListTextElementUI* rowA = MakeDeviceRow(a.get());
    ASSERT_TRUE(list.Add(rowA));
    ASSERT_TRUE(list.Add(MakeDeviceRow(b.get())));
    EXPECT_EQ(rowA->GetFixedHeight(), kDeviceRowHeight);
    EXPECT_EQ(rowA->GetTag(), reinterpret_cast<UINT_PTR>(a.get()));
    const char* kept = KeepRowText(rowA, "cam-a");
    EXPECT_STREQ(kept, "cam-a");
    // The returned pointer is the row's own stored text, not a copy, so it must not be used after
    // the row goes or its user data is replaced.
    EXPECT_EQ(kept, rowA->GetUserData().c_str());
    EXPECT_EQ(FindLiveEntry(&list, reinterpret_cast<uintptr_t>(b.get())), b.get());
    // The number is looked for among the rows' tags, so an entry without a row is not found even
    // while it exists.
    EXPECT_EQ(FindLiveEntry(&list, reinterpret_cast<uintptr_t>(gone.get())), nullptr);
    EXPECT_EQ(FindLiveEntry(&list, 0), nullptr);
    EXPECT_EQ(FindLiveEntry(nullptr, reinterpret_cast<uintptr_t>(a.get())), nullptr);
}
