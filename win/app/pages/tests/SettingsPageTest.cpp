// The page base's common life on a page of three values: over the recording DevSetup fake for a
// LAN camera, and over the fake control for a cloud camera.
#include <gtest/gtest.h>

#include "PagesRig.h"
#include "apptest/FakeControl.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "pages/LanAccess.h"

using namespace pagestest;
using vq::apptest::FakeDevSetup;

namespace {

// One key for each of the page's three values, in control order: the second key, 0x0C00000D,
// belongs to controls[1]. SetUp gives the fake an answer under the same three keys.
const std::vector<uint32_t> kLanKeys = {0x0C00000C, 0x0C00000D, 0x0C00000E};

// Sums the calls that build, send or clear a request. Init and Uninit are left out on purpose,
// since opening a handle is no exchange and is counted separately where it matters.
size_t Exchanges(const FakeDevSetup& dev) {
    return dev.count("LocalConfigAdd") + dev.count("LocalConfigQueryExecute") + dev.count("LocalConfigCommitExecute") +
           dev.count("LocalConfigRemoveAll");
}

class LanPage : public ::testing::Test {
protected:
    // The scan handle is a global the pages depend on: without it no handle can be had for the
    // camera, which one test below brings about by clearing it. The camera's answers are yes, 640
    // and 3.
    void SetUp() override {
        UsePageTexts();
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        dev.configAnswers = {{0x0C00000C, "yes"}, {0x0C00000D, "640"}, {0x0C00000E, "3"}};
        app::Lan().scan = vq::apptest::MakeHandle(900);
    }
    // Both settings are global and would otherwise carry over into the next test.
    void TearDown() override {
        app::Lan().scan = nullptr;
        SetResourceStrings(nullptr);
    }
    // The context holds plain pointers to the fixture's entry, sheet and messenger, so a page made
    // from it must be gone before the fixture is. The tests keep their pages in local variables,
    // which ensures that.
    pages::PageContext Context() {
        pages::PageContext c;
        c.entry = entry.get();
        c.lan = true;
        c.record = pages::kRecordVideo;
        c.titleId = pages::kTitleVideo;
        c.sheet = &sheet;
        c.messenger = &messages;
        return c;
    }
    // A page made and shown as the sheet does when its tab is chosen.
    std::unique_ptr<ThreePage> Shown() {
        // A new page over the same entry at each call, so calling it twice stands for closing the
        // window and opening it again.
        auto page = std::make_unique<ThreePage>(Context(), kLanKeys);
        page->CreatePage();
        page->ActivatePage();
        return page;
    }
    FakeDevSetup dev;
    EntryPtr entry = LanEntry(0);
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
};

// Creation and activation have separate duties. Creating the window clears the changed flag and
// gets the handle; activating it reads the values, once, and marks the record loaded.
TEST_F(LanPage, FirstActivationReadsAndShowsTheValues) {
    entry->blocks[pages::kRecordVideo].changed = 1;
    auto page = std::make_unique<ThreePage>(Context(), kLanKeys);
    page->CreatePage();
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0) << "window creation clears changed";
    EXPECT_NE(entry->blocks[pages::kRecordVideo].handle, nullptr);
    page->ActivatePage();
    EXPECT_EQ(page->reads, 1);
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 1u);
    EXPECT_EQ(page->controls[0], "yes");
    EXPECT_EQ(page->controls[1], "640");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 1);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LanPage, ReopeningALoadedPageSendsNothingAndRefreshReadsAgain) {
    // The returned page is not kept and is destroyed at the end of this statement. What the next
    // page shows can therefore come from the entry alone.
    Shown();
    dev.calls.clear();
    // The camera's answer now differs from the stored 640, so the value shown tells whether the
    // page asked.
    dev.configAnswers[0x0C00000D] = "320";
    auto again = Shown(); // the properties window opened again for the listed camera
    EXPECT_EQ(Exchanges(dev), 0u);
    EXPECT_EQ(dev.count("LocalConfigInit"), 0u) << "the record keeps its handle";
    EXPECT_EQ(again->controls[1], "640") << "the stored value, not asked";
    again->RefreshPage();
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 1u) << "refresh reads whatever the loaded flag says";
    EXPECT_EQ(again->controls[1], "320");
}

TEST_F(LanPage, TheSheetsRefreshMessageReadsThePageAgain) {
    auto page = Shown();
    dev.calls.clear();
    dev.configAnswers[0x0C00000E] = "1";
    EXPECT_EQ(page->Deliver(WM_SHEET_REFRESH), 0);
    // One read from the activation and one from the message, although the record was already
    // loaded.
    EXPECT_EQ(page->reads, 2);
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 1u);
    EXPECT_EQ(page->controls[2], "1");
}

// The list is built anew from the difference between controls and record, not added to. Going from
// 640 to 320 gives one change, and going back to 640 gives none and clears the flag, so an edit
// undone by hand sends nothing.
TEST_F(LanPage, EditsRebuildTheChangeListOnEveryNotification) {
    auto page = Shown();
    sheet.calls.clear();
    page->controls[1] = "320";
    // Setting a control's text does nothing by itself here; this call stands for the notification
    // that makes the page compare.
    page->PageEdited();
    EXPECT_EQ(page->Changes().Count(), 1);
    EXPECT_EQ(page->Changes()[0].key, 0x0C00000Du);
    EXPECT_STREQ(page->Changes()[0].value, "320");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 1);
    page->controls[1] = "640";
    page->PageEdited();
    EXPECT_TRUE(page->Changes().Empty());
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_EQ(sheet.calls, (std::vector<std::string>{"UpdateApplyButton", "UpdateApplyButton"}));
}

// Even with nothing to send, the controls are taken over and validated first. The empty change
// list then ends Apply with success.
TEST_F(LanPage, ApplyWithoutEditsSendsNothingAndReturns1) {
    auto page = Shown();
    dev.calls.clear();
    EXPECT_EQ(page->ApplyPage(), TRUE);
    EXPECT_EQ(page->steps, (std::vector<std::string>{"controls to values", "validate"}));
    EXPECT_EQ(page->sends, 0);
    EXPECT_EQ(Exchanges(dev), 0u);
}

TEST_F(LanPage, ARefusedCheckReturns0AndSendsNothing) {
    auto page = Shown();
    dev.calls.clear();
    page->controls[0] = "no";
    page->PageEdited();
    // Makes the page's own check fail. Apply must then stop after validating, return FALSE and
    // leave the typed text in the control.
    page->valid = false;
    EXPECT_EQ(page->ApplyPage(), FALSE);
    EXPECT_EQ(Exchanges(dev), 0u);
    EXPECT_EQ(page->controls[0], "no") << "the edit stays for the user to mend";
}

TEST_F(LanPage, ASuccessfulSetStoresTheValues) {
    auto page = Shown();
    dev.calls.clear();
    page->controls[0] = "no";
    page->PageEdited();
    EXPECT_EQ(page->ApplyPage(), TRUE);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 1u);
    // The record takes the new value after the commit succeeds, so the page and the cache agree
    // again and the flag can drop.
    EXPECT_STREQ(Values(entry->blocks[pages::kRecordVideo]).v[0], "no");
    EXPECT_EQ(page->controls[0], "no");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_TRUE(messages.shown.empty());
}

// Two edits are made so that the rollback is seen to cover the whole page and not just one value.
// Apply still returns TRUE: the attempt was completed, and the message tells the user that it
// failed.
TEST_F(LanPage, AFailedSetShowsTheStoredValuesAndClearsChanged) {
    auto page = Shown();
    page->controls[0] = "no";
    page->controls[2] = "5";
    page->PageEdited();
    ASSERT_EQ(entry->blocks[pages::kRecordVideo].changed, 1);
    dev.willReturn("LocalConfigCommitExecute", {-1});
    dev.errorCode = 4;
    EXPECT_EQ(page->ApplyPage(), TRUE);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "设置失败 [超时]!");
    EXPECT_EQ(messages.shown[0].style, 16u);
    EXPECT_EQ(page->controls[0], "yes");
    EXPECT_EQ(page->controls[2], "3");
    EXPECT_STREQ(Values(entry->blocks[pages::kRecordVideo]).v[0], "yes");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_TRUE(page->Changes().Empty());
}

TEST_F(LanPage, NoHandleGives117Or118With116AndSendsNothing) {
    // Cleared before the page is made, because the handle is looked for at creation. The read on
    // activation and the later write then each fail with a message of their own and without error
    // text in brackets.
    app::Lan().scan = nullptr; // the entry's scan record is gone
    auto page = Shown();
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].handle, nullptr);
    page->controls[0] = "no";
    page->PageEdited();
    page->ApplyPage();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "获取失败!");
    EXPECT_EQ(messages.shown[1].text, "设置失败!");
    EXPECT_EQ(messages.shown[0].caption, "视频设置提示");
    EXPECT_EQ(messages.shown[1].style, 16u);
    EXPECT_EQ(Exchanges(dev), 0u);
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 0) << "a failed get leaves the flags";
}

// Handles belong to the entry, not to the pages. Five records and the further handle make six
// Inits, and destroying the pages must release none of them, since a window opened later uses them
// again.
TEST_F(LanPage, ClosingTheSheetFreesNoHandle) {
    {
        std::vector<std::unique_ptr<ThreePage>> sheetPages;
        for (int record : {pages::kRecordDateTime, pages::kRecordVideo, pages::kRecordAudio, pages::kRecordAlarm,
                           pages::kRecordStoragePolicy}) {
            pages::PageContext c = Context();
            c.record = record;
            sheetPages.push_back(std::make_unique<ThreePage>(c, kLanKeys));
            sheetPages.back()->CreatePage();
        }
        // The further handle is kept beside the record blocks, so it needs its own call and its
        // own check.
        pages::EnsureFurtherHandle(*entry);
    }
    EXPECT_EQ(dev.count("LocalConfigInit"), 6u);
    EXPECT_EQ(dev.count("LocalConfigUninit"), 0u) << "only the LAN device window releases them";
    // These indexes must be those of the five records created above; the check runs after the
    // inner scope has destroyed the pages.
    for (int record : {1, 3, 4, 14, 15})
        EXPECT_NE(entry->blocks[record].handle, nullptr) << record;
    EXPECT_NE(entry->furtherHandle, nullptr);
}

// A TRUE result means the page has dealt with the key, while a letter is passed on to the control.
// The zero sends show that Enter does not act as Apply.
TEST_F(LanPage, TabMovesOnAndEnterAndEscapeAreSwallowed) {
    auto page = Shown();
    EXPECT_TRUE(page->Key(VK_TAB));
    EXPECT_EQ(page->tabs, 1);
    EXPECT_TRUE(page->Key(VK_RETURN));
    EXPECT_TRUE(page->Key(VK_ESCAPE));
    EXPECT_FALSE(page->Key('A'));
    EXPECT_EQ(page->sends, 0);
}

class CloudPage : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        UsePageTexts();
    }
};

TEST_F(CloudPage, ReopeningALoadedPageAsksTheControlNothing) {
    // Declared before the window, so the gate and the host are destroyed after it and stay valid
    // while it closes.
    vq::apptest::FakeIdleGate gate;
    vq::apptest::FakeControlHost host;
    PropertyHost window;
    ASSERT_TRUE(window.Open());
    vq::apptest::FakeControl* control = host.Control(app::kDevicePropertyControlId);
    // These methods answer 0 unless told otherwise, so the requests in this test succeed.
    for (DISPID id : {28, 31, 33, 34, 35})
        control->setDefault(id, 0);
    control->setDefault(27, 3);
    // One text for each key in order, which is why controls[2] shows "3".
    control->willReturnText(32, {"1", "2", "3"});
    EntryPtr entry = CloudEntry();
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext c;
    c.entry = entry.get();
    c.record = pages::kRecordVideo;
    c.titleId = pages::kTitleVideo;
    c.offlineTextId = pages::kTextVideoOffline;
    c.control = &window.m_ctl;
    c.sheet = &sheet;
    c.messenger = &messages;
    const std::vector<uint32_t> keys = {0xFD000006, 0xFD000007, 0xFD000008};
    {
        // The first page ends with this block, so the second has nothing but the entry to take its
        // values from.
        ThreePage page(c, keys);
        page.CreatePage();
        page.ActivatePage();
        EXPECT_EQ(page.controls[2], "3");
    }
    EXPECT_EQ(control->count(31), 1u);
    // The total is compared, not one method's count, so a call of whatever kind made by the
    // reopened page would show.
    const size_t before = control->calls.size();
    ThreePage again(c, keys);
    again.CreatePage();
    again.ActivatePage();
    EXPECT_EQ(control->calls.size(), before);
    EXPECT_EQ(again.controls[0], "1");
    // An edit sent through the control: the record stores it and is unchanged.
    again.controls[1] = "20";
    again.PageEdited();
    EXPECT_EQ(again.ApplyPage(), TRUE);
    EXPECT_EQ(control->count(33), 1u);
    EXPECT_STREQ(Values(entry->blocks[pages::kRecordVideo]).v[1], "20");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    // For a cloud camera the handle is given up once the request is done, whereas a LAN record
    // keeps its own.
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].handle, nullptr);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
