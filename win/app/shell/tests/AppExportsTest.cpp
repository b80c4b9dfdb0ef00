// The application's export table: bound to the landed libraries, one entry replaceable at a time,
// and each recording fake taking over its own library's entries only.
#include <gtest/gtest.h>

#include <cstring>

#include "apptest/FakeCloudAcct.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeFwUpdate.h"
#include "apptest/FakeIdleGate.h"
#include "apptest/FakeUdpLink.h"
#include "shell/AppExports.h"
#include "w32/windows.h"

namespace {

// The ten parameters stay unnamed because none is read; their types must still match the
// LocalConfigInit entry exactly, or the swap below would not compile. Null is the answer a caller
// gets when no handle could be made.
LocalConfigHandle failingInit(int32_t, LocalConfigType, const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*) {
    return nullptr;
}

} // namespace

// The table's entries are compared by address with what GetProcAddress finds for the same names,
// so a pointer bound to the wrong function fails here even if its signature fits.
TEST(AppExports, UdpLinkEntriesAreTheLibrarysOrdinalExports) {
    HMODULE udp = LoadLibraryA("UdpLink");
    ASSERT_NE(udp, nullptr);
    const AppExports& e = Exports();
    // Both sides are cast to void* because GetProcAddress returns a generic function pointer type
    // that does not compare with the entry's own type.
    EXPECT_EQ(reinterpret_cast<void*>(e.InitUdpSocketIntf),
              reinterpret_cast<void*>(GetProcAddress(udp, "InitUdpSocketIntf")));
    EXPECT_EQ(reinterpret_cast<void*>(e.DeinitUdpSocketIntf),
              reinterpret_cast<void*>(GetProcAddress(udp, "DeinitUdpSocketIntf")));
    EXPECT_EQ(reinterpret_cast<void*>(e.EnumHostIPSubMaskAddressList),
              reinterpret_cast<void*>(GetProcAddress(udp, "EnumHostIPSubMaskAddressList")));
    EXPECT_EQ(reinterpret_cast<void*>(e.EnumAddressList),
              reinterpret_cast<void*>(GetProcAddress(udp, "EnumAddressList")));
    // Two null pointers would also compare equal above, so this shows that the lookup really found
    // something.
    EXPECT_NE(e.EnumAddressList, nullptr);
    // The real library answers: the count matches its full listing.
    ASSERT_EQ(e.InitUdpSocketIntf(), 0);
    // With null buffers and a size of 0 there is nowhere to store addresses, so the call serves
    // only for its count. It sits between Init and Deinit, and the assertion on Init ends the test
    // before either is reached if the socket layer did not start.
    int count = e.EnumAddressList(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_GE(count, 1) << "at least the loopback adapter";
    e.DeinitUdpSocketIntf();
    // Balances the LoadLibraryA at the top, and comes after the last call made through the table.
    FreeLibrary(udp);
}

// These libraries are linked into the test, so each entry can be compared directly with the global
// function of the same name; the leading :: picks that function, not the table's member.
TEST(AppExports, OtherEntriesAreTheLinkedLibrariesExports) {
    const AppExports& e = Exports();
    EXPECT_EQ(e.AcquireSessionIdleStatus, &::AcquireSessionIdleStatus);
    EXPECT_EQ(e.LocalConfigInit, &::LocalConfigInit);
    EXPECT_EQ(e.LocalDeviceScanSeekToItem, &::LocalDeviceScanSeekToItem);
    EXPECT_EQ(e.QueryFirmwareUpdateFileInfoEx, &::QueryFirmwareUpdateFileInfoEx);
    EXPECT_EQ(e.RemoteServiceExport, &::RemoteServiceExport);
    // And they are live: the real IdleGate takes and gives back the status.
    ASSERT_EQ(e.AcquireSessionIdleStatus(), 0);
    // Gives back what the line above took, so the status is not left held for tests that run later
    // in the same process.
    EXPECT_EQ(e.ReleaseSessionIdleStatus(), 0);
    EXPECT_EQ(e.LocalConfigQueryErrorCode(nullptr), -1) << "DevSetup refuses a pointer that is no handle";
}

TEST(AppExports, SwappingOneDevSetupEntryFakesOnlyThatEntry) {
    {
        // The member pointer selects which entry to replace, and decltype supplies its function
        // pointer type. The swap lasts as long as this object, which is why the test opens an
        // inner block: the check after the block needs the destructor to have run.
        ScopedExport<decltype(AppExports::LocalConfigInit)> swap(&AppExports::LocalConfigInit, &failingInit);
        EXPECT_EQ(Exports().LocalConfigInit, &failingInit);
        EXPECT_EQ(Exports().LocalConfigInit(5000, 12, "10.0.0.2", nullptr, nullptr, nullptr, "SN1", nullptr, "u", "p"),
                  nullptr);
        // Every other entry is still the real one, DevSetup's neighbours included.
        const AppExports& bound = BoundExports();
        // BoundExports still gives the original bindings while Exports shows the swap, so
        // comparing the two tells replaced entries from untouched ones.
        EXPECT_EQ(Exports().LocalConfigAdd, bound.LocalConfigAdd);
        EXPECT_EQ(Exports().LocalConfigUninit, bound.LocalConfigUninit);
        EXPECT_EQ(Exports().LocalDeviceScanInit, bound.LocalDeviceScanInit);
        EXPECT_EQ(Exports().EnumAddressList, bound.EnumAddressList);
        EXPECT_EQ(Exports().LocalConfigAdd(nullptr, 0x0C000001, "x", 1), -1) << "the real DevSetup refuses no handle";
        // The real Init, called directly, still makes a handle.
        LocalConfigHandle h =
            ::LocalConfigInit(5000, 12, "10.0.0.2", nullptr, nullptr, nullptr, "SN1", nullptr, "u", "p");
        ASSERT_NE(h, nullptr);
        // The handle came from the real Init and can be released through the table only because
        // the Uninit entry was not swapped.
        EXPECT_EQ(Exports().LocalConfigUninit(h), 0);
    }
    EXPECT_EQ(Exports().LocalConfigInit, &::LocalConfigInit) << "put back when the scope ends";
}

TEST(AppExports, EachFakeTakesOverItsOwnLibraryAndGivesItBack) {
    const AppExports& bound = BoundExports();
    {
        // This fake is created alone first, so that the IdleGate and CloudAcct entries can be seen
        // unchanged before their own fakes exist. At the end of the block the fakes are destroyed
        // in reverse order, this one last.
        vq::apptest::FakeDevSetup devsetup;
        EXPECT_NE(Exports().LocalConfigInit, bound.LocalConfigInit);
        EXPECT_NE(Exports().LocalWirelessScanUninit, bound.LocalWirelessScanUninit);
        EXPECT_EQ(Exports().AcquireSessionIdleStatus, bound.AcquireSessionIdleStatus);
        EXPECT_EQ(Exports().RemoteServiceInit, bound.RemoteServiceInit);
        vq::apptest::FakeIdleGate idle;
        vq::apptest::FakeFwUpdate fw;
        vq::apptest::FakeCloudAcct cloud;
        vq::apptest::FakeUdpLink udp;
        EXPECT_NE(Exports().AcquireSessionIdleStatus, bound.AcquireSessionIdleStatus);
        EXPECT_NE(Exports().DoFirmwareUpdate, bound.DoFirmwareUpdate);
        EXPECT_NE(Exports().RemoteServiceExport, bound.RemoteServiceExport);
        EXPECT_NE(Exports().EnumAddressList, bound.EnumAddressList);
    }
    // Comparing the whole table as bytes also covers the entries not named above, so one that a
    // fake forgot to restore would show.
    EXPECT_EQ(std::memcmp(&Exports(), &bound, sizeof(AppExports)), 0) << "every entry back as bound";
}

TEST(AppExports, RecordingDevSetupFake) {
    vq::apptest::FakeDevSetup fake;
    // Two records, reached by index 0 and 1; index 2 is refused further down. The second has no
    // adapter address, so the address is read from the first.
    fake.scanRecords = {{{SCAN_ITEM_SN, "SN-A"}, {SCAN_ITEM_ADAPTER_IP, "10.77.0.10"}}, {{SCAN_ITEM_SN, "SN-B"}}};
    const AppExports& e = Exports();
    LocalDeviceScanHandle scan = e.LocalDeviceScanInit(1500, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(e.LocalDeviceScanExecute(scan), 0);
    EXPECT_EQ(e.LocalDeviceScanQueryCount(scan), 2);
    char text[8];
    EXPECT_EQ(e.LocalDeviceScanExportInfo(scan, SCAN_ITEM_SN, text, sizeof text), -1) << "no current record yet";
    EXPECT_EQ(e.LocalDeviceScanSeekToItem(scan, 1), 0);
    EXPECT_EQ(e.LocalDeviceScanExportInfo(scan, SCAN_ITEM_SN, text, sizeof text), 0);
    EXPECT_STREQ(text, "SN-B");
    EXPECT_EQ(e.LocalDeviceScanSeekToItem(scan, 2), -1);
    EXPECT_EQ(e.LocalDeviceScanSeekToItem(scan, 0), 0);
    EXPECT_EQ(e.LocalDeviceScanExportInfo(scan, SCAN_ITEM_ADAPTER_IP, text, 6), 0);
    EXPECT_STREQ(text, "10.77") << "cut to size - 1";

    // Queued results are used up one per call: the 0 makes the next Init return a null handle, and
    // the Init after it finds the queue empty and makes a real one.
    fake.willReturn("LocalConfigInit", {0});
    EXPECT_EQ(e.LocalConfigInit(5000, 12, "10.77.0.10", "", "", "", "SN-A", nullptr, "admin", "pw"), nullptr);
    LocalConfigHandle h = e.LocalConfigInit(5000, 12, "10.77.0.10", "", "", "", "SN-A", nullptr, "admin", "pw");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(e.LocalConfigAdd(h, 0x0C000002, "pw2", 1), 0);
    fake.willReturn("LocalConfigCommitExecute", {-1});
    // The error code is set separately from the queued -1; the fake does not derive one from the
    // other.
    fake.errorCode = 4;
    EXPECT_EQ(e.LocalConfigCommitExecute(h), -1);
    EXPECT_EQ(e.LocalConfigQueryErrorCode(h), 4);
    fake.configAnswers[0x0C000061] = "key";
    EXPECT_EQ(e.LocalConfigExport(h, 0x0C000061, text, sizeof text), 0);
    EXPECT_STREQ(text, "key");
    // Nothing was put in configAnswers for this item, so the text comes from the earlier
    // LocalConfigAdd on the same handle.
    EXPECT_EQ(e.LocalConfigExport(h, 0x0C000002, text, sizeof text), 0);
    EXPECT_STREQ(text, "pw2");
    EXPECT_EQ(e.LocalConfigUninit(h), 0);

    auto inits = fake.callsOf("LocalConfigInit");
    ASSERT_EQ(inits.size(), 2u);
    // Index 1 is the Init that succeeded; the refused one was recorded too, hence two calls. A
    // null argument is recorded as "(null)" and an empty one as "", so the two can be told apart.
    EXPECT_EQ(inits[1].args,
              (std::vector<std::string>{"5000", "12", "10.77.0.10", "", "", "", "SN-A", "(null)", "admin", "pw"}));
    EXPECT_EQ(fake.callsOf("LocalConfigAdd")[0].args, (std::vector<std::string>{"h2", "0x0C000002", "pw2", "1"}));
}

TEST(AppExports, RecordingIdleGateFwUpdateAndCloudFakes) {
    vq::apptest::FakeIdleGate idle;
    vq::apptest::FakeFwUpdate fw;
    vq::apptest::FakeCloudAcct cloud;
    const AppExports& e = Exports();

    EXPECT_EQ(e.AcquireSessionIdleStatus(), 0);
    EXPECT_EQ(idle.holders, 1);
    idle.busy = true;
    // A refused acquire must not count as a holder: one release then brings the count from 1 to 0.
    // The refused call still appears in the recorded names.
    EXPECT_EQ(e.AcquireSessionIdleStatus(), -1);
    EXPECT_EQ(e.ReleaseSessionIdleStatus(), 0);
    EXPECT_EQ(idle.holders, 0);
    EXPECT_EQ(idle.names(), (std::vector<std::string>{"AcquireSessionIdleStatus", "AcquireSessionIdleStatus",
                                                      "ReleaseSessionIdleStatus"}));

    fw.fileVersion = "1.3.1";
    fw.fileModel = "ZEP6930";
    fw.filePlatform = "ZEP6930";
    char version[64], model[64], platform[64];
    EXPECT_EQ(e.QueryFirmwareUpdateFileInfoEx("/tmp/fw.bin", version, 64, model, 64, platform, 64), 0);
    EXPECT_STREQ(version, "1.3.1");
    // The loop counts the answers equal to 1: two polls, then the 0 ends it, so polls is 2 after
    // three calls. The limit of 10 keeps a fake that went on answering 1 from hanging the test.
    fw.willReturn("CheckFirmwareUpdateStatus", {1, 1, 0});
    int polls = 0;
    while (e.CheckFirmwareUpdateStatus(nullptr, "10.77.0.20", 80, "admin", "pw", 5000) == 1 && polls < 10)
        ++polls;
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(fw.callsOf("CheckFirmwareUpdateStatus")[0].args,
              (std::vector<std::string>{"(null)", "10.77.0.20", "80", "admin", "pw", "5000"}));

    RemoteServiceHandle r = e.RemoteServiceInit(30000, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(e.RemoteServiceAdd(r, REMOTE_SERVICE_ITEM(10, 14), "SN-A", 1), 0);
    cloud.willReturn("RemoteServiceExecute", {-1});
    cloud.errorCode = 401;
    EXPECT_EQ(e.RemoteServiceExecute(r), -1);
    EXPECT_EQ(e.RemoteServiceQueryErrorCode(r), 401);
    cloud.answers[REMOTE_SERVICE_ITEM(10, 19)] = "1.3.0";
    char text[16];
    EXPECT_EQ(e.RemoteServiceExport(r, REMOTE_SERVICE_ITEM(10, 19), text, sizeof text), 0);
    EXPECT_STREQ(text, "1.3.0");
    // Item 15 has no answer. The buffer still holds "1.3.0" from the previous export, so the empty
    // text checked next shows that a failed export clears it.
    EXPECT_EQ(e.RemoteServiceExport(r, REMOTE_SERVICE_ITEM(10, 15), text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    // Added items are kept under the handle's number, here 1, and then by item.
    EXPECT_EQ(cloud.added[1][REMOTE_SERVICE_ITEM(10, 14)], "SN-A");
    EXPECT_EQ(e.RemoteServiceUninit(r), 0);
    EXPECT_EQ(cloud.count("RemoteServiceExport"), 2u);
}
