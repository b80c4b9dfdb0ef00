// The LAN patterns over the recording DevSetup fake: the handle opened from the entry's scan
// record, the records' handles opened once and by type, the get stopping at its first failed
// add, the set authenticating with the entry's current administrator pair, the one-shot
// commands, and the failure texts.
#include <gtest/gtest.h>

#include "PagesRig.h"
#include "apptest/FakeDevSetup.h"
#include "lists/LocalFrame.h"
#include "pages/LanAccess.h"

using namespace pagestest;
using vq::apptest::FakeDevSetup;

namespace {

// Flattens a call into one line, the name and then its arguments with a space before each, so a
// whole call compares as one string, for example "LocalConfigExport h2 0x0500000C 16". An argument
// that itself holds a space cannot be told from two arguments here.
std::string Joined(const vq::apptest::Call& call) {
    std::string out = call.name;
    for (const std::string& a : call.args)
        out += " " + a;
    return out;
}

// Keeps the recorded order. Finding the prefix at position 0 is a starts-with test, so scan calls
// such as LocalDeviceScanSeekToItem are left out of the comparison.
std::vector<std::string> ConfigCalls(const FakeDevSetup& dev) {
    std::vector<std::string> out;
    for (const auto& call : dev.calls)
        if (call.name.rfind("LocalConfig", 0) == 0) out.push_back(Joined(call));
    return out;
}

class LanAccess : public ::testing::Test {
protected:
    void SetUp() override {
        UsePageTexts();
        // The entry has index 1, so this record at index 0 is a decoy: a missing or wrong seek
        // would bring SN-OTHER into the opened handle instead of SN2002.
        dev.scanRecords.push_back({{0xFF00000D, "SN-OTHER"}});
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"},
                                   {0xFF000004, "00:11:22:33:44:55"},
                                   {0xFF000005, "192.168.1.1"},
                                   {0xFF000006, "66:77:88:99:AA:BB"},
                                   {0xFF00000D, "SN2002"}});
        app::Lan().scan = vq::apptest::MakeHandle(900);
    }
    void TearDown() override {
        // The scan pointer and the resource strings live outside the fixture, so both are put back
        // to null or they would reach the next test.
        app::Lan().scan = nullptr;
        SetResourceStrings(nullptr);
    }
    FakeDevSetup dev;
    EntryPtr entry = LanEntry(1);
};

TEST_F(LanAccess, OpensTheHandleFromTheEntrysScanRecord) {
    LocalConfigHandle handle = pages::OpenLanHandle(*entry, pages::kLanGeneric);
    ASSERT_NE(handle, nullptr);
    std::vector<std::string> scan;
    for (const auto& call : dev.calls)
        if (call.name.rfind("LocalDeviceScan", 0) == 0) scan.push_back(Joined(call));
    // The exports name a key and a buffer size but no record, so the seek to item 1 has to come
    // before them. The serial is read with 128 bytes, the four addresses with 32.
    EXPECT_EQ(scan, (std::vector<std::string>{
                        "LocalDeviceScanSeekToItem h900 1",
                        "LocalDeviceScanExportInfo h900 0xFF000003 32",
                        "LocalDeviceScanExportInfo h900 0xFF000004 32",
                        "LocalDeviceScanExportInfo h900 0xFF000005 32",
                        "LocalDeviceScanExportInfo h900 0xFF000006 32",
                        "LocalDeviceScanExportInfo h900 0xFF00000D 128",
                    }));
    // The second argument, 12, is the type to open. The addresses and the serial are those just
    // exported from the scan, while the administrator pair comes from the entry.
    EXPECT_EQ(ConfigCalls(dev), (std::vector<std::string>{"LocalConfigInit 5000 12 192.168.1.10 00:11:22:33:44:55 "
                                                          "192.168.1.1 66:77:88:99:AA:BB SN2002 (null) admin "
                                                          "first-pass"}));
}

TEST_F(LanAccess, NoScanRecordOrARefusedInitGivesNoHandle) {
    // Index 2 is one past the last record, so the open has to give up before any LocalConfigInit
    // is sent. The overload taking a scan must do the same for a null scan.
    entry->index = 2; // the scan has two records
    EXPECT_EQ(pages::OpenLanHandle(*entry, pages::kLanGeneric), nullptr);
    EXPECT_EQ(dev.count("LocalConfigInit"), 0u);
    EXPECT_EQ(pages::OpenLanHandle(nullptr, *entry, pages::kLanGeneric), nullptr);
    // The index is made valid again so that the next failure can come from the refused init alone.
    entry->index = 1;
    dev.willReturn("LocalConfigInit", {0});
    EXPECT_EQ(pages::EnsureRecordHandle(*entry, pages::kRecordVideo), nullptr);
    // A refused open leaves the record's handle null, the state in which EnsureRecordHandle opens
    // one, so a later call can try again.
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].handle, nullptr);
}

TEST_F(LanAccess, EachRecordOpensItsTypeOnceAndOnlyWhileEmpty) {
    // Indexed by record number, with the type each record must open; 0 marks a record that gets no
    // handle. Record 0 opens type 4, record 5 opens type 2, and record 7 must give null without an
    // init.
    const int32_t types[kPageBlockCount] = {4, 12, 5, 12, 12, 2, 3, 0, 0, 8, 7, 6, 0, 0, 12, 12};
    for (int record = 0; record < kPageBlockCount; ++record) {
        SCOPED_TRACE(record);
        // Cleared for each record so that inits below counts this record's opens and not those of
        // the records before it.
        dev.calls.clear();
        LocalConfigHandle first = pages::EnsureRecordHandle(*entry, record);
        LocalConfigHandle again = pages::EnsureRecordHandle(*entry, record);
        EXPECT_EQ(first, again);
        const auto inits = dev.callsOf("LocalConfigInit");
        if (types[record] == 0) {
            EXPECT_EQ(first, nullptr);
            EXPECT_TRUE(inits.empty());
        } else {
            EXPECT_NE(first, nullptr);
            ASSERT_EQ(inits.size(), 1u) << "opened once";
            EXPECT_EQ(inits[0].args[1], std::to_string(types[record]));
        }
    }
    dev.calls.clear();
    // The further handle is kept in the entry beside the sixteen records. It follows the same
    // open-once rule and has type 12.
    LocalConfigHandle further = pages::EnsureFurtherHandle(*entry);
    EXPECT_EQ(pages::EnsureFurtherHandle(*entry), further);
    ASSERT_EQ(dev.callsOf("LocalConfigInit").size(), 1u);
    EXPECT_EQ(dev.callsOf("LocalConfigInit")[0].args[1], "12");
    EXPECT_EQ(dev.count("LocalConfigUninit"), 0u);
}

TEST_F(LanAccess, AShortLivedHandleIsFreedAtOnceAndLeavesTheRecordsAlone) {
    {
        // The inner scope matters: the handle must still be open inside it, with no uninit
        // recorded, and be freed by the destructor at the closing brace. The entry's records are
        // not involved, so their handles stay null.
        pages::ShortLivedHandle once(*entry, pages::kLanNameStatus);
        ASSERT_NE(once.Get(), nullptr);
        EXPECT_EQ(dev.callsOf("LocalConfigInit").at(0).args[1], "4");
        EXPECT_EQ(dev.count("LocalConfigUninit"), 0u);
    }
    ASSERT_EQ(dev.count("LocalConfigUninit"), 1u);
    EXPECT_EQ(dev.callsOf("LocalConfigUninit")[0].args[0], "h1");
    for (const PageBlock& block : entry->blocks)
        EXPECT_EQ(block.handle, nullptr);
    // With the init refused the object holds null, and its destructor must not pass that on, so
    // the uninit count stays at 1.
    dev.willReturn("LocalConfigInit", {0});
    { pages::ShortLivedHandle none(*entry, pages::kLanNameStatus); }
    EXPECT_EQ(dev.count("LocalConfigUninit"), 1u) << "nothing to free";
}

TEST_F(LanAccess, TheStoragePolicyValuesOfRecord14) {
    LocalConfigHandle handle = pages::EnsureRecordHandle(*entry, pages::kRecordStoragePolicy);
    dev.configAnswers = {{0x0C0000BA, "no"}, {0x0C0000BB, "yes"}};
    ASSERT_TRUE(pages::LanGetGeneric(handle, pages::StoragePolicySlots(*entry)).ok);
    EXPECT_STREQ(pages::StoragePolicy(*entry).stopOnOutOfSpace, "no");
    EXPECT_STREQ(pages::StoragePolicy(*entry).overwriteOnOutOfSpace, "yes");
    // The named values must lie at the very start of record 14's value block and not in a copy.
    // That is why a get into StoragePolicySlots is visible through StoragePolicy.
    EXPECT_EQ(static_cast<void*>(pages::StoragePolicy(*entry).stopOnOutOfSpace),
              static_cast<void*>(entry->blocks[14].values));
}

TEST_F(LanAccess, GetStopsAtTheFirstFailingAdd) {
    LocalConfigHandle handle = pages::OpenLanHandle(*entry, pages::kLanGeneric);
    dev.calls.clear();
    // The first add is accepted and the second refused, so the third key must not be added and
    // nothing may be queried or exported. The error code is then read from the handle.
    dev.willReturn("LocalConfigAdd", {0, -1});
    dev.errorCode = 3;
    // Filled beforehand so that a failed get can be seen to leave the caller's buffers as they
    // were.
    char a[16] = "keep-a", b[16] = "keep-b", c[16] = "keep-c";
    const pages::LanResult r =
        pages::LanGetGeneric(handle, {{0x0C00000C, a, sizeof a}, {0x0C00000D, b, sizeof b}, {0x0C00000E, c, 16}});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.noHandle);
    EXPECT_EQ(r.error, 3);
    // In a get the key is added with a null value; in a set the same call carries the text to
    // write.
    EXPECT_EQ(ConfigCalls(dev),
              (std::vector<std::string>{"LocalConfigAdd h1 0x0C00000C (null) 1",
                                        "LocalConfigAdd h1 0x0C00000D (null) 1", "LocalConfigQueryErrorCode h1"}));
    EXPECT_STREQ(a, "keep-a");
    EXPECT_STREQ(c, "keep-c");
}

TEST_F(LanAccess, GetExportsEveryValueIntoItsSlot) {
    LocalConfigHandle handle = pages::OpenLanHandle(*entry, pages::kLanGeneric);
    dev.configAnswers = {{0x0C00000C, "yes"}, {0x0C00000D, "a value longer than sixteen"}};
    char a[16] = {}, b[16] = {};
    ASSERT_TRUE(pages::LanGetGeneric(handle, {{0x0C00000C, a, sizeof a}, {0x0C00000D, b, sizeof b}}).ok);
    EXPECT_STREQ(a, "yes");
    // The answer has 27 characters and the slot 16 bytes, so 15 characters and the terminator fit.
    // The cut falls just after the space behind "longer".
    EXPECT_STREQ(b, "a value longer ");
    // A typed handle only queries and exports.
    LocalConfigHandle time = pages::OpenLanHandle(*entry, pages::kLanTime);
    dev.calls.clear();
    dev.configAnswers = {{0x0500000C, "1700000000"}};
    char clock[16] = {};
    ASSERT_TRUE(pages::LanGetTyped(time, {{0x0500000C, clock, sizeof clock}}).ok);
    EXPECT_STREQ(clock, "1700000000");
    EXPECT_EQ(ConfigCalls(dev),
              (std::vector<std::string>{"LocalConfigQueryExecute h2", "LocalConfigExport h2 0x0500000C 16"}));
}

TEST_F(LanAccess, SetAfterAPasswordChangeSendsTheNewPassword) {
    LocalConfigHandle handle = pages::EnsureRecordHandle(*entry, pages::kRecordAlarm);
    ASSERT_NE(handle, nullptr);
    // The handle was opened with the earlier password. Changing the entry afterwards shows that
    // the set reads the pair from the entry at the time of the call.
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "second-pass");
    dev.calls.clear();
    pages::ChangeList changes;
    changes.Add(0x0C000010, "yes");
    changes.Add(0x0C000011, "5");
    ASSERT_TRUE(pages::LanSetGeneric(handle, *entry, changes).ok);
    // Removing the old fields first keeps keys from an earlier request out of this one. The
    // administrator pair goes before the changes, which keep the order of the list, and the commit
    // comes last.
    EXPECT_EQ(ConfigCalls(dev), (std::vector<std::string>{
                                    "LocalConfigRemoveAll h1",
                                    "LocalConfigAdd h1 0x0C000001 admin 1",
                                    "LocalConfigAdd h1 0x0C000002 second-pass 1",
                                    "LocalConfigAdd h1 0x0C000010 yes 1",
                                    "LocalConfigAdd h1 0x0C000011 5 1",
                                    "LocalConfigCommitExecute h1",
                                }));
    // A change refused halfway: the rest is not added and nothing is committed.
    dev.calls.clear();
    // The two accepted adds are the user and the password, so the refusal hits 0x0C000010. That
    // makes three adds in total, with 0x0C000011 left out.
    dev.willReturn("LocalConfigAdd", {0, 0, -1});
    dev.errorCode = 3;
    const pages::LanResult r = pages::LanSetGeneric(handle, *entry, changes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 3);
    EXPECT_EQ(dev.count("LocalConfigAdd"), 3u);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
}

TEST_F(LanAccess, AOneShotCommandAddsOnlyField12) {
    for (int record : {pages::kRecordRestart, pages::kRecordFormatCard, pages::kRecordFactoryRestore}) {
        SCOPED_TRACE(record);
        LocalConfigHandle handle = pages::EnsureRecordHandle(*entry, record);
        const int32_t type = pages::FindRecord(record)->lanType;
        dev.calls.clear();
        ASSERT_TRUE(pages::LanCommand(handle, type, "1").ok);
        char key[16];
        // The key carries the type in its top byte and field 12 (0x0C) in its lowest: type 4 would
        // give 0x0400000C. Unlike a set, a command sends neither the remove nor the administrator
        // pair.
        std::snprintf(key, sizeof key, "0x%02X00000C", unsigned(type));
        const std::string h = vq::apptest::HandleArg(handle);
        EXPECT_EQ(ConfigCalls(dev), (std::vector<std::string>{"LocalConfigAdd " + h + " " + key + " 1 1",
                                                              "LocalConfigCommitExecute " + h}));
    }
}

TEST_F(LanAccess, FailureTextsWithAndWithoutAHandle) {
    pages::RecordingMessenger messages;
    pages::LanResult none = pages::LanGetGeneric(nullptr, {});
    EXPECT_TRUE(none.noHandle);
    pages::ReportLanFailure(messages, nullptr, pages::kTitleVideo, LoadResString(pages::kTextGet), none);
    none = pages::LanSetGeneric(nullptr, *entry, pages::ChangeList());
    pages::ReportLanFailure(messages, nullptr, pages::kTitleVideo, LoadResString(pages::kTextSet), none);
    pages::LanResult timedOut;
    // An error code adds its text in brackets, here the one for 4, whereas a result without a
    // handle gets the plain sentence.
    timedOut.error = 4;
    pages::ReportLanFailure(messages, nullptr, pages::kTitleAudio, LoadResString(pages::kTextSet), timedOut);
    pages::LanResult fine;
    fine.ok = true;
    // A successful result must show nothing, so these four reports leave three messages.
    pages::ReportLanFailure(messages, nullptr, pages::kTitleAudio, "x", fine);
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].text, "获取失败!");
    EXPECT_EQ(messages.shown[1].text, "设置失败!");
    EXPECT_EQ(messages.shown[2].text, "设置失败 [超时]!");
    EXPECT_EQ(messages.shown[0].caption, "视频设置提示");
    EXPECT_EQ(messages.shown[2].caption, "音频设置提示");
    for (const auto& m : messages.shown)
        EXPECT_EQ(m.style, 16u);
    EXPECT_TRUE(ConfigCalls(dev).empty()) << "nothing sent without a handle";
}

} // namespace
