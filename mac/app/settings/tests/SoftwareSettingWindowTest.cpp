// The client settings window on the application's rig: what Done and Apply store key by key, the
// refusals, the talk-mode messages to the delegate, the folder chooser and the forgetting button.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "ClientWindowsRig.h"
#include "settings/VQSoftwareSettingWindowController.h"

namespace vq::app::test {
namespace {

using Window = VQSoftwareSettingWindowController;
using Stored = std::map<std::string, std::string>;

// Notes each callback as a word, in order. The tests compare the whole list, so an extra or
// repeated message fails as surely as a missing one.
struct RecordingDelegate : VQSoftwareSettingWindowDelegate {
    std::vector<std::string> calls;
    void onSoftwareSettingWindowDone() override { calls.push_back("done"); }
    void onSoftwareSettingWindowDoneWithVoiceFormatChanged() override { calls.push_back("doneChanged"); }
    void onSoftwareSettingWindowApplyWithVoiceFormatChanged() override { calls.push_back("applyChanged"); }
    void onSoftwareSettingWindowCancel() override { calls.push_back("cancel"); }
    void onSoftwareSettingWindowClose() override { calls.push_back("close"); }
};

// Reads the home folder from the password entry of the current user and ignores HOME. It gives an
// empty string when there is no entry or no folder in it. The result is copied into a string
// because getpwuid may reuse its storage on the next call.
std::string userDatabaseHome() {
    const passwd* p = ::getpwuid(::getuid());
    return p && p->pw_dir ? p->pw_dir : "";
}

class SoftwareSetting : public ClientWindowsFixture {
protected:
    // Every window opened in a test reports to the same delegate, so loops over several windows
    // clear its calls first.
    std::shared_ptr<Window> openWindow() { return open<Window>(delegate); }
    // The four fields; null leaves one.
    static void fill(Window& w, const char* folder, const char* length, const char* space, int voiceRow = -2) {
        if (folder) w.filePath->setValue(folder);
        // An empty string is not null: it empties the field, which is how the tests reach the
        // default values.
        if (length) w.recordTime->setValue(length);
        if (space) w.hardDiskSpace->setValue(space);
        // Any negative row leaves the group alone. Row 0 is "Normal" and row 1 "Walkie-talkie", as
        // the stored values in the tests show.
        if (voiceRow >= 0) w.VoiceFormat->selectCell(voiceRow, 0);
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(SoftwareSetting, TheLoadShowsTheStoredValuesOrTheDefaults) {
    ::setenv("HOME", "/nonexistent/elsewhere", 1); // the user database decides
    // Nothing is stored yet, so this first load shows the defaults.
    auto w = openWindow();
    EXPECT_EQ(w->filePath->value(), userDatabaseHome() + "/Pictures");
    EXPECT_EQ(w->recordTime->value(), "10");
    EXPECT_EQ(w->hardDiskSpace->value(), "500");
    // With no mode stored the previous one stays unset, which is different from an empty or
    // unknown mode.
    EXPECT_FALSE(w->previousVideoFormat.has_value());
    EXPECT_EQ(w->window()->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));

    // Changed behind the open window, so the new values can show only after refresh has read them
    // again.
    defaults().values = {{kStoreFilePathKey, ""},
                         {kRecordLimitTimeKey, "25"},
                         {kHardDiskFreeSpaceKey, "900"},
                         {kVoiceFormatKey, "Walkie-talkie"}};
    w->refresh(nullptr);
    EXPECT_EQ(w->filePath->value(), ""); // a stored empty folder is shown as such
    EXPECT_EQ(w->recordTime->value(), "25");
    EXPECT_EQ(w->hardDiskSpace->value(), "900");
    EXPECT_EQ(w->VoiceFormat->selectedRow(), 1);
    EXPECT_EQ(w->previousVideoFormat, "Walkie-talkie");
    defaults().values[kVoiceFormatKey] = "Something";
    w->refresh(nullptr);
    EXPECT_EQ(w->VoiceFormat->selectedRow(), 1); // an unknown mode leaves the group
    // The previous mode is the stored string as it is, even when no row matches it.
    EXPECT_EQ(w->previousVideoFormat, "Something");
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(SoftwareSetting, DoneChecksAndStoresKeyByKey) {
    struct Row {
        const char* what;
        const char *folder, *length, *space;
        const char* refusal; // null: stored
        // These two differ from the typed values where a default steps in: an empty length is
        // stored as "10" and an empty threshold as "500".
        const char* length_; // what is stored then (null: unchanged)
        const char* space_;
    };
    // The rows pin the bounds, 1 to 60 for the length and at least 10 for the threshold, and the
    // order of storing. With threshold "9" the length "5" is already stored when the refusal
    // comes, while the threshold and the mode keep their old values. The twenty-digit length does
    // not fit in 64 bits and must be refused, not wrapped into range. "1O" ends in a letter, so it
    // gets the wrong-format message and not the one about the minimum.
    const Row rows[] = {
        {"empty length", "/data", "", "700", nullptr, "10", "700"},
        {"60", "/data", "60", "700", nullptr, "60", "700"},
        {"007 as typed", "/data", "007", "700", nullptr, "007", "700"},
        {"61", "/data", "61", "700", "softwareSettingWindowRecordTime", nullptr, nullptr},
        {"0", "/data", "0", "700", "softwareSettingWindowRecordTime", nullptr, nullptr},
        {"a letter", "/data", "1a", "700", "softwareSettingWindowRecordTime", nullptr, nullptr},
        {"a long number", "/data", "99999999999999999999", "700", "softwareSettingWindowRecordTime", nullptr, nullptr},
        {"empty threshold", "/data", "5", "", nullptr, "5", "500"},
        {"9", "/data", "5", "9", "softwareSettingWindowHardDiskFreeSpace10M", "5", nullptr},
        {"10", "/data", "5", "10", nullptr, "5", "10"},
        {"1O", "/data", "5", "1O", "softwareSettingWindowHardDiskFreeSpaceWrong", "5", nullptr},
        {"a blank", "/data", "5", " 20", "softwareSettingWindowHardDiskFreeSpaceWrong", "5", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // These values differ from the typed ones and from the defaults, so an untouched key can
        // be told from one that was written.
        const Stored before = {{kStoreFilePathKey, "/old"},
                               {kRecordLimitTimeKey, "33"},
                               {kHardDiskFreeSpaceKey, "444"},
                               {kVoiceFormatKey, "Normal"}};
        defaults().values = before;
        delegate->calls.clear();
        auto w = openWindow();
        fill(*w, row.folder, row.length, row.space, 1);
        // Taken after the window has opened, so only flushes made by done count.
        const int flushes = defaults().flushes;
        w->done(nullptr);
        // Expected for refusals as well, since the folder has been stored by then.
        EXPECT_GT(defaults().flushes, flushes);
        Stored want = before;
        want[kStoreFilePathKey] = row.folder; // stored before any check
        if (row.length_) want[kRecordLimitTimeKey] = row.length_;
        if (row.space_) want[kHardDiskFreeSpaceKey] = row.space_;
        // The mode is stored last, so any refusal leaves it at "Normal".
        if (!row.refusal) want[kVoiceFormatKey] = "Walkie-talkie";
        EXPECT_EQ(defaults().values, want);
        if (row.refusal) {
            EXPECT_EQ(takePrompts(), texts({row.refusal}));
            EXPECT_TRUE(delegate->calls.empty());
            EXPECT_EQ(w->recordTime->value(), row.length); // no field changed
        } else {
            EXPECT_TRUE(takePrompts().empty());
            // The stored mode was "Normal" and fill chose row 1, so each accepted row counts as a
            // change.
            EXPECT_EQ(delegate->calls, std::vector<std::string>{"doneChanged"});
        }
    }
}

TEST_F(SoftwareSetting, AnEmptyFolderStoresTheHomeFromTheUserDatabase) {
    ::setenv("HOME", "/nonexistent/elsewhere", 1);
    defaults().values[kStoreFilePathKey] = "/old";
    auto w = openWindow();
    // Empties a field that was showing "/old", so the stored result can come neither from the old
    // value nor from HOME.
    w->filePath->setValue("");
    w->apply(nullptr);
    EXPECT_EQ(defaults().values[kStoreFilePathKey], userDatabaseHome() + "/Pictures");
    // Apply writes the other fields too: the defaults shown at load become stored values.
    EXPECT_EQ(defaults().values[kRecordLimitTimeKey], "10");
    EXPECT_EQ(defaults().values[kHardDiskFreeSpaceKey], "500");
}

TEST_F(SoftwareSetting, TheTalkModeMessages) {
    struct Row {
        const char* what;
        // Without a value the key is absent when the window loads, so choosing any mode counts as
        // a change.
        std::optional<std::string> stored;
        int row; // -1: none chosen
        bool done;
        std::vector<std::string> calls;
    };
    // Done reports in every case, as "done" or "doneChanged", whereas Apply speaks up only when
    // the mode has changed. With nothing stored and nothing chosen there is no change, so Done
    // sends the plain message.
    const Row rows[] = {
        {"done, unchanged", "Normal", 0, true, {"done"}},
        {"done, Normal to Walkie-talkie", "Normal", 1, true, {"doneChanged"}},
        {"done, first choice", std::nullopt, 0, true, {"doneChanged"}},
        {"done, nothing chosen and nothing stored", std::nullopt, -1, true, {"done"}},
        {"apply, unchanged", "Walkie-talkie", 1, false, {}},
        {"apply, changed", "Walkie-talkie", 0, false, {"applyChanged"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        defaults().values.clear();
        if (r.stored) defaults().values[kVoiceFormatKey] = *r.stored;
        delegate->calls.clear();
        auto w = openWindow();
        if (r.row >= 0) w->VoiceFormat->selectCell(r.row, 0);
        r.done ? w->done(nullptr) : w->apply(nullptr);
        EXPECT_EQ(delegate->calls, r.calls);
    }
    // A changed mode that Apply stored is the new one: the next Apply announces only a new change.
    defaults().values = {{kVoiceFormatKey, "Normal"}};
    // The same window is used for all the steps. Normal to Walkie-talkie announces a change, the
    // second Apply finds nothing new, going back to Normal announces again, and Done then sees the
    // mode just stored and sends plain "done".
    delegate->calls.clear();
    auto w = openWindow();
    w->VoiceFormat->selectCell(1, 0);
    w->apply(nullptr);
    w->apply(nullptr);
    w->VoiceFormat->selectCell(0, 0);
    w->apply(nullptr);
    w->done(nullptr);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"applyChanged", "applyChanged", "done"}));
}

TEST_F(SoftwareSetting, CancelStoresNothingAndClosingTellsTheDelegate) {
    auto w = openWindow();
    fill(*w, "/x", "5", "50", 1);
    auto* cancel = dynamic_cast<ui::Button*>(w->window()->findView("cancel"));
    ASSERT_NE(cancel, nullptr);
    // Clicks the real button, so its connection to the cancel action is tested along with the
    // action.
    ASSERT_TRUE(cancel->performClick());
    // The map started empty, so this also shows that opening the window writes no defaults.
    EXPECT_TRUE(defaults().values.empty());
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"cancel"});
    w->window()->performClose();
    // Cancel sends only its own message; "close" follows when the window is closed.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"cancel", "close"}));
}

TEST_F(SoftwareSetting, TheFolderChooserIsASheetOfFoldersFromTheHome) {
    ::setenv("HOME", "/nonexistent/elsewhere", 1);
    auto w = openWindow();
    w->filePath->setValue("/before");
    // The answer is set up before browseFile, which has its result by the time it returns.
    alerts().cancelChooser();
    w->browseFile(nullptr);
    EXPECT_EQ(w->filePath->value(), "/before");
    alerts().answerChooser({"/srv/pictures"});
    w->browseFile(nullptr);
    EXPECT_EQ(w->filePath->value(), "/srv/pictures");
    EXPECT_TRUE(defaults().values.empty()); // nothing stored until Done or Apply
    ASSERT_EQ(alerts().choosersShown.size(), 2u);
    // The first request is the cancelled one; a chooser is recorded whether or not a folder was
    // picked.
    const ui::ChooserRequest& r = alerts().choosersShown[0];
    EXPECT_EQ(r.kind, ui::ChooserKind::OpenFolder);
    EXPECT_EQ(r.title, "Choose Directory :");
    // The chooser starts at the home from the user database, although the field held "/before" and
    // HOME pointed elsewhere.
    EXPECT_EQ(r.startFolder, userDatabaseHome());
    EXPECT_FALSE(r.allowMultiple);
    EXPECT_TRUE(r.sheet);
    EXPECT_EQ(r.owner, w->window());
}

TEST_F(SoftwareSetting, ForgettingKeepsTheFourSettingsAndTheMarkerOnly) {
    // Mixes the four settings with login keys that must go and a marker that must change from
    // "yes" to "no".
    defaults().values = {{kStoreFilePathKey, "/mine"},        {kRecordLimitTimeKey, "20"},
                         {kHardDiskFreeSpaceKey, "800"},      {kVoiceFormatKey, "Walkie-talkie"},
                         {"qorv_ipcam_loginName", "someone"}, {"qorv_ipcam_isAutoLogin", "yes"},
                         {"qorv_ipcam_isSingleWindow", "no"}, {kFirstInstallKey, "yes"}};
    // Covers plain strings and dictionaries, under account, camera, stream and service names,
    // since all of them have to be removed.
    credentials().items = {
        {"qorv_ipcam_account", ui::Secret{std::string("account-secret")}},
        {"SN1", ui::Secret{ui::SecretDictionary{{"localUsername", "admin"}, {"localPassword", "admin-secret"}}}},
        {"stream SN1", ui::Secret{std::string("stream-secret")}},
        {"facebook", ui::Secret{ui::SecretDictionary{{"token", "fb-secret"}}}}};
    auto w = openWindow();
    // Must not be saved on the way: the stored "/mine" has to survive and come back into the
    // field.
    w->filePath->setValue("/typed but not stored");
    w->deleteInformation(nullptr);
    // The whole map is compared, so a leftover login key would fail the test.
    EXPECT_EQ(defaults().values, (Stored{{kStoreFilePathKey, "/mine"},
                                         {kRecordLimitTimeKey, "20"},
                                         {kHardDiskFreeSpaceKey, "800"},
                                         {kVoiceFormatKey, "Walkie-talkie"},
                                         {kFirstInstallKey, "no"}}));
    EXPECT_TRUE(credentials().items.empty());
    // The mode is "Walkie-talkie" before and after, yet the message for a changed mode is expected
    // here.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"applyChanged"});
    EXPECT_EQ(w->filePath->value(), "/mine"); // refreshed
    EXPECT_GE(defaults().flushes, 2);

    // Settings that were never stored stay absent.
    defaults().values = {{"qorv_ipcam_loginName", "someone"}};
    // Runs again on the same window, which has shown values for all four settings; those must not
    // be written as if they had been stored.
    w->deleteInformation(nullptr);
    EXPECT_EQ(defaults().values, (Stored{{kFirstInstallKey, "no"}}));
}

} // namespace
} // namespace vq::app::test
