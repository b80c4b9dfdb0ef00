// The maintenance page over the recording DevSetup fake, headless on the virtual clock: the three
// commands, the restart countdown, the storage card gate, the storage policy, the firmware file's
// header checks with images of the image maker, and the file chooser's worker.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FirmwareImageMaker.h"
#include "MaintainRig.h"
#include "lists/AppMessages.h"
#include "shell/AppExports.h"
#include "skin/SkinCheck.h"
#include "testsupport/TempDir.h"

using namespace maintaintest;
using pages::CSetDeviceMaintain;

namespace {

// ---- Commands -------------------------------------------------------------------------------------------
struct CommandRow {
    // The number given to RunMaintenanceAction, the same one the button's question carries.
    int32_t action;
    // Index into the entry's blocks, where the handle that the command goes through is kept.
    int record;
    // Compared as text with the argument the fake recorded, so the hex form and its leading zeros
    // count.
    const char* key;
    const char* value;
    // Built from the rig's bracketed ids: the format row's success text reads "<152><121>!".
    std::string success;
    std::string failure; // its caption is the title's text with 119
    uint32_t titleId;
};

// Every row runs its action twice on the one open page, first with a commit that succeeds and then
// with one that fails, and exactly one message must follow each time.
TEST_F(MaintainTest, EachCommandSendsItsKeyAndValueAndTellsTheResult) {
    const std::vector<CommandRow> rows{
        {3, pages::kRecordFormatCard, "0x0700000C", "1", Text(152) + Text(121) + "!",
         Text(152) + Text(116) + " [code text]!", 152},
        {4, pages::kRecordFactoryRestore, "0x0600000C", "0", Text(114) + Text(121) + "," + Text(123) + "!",
         Text(114) + Text(116) + " [code text]!", 114},
        {6, pages::kRecordRestart, "0x0800000C", "0", Text(115), Text(115) + Text(116) + " [code text]!", 115},
    };
    Open();
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.key);
        ASSERT_NE(entry->blocks[row.record].handle, nullptr) << "the page's window opened the record's handle";
        // Drops the calls of the page's opening and of the earlier row, so the counts below belong
        // to this command alone.
        dev->calls.clear();
        messages.shown.clear();
        pages::RunMaintenanceAction(page.get(), row.action);
        const auto adds = dev->callsOf("LocalConfigAdd");
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_EQ(adds[0].args[1], row.key);
        EXPECT_EQ(adds[0].args[2], row.value);
        EXPECT_EQ(dev->count("LocalConfigCommitExecute"), 1u);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, row.success);
        EXPECT_EQ(messages.shown[0].style, 0u);

        messages.shown.clear();
        // The commit's -1 reports the failure, and errorCode -1 picks the text the rig stored as
        // "code text". The code goes back to 0 afterwards so that the next row starts without an
        // error.
        dev->willReturn("LocalConfigCommitExecute", {-1});
        dev->errorCode = -1;
        pages::RunMaintenanceAction(page.get(), row.action);
        dev->errorCode = 0;
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, row.failure);
        EXPECT_EQ(messages.shown[0].caption, Text(row.titleId) + Text(119));
        EXPECT_EQ(messages.shown[0].style, 16u);
    }
}

// The recorder keeps each question and never answers it, so a commit seen here would mean that a
// button ran its command without waiting for the Yes.
TEST_F(MaintainTest, TheButtonsAskTheirQuestionsWithTheirActions) {
    Open();
    // The click order fixes the indexes below: format is asked[0], restore asked[1] and restart
    // asked[2].
    for (const char* button : {"BtnFormat", "BtnRestore", "BtnRestart"})
        page->OnSkinClick(button);
    ASSERT_EQ(questions.asked.size(), 3u);
    EXPECT_EQ(questions.asked[0].text, Text(159));
    EXPECT_EQ(questions.asked[0].action, 3);
    EXPECT_EQ(questions.asked[1].text, Text(157));
    EXPECT_EQ(questions.asked[1].action, 4);
    EXPECT_EQ(questions.asked[2].text, Text(161));
    EXPECT_EQ(questions.asked[2].action, 6);
    EXPECT_EQ(questions.asked[0].caption, Text(119));
    EXPECT_EQ(dev->count("LocalConfigCommitExecute"), 0u) << "nothing runs before the Yes";
}

// The answer to a question can arrive late. Both late cases are covered: a page object whose
// window is gone, and no page at all.
TEST_F(MaintainTest, AYesAfterThePageWindowWentDoesNothing) {
    Open();
    page->DestroyWindow();
    // Cleared after the window went, so that calls made while it closed are not counted.
    dev->calls.clear();
    for (int32_t action : {3, 4, 6})
        pages::RunMaintenanceAction(page.get(), action);
    pages::RunMaintenanceAction(nullptr, 3);
    EXPECT_EQ(dev->count("LocalConfigAdd"), 0u);
    EXPECT_TRUE(messages.shown.empty());
}

// ---- The restart countdown ------------------------------------------------------------------------------
TEST_F(MaintainTest, TheRestartCountdownRunsOnTheClockAndEndsHidden) {
    Open();
    EXPECT_EQ(page->ControlText("TxtRestart"), "");
    pages::RunMaintenanceAction(page.get(), 6);
    // Run moves the clock in steps of 1000 ms and pumps after each, which gives the countdown one
    // tick per step.
    Run(1000);
    EXPECT_EQ(page->ControlText("TxtRestart"), "restart takes 180 s, 179 s left");
    EXPECT_TRUE(page->Control("TxtRestart")->IsVisible());
    // One tick has passed; 178 more make 179, and 180 - 179 leaves the 1 s shown.
    Run(178 * 1000);
    EXPECT_EQ(page->ControlText("TxtRestart"), "restart takes 180 s, 1 s left");
    EXPECT_TRUE(page->Control("TxtRestart")->IsVisible());
    Run(1000);
    EXPECT_FALSE(page->Control("TxtRestart")->IsVisible()) << "hidden after 180 ticks";
    // The 180th tick hides the line and also puts the counter back to its full value.
    EXPECT_EQ(page->RemainingSeconds(), 180);
}

TEST_F(MaintainTest, LeavingThePageStopsTheCountdownAndReturningEmptiesTheLine) {
    Open();
    pages::RunMaintenanceAction(page.get(), 6);
    Run(3000);
    // Three ticks: 180 - 3 = 177.
    EXPECT_EQ(page->RemainingSeconds(), 177);
    // Leaving the tab keeps the window alive, so the countdown has to be stopped here; the five
    // seconds that follow would otherwise bring the counter to 172.
    page->OnKillActive();
    Run(5000);
    EXPECT_EQ(page->RemainingSeconds(), 177) << "no tick once the page is left";
    page->OnSetActive();
    EXPECT_EQ(page->ControlText("TxtRestart"), "");
}

// ---- The storage card gate and the storage policy -------------------------------------------------------
TEST_F(MaintainTest, TheStorageCardGateOfEachModel) {
    struct Row {
        const char* platform;
        const char* word;
        bool enabled;
    };
    // For ZEP6930 and ZEP6720 the word decides: 0xF and 0x8 have bit 0x8 set and enable the
    // button, 7 lacks it and does not, with or without the 0x prefix. ZEP6710 keeps the button
    // even with a word of zero.
    const Row rows[] = {
        {"ZEP6930", "0x00000007", false}, {"ZEP6930", "0x0000000F", true}, {"ZEP6710", "0x00000000", true},
        {"ZEP6720", "7", false},          {"ZEP6720", "0x00000008", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.platform) + " " + row.word);
        // Platform and word go into the entry before Open, because the page is made anew for each
        // row and sets up its buttons from them.
        VQ_ENTRY_TEXT(*entry, platform, row.platform);
        VQ_ENTRY_TEXT(*entry, hwCaps, row.word);
        Open();
        EXPECT_EQ(Enabled("BtnFormat"), row.enabled);
        // The window is destroyed before its object, the order TearDown keeps too; Open then makes
        // a new page for the next row.
        page->DestroyWindow();
        page.reset();
    }
}

TEST_F(MaintainTest, TheStoragePolicyIsReadOnceIntoTheEntry) {
    Open();
    // Open has activated the page once, and that activation made the one query.
    EXPECT_EQ(dev->count("LocalConfigQueryExecute"), 1u);
    EXPECT_TRUE(page->StopWhenFull());
    EXPECT_FALSE(page->OverwriteWhenFull());
    EXPECT_STREQ(pages::StoragePolicy(*entry).stopOnOutOfSpace, "yes");
    EXPECT_EQ(entry->blocks[pages::kRecordStoragePolicy].loaded, 1);
    page->OnSetActive();
    EXPECT_EQ(dev->count("LocalConfigQueryExecute"), 1u) << "a loaded record is shown, not read again";
    // SendMessage returns after the page has handled the message, so the second query can be
    // counted without pumping.
    page->SendMessage(WM_SHEET_REFRESH, 0, 0);
    EXPECT_EQ(dev->count("LocalConfigQueryExecute"), 2u) << "refresh reads again";
    EXPECT_TRUE(messages.shown.empty());
}

// ---- The firmware file's header -------------------------------------------------------------------------
struct HeaderRow {
    // Names the trace and also the image file, so it must be unique and valid in a path.
    const char* name;
    vq::test::ImageSpec image;
    // The three camera fields are written into the entry before the page opens; the image's header
    // is checked against them.
    const char* cameraPlatform;
    const char* cameraModel;
    const char* cameraVersion;
    std::string message; // "upload": every check passed (the upload, refused here, tells 367)
};

// Fills only the three identity fields; the layout, length and check settings keep the image
// maker's defaults.
vq::test::ImageSpec NewImage(const char* platform, const char* model, const char* version) {
    vq::test::ImageSpec spec;
    spec.platform = platform;
    spec.model = model;
    spec.version = version;
    return spec;
}

// The first check that fails ends the update with its own message, so each row breaks one thing
// and leaves the rest valid. The rows that pass everything reach the replaced upload.
TEST_F(MaintainTest, TheHeaderChecksInTheirOrder) {
    vq::test::ImageSpec old;
    // The old layout's row sets no platform and still passes for a ZEP6710 camera.
    old.newLayout = false;
    old.model = "QV-OLD";
    old.version = "1.3.1";
    // The declarators are initialised from left to right, so badCheck and badFormat copy badLength
    // while it is still a valid image. Setting lengthDelta before this copy would give all three
    // the length fault, and the later checks would not be reached.
    vq::test::ImageSpec badLength = NewImage("ZEP6930", "M1", "1.3.1"), badCheck = badLength, badFormat = badLength;
    badLength.lengthDelta = 5;
    badCheck.badDataCheck = true;
    badFormat.formatVersion = "1.0.1";
    // Versions are compared as text. In the "text order" row "1.10.0" meets the camera's "1.9.0":
    // the first two characters match, then '1' sorts before '9', so the image counts as not newer
    // and 366 is told. An equal version gets the same text.
    const std::vector<HeaderRow> rows{
        {"old layout over ZEP6710", old, "ZEP6710", "QV-OLD", "1.3.0", "upload"},
        {"length", badLength, "ZEP6930", "M1", "1.3.0", "failed [-3]!"},
        {"check", badCheck, "ZEP6930", "M1", "1.3.0", "failed [-4]!"},
        {"header format", badFormat, "ZEP6930", "M1", "1.3.0", "failed [-5]!"},
        {"other platform", NewImage("ZEP6720", "M1", "1.3.1"), "ZEP6930", "M1", "1.3.0", Text(709)},
        {"empty platform", NewImage("", "M1", "1.3.1"), "ZEP6930", "M1", "1.3.0", Text(709)},
        {"empty version", NewImage("ZEP6930", "M1", ""), "ZEP6930", "M1", "1.3.0", Text(364)},
        {"other model", NewImage("ZEP6930", "M2", "1.3.1"), "ZEP6930", "M1", "1.3.0", Text(365)},
        {"empty model skips its test", NewImage("ZEP6930", "", "1.3.1"), "ZEP6930", "M1", "1.3.0", "upload"},
        {"same version", NewImage("ZEP6930", "M1", "1.3.0"), "ZEP6930", "M1", "1.3.0", Text(366)},
        {"text order", NewImage("ZEP6930", "M1", "1.10.0"), "ZEP6930", "M1", "1.9.0", Text(366)},
        {"newer", NewImage("ZEP6930", "M1", "1.3.1"), "ZEP6930", "M1", "1.3.0", "upload"},
    };
    vq::test::TempDir dir("vq-maintain");
    // The replaced upload answers -4 for as long as this object lives, so no server is needed.
    // That refusal is told as 367 and cannot be mistaken for the header's own -4, which is told as
    // "failed [-4]!".
    ScopedExport<decltype(AppExports::DoFirmwareUpdate)> upload(
        &AppExports::DoFirmwareUpdate,
        [](const char*, const char*, int32_t, const char*, const char*, int32_t, const char*) { return -4; });
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.path() + "/" + std::string(row.name) + ".bin";
        ASSERT_TRUE(vq::test::writeFile(path, vq::test::makeImage(row.image)));
        VQ_ENTRY_TEXT(*entry, platform, row.cameraPlatform);
        pages::SetNameRecordIdentity(*entry, row.cameraModel, row.cameraVersion);
        Open();
        messages.shown.clear();
        page->Control("EdtFilePath")->SetText(path);
        page->UpdateFirmware();
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_EQ(messages.shown.back().text, row.message == "upload" ? Text(367) : row.message);
        // One message only: no later check runs after a failed one.
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_FALSE(pages::FirmwareUpdateRunning().load());
        page->DestroyWindow();
        page.reset();
    }
}

TEST_F(MaintainTest, NoPathAndUnreadableFilesAreToldBeforeAnyCheck) {
    Open();
    // The path field is still empty here, which gives 363 without a file being opened.
    page->UpdateFirmware();
    ASSERT_EQ(Texts(), std::vector<std::string>{Text(363)});
    page->Control("EdtFilePath")->SetText("/nonexistent/fw.bin");
    page->UpdateFirmware();
    EXPECT_EQ(Texts().back(), "failed [-2]!");
    // Replaced only now, because the attempt above needs the real reader to answer -2. The path
    // has not changed, so the new code -1 comes from the replacement.
    ScopedExport<decltype(AppExports::QueryFirmwareUpdateFileInfoEx)> check(
        &AppExports::QueryFirmwareUpdateFileInfoEx,
        [](const char*, char*, int32_t, char*, int32_t, char*, int32_t) { return -1; });
    page->UpdateFirmware();
    EXPECT_EQ(Texts().back(), "failed [-1]!");
    // The sheet's buttons are turned off only once the file has passed its checks.
    EXPECT_TRUE(sheet.calls.empty()) << "the sheet's buttons stay as they were";
}

TEST_F(MaintainTest, NoHttpPortEndsTheUpdateWithTheFlagCleared) {
    vq::test::TempDir dir("vq-maintain");
    const std::string path = dir.path() + "/fw.bin";
    ASSERT_TRUE(vq::test::writeFile(path, vq::test::makeImage(NewImage("ZEP6710", "", "9.0.0"))));
    // The fake hands these out in call order: Open takes the 0 for the policy, and UpdateFirmware
    // gets the -1 when it asks for the port. A further query made before the port would shift the
    // failure to the wrong call.
    dev->willReturn("LocalConfigQueryExecute", {0, -1}); // the storage policy, then the port
    Open();
    page->Control("EdtFilePath")->SetText(path);
    page->UpdateFirmware();
    EXPECT_EQ(Texts(), std::vector<std::string>{Text(368)});
    // The buttons go off before the port is asked for, so this early end has to bring them back.
    EXPECT_EQ(sheet.calls, (std::vector<std::string>{"DisableButtons", "EnableButtons"}));
    EXPECT_FALSE(pages::FirmwareUpdateRunning().load());
    EXPECT_EQ(dev->count("LocalConfigUninit"), 1u) << "the port's handle is freed";
}

// ---- The file chooser -----------------------------------------------------------------------------------
bool WaitFor(const std::function<bool()>& done) {
    // The chooser's worker runs on real time, which the virtual clock cannot move. The loop pumps
    // the UI queue between sleeps of 5 ms and gives up after 500 rounds, at least 2.5 s.
    for (int i = 0; i < 500 && !done(); ++i) {
        skinapp::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more, so that a condition met during the last sleep still counts.
    return done();
}

TEST_F(MaintainTest, TheChooserFillsThePathOrLeavesIt) {
    Open();
    // The answer is laid ready before the click, since the chooser may come up as soon as the
    // queue is pumped.
    alerts->answerChooser({"/firmware/camera.bin"});
    page->OnSkinClick("BtnBrowser");
    EXPECT_TRUE(WaitFor([&] { return page->ControlText("EdtFilePath") == "/firmware/camera.bin"; }));
    EXPECT_EQ(page->FirmwarePath(), "/firmware/camera.bin");
    // The first worker must have ended before the next chooser is set up, or the two could overlap
    // and the count would not show which one finished.
    EXPECT_TRUE(WaitFor([] { return CSetDeviceMaintain::ChoosersRunning() == 0; }));
    alerts->cancelChooser();
    page->OnSkinClick("BtnBrowser");
    EXPECT_TRUE(WaitFor([] { return CSetDeviceMaintain::ChoosersRunning() == 0; }));
    // Delivers whatever the cancelled worker may have posted just before it ended, so a path
    // wrongly sent would show in the next check.
    skinapp::Pump();
    EXPECT_EQ(page->ControlText("EdtFilePath"), "/firmware/camera.bin");
    ASSERT_EQ(alerts->choosersShown.size(), 2u);
    ASSERT_EQ(alerts->choosersShown[0].filters.size(), 1u);
    EXPECT_EQ(alerts->choosersShown[0].filters[0].name, "All Files (*.*)");
}

TEST_F(MaintainTest, APageGoneWhileItsChooserIsOpenLeavesNoThreadAndNoPath) {
    Open();
    alerts->answerChooser({"/firmware/late.bin"});
    page->OnSkinClick("BtnBrowser");
    // Nothing has been pumped since the click, so the page goes while its worker is still waiting
    // for the chooser.
    page->DestroyWindow(); // before the UI thread has shown the chooser
    page.reset();
    EXPECT_TRUE(WaitFor([] { return CSetDeviceMaintain::ChoosersRunning() == 0; }));
    skinapp::Pump();
    // A path is handed to the page as an owned text; zero pending means that none was left behind
    // without a receiver.
    EXPECT_EQ(OwnedTexts::Pending(), 0u);
    // No page object may be kept alive by the worker after the test has released its own.
    EXPECT_EQ(CSetDeviceMaintain::Alive(), 0);
}

} // namespace

namespace {

// The shipped skin holds every control the page looks up.
TEST(MaintainSkin, TheShippedSkinHoldsEveryName) {
    skinapp::SettingsPagePlaceholders placeholders; // the program settings window's pages, built elsewhere
    EXPECT_EQ(DuiLib::CheckSkinFolder(APP_SKIN_SOURCE_DIR, {{pages::kMaintainSkinFile, pages::MaintainControlNames()}},
                                      &placeholders),
              std::vector<std::string>{});
}

// One flag for the process: the one the sheets and the LAN device window read.
TEST(MaintainFlag, IsTheFlagTheSheetsAndTheLanDeviceWindowRead) {
    // Compares addresses, not values: two separate flags that both read false would pass a
    // comparison of values.
    EXPECT_EQ(&pages::FirmwareUpdateRunning(), &app::Lan().firmwareUpdateRunning);
}

TEST(MaintainTexts, NumbersFillTheMarksInOrderAndNothingElse) {
    EXPECT_EQ(pages::FillNumbers("about %i s, %i left", {180, 179}), "about 180 s, 179 left");
    EXPECT_EQ(pages::FillNumbers("code [%d]!", {-6}), "code [-6]!");
    // With the single number 1, %s and %n are passed over as plain text, the first %i takes the 1
    // and the second finds no number left.
    EXPECT_EQ(pages::FillNumbers("%s %n %i %i", {1}), "%s %n 1 %i") << "a mark without a number stays text";
}

} // namespace
