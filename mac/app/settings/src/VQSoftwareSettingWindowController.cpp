/*
 * Edits four client settings kept in the user defaults: the store folder, the recording length,
 * the free disk space and the voice format. refresh() fills the fields from the stored values, and
 * store() checks the fields and writes them back for both done() and apply(). previousVideoFormat
 * holds the voice format last loaded or announced, and comparing against it decides whether the
 * delegate hears of a change. deleteInformation() wipes the defaults and credentials but carries
 * the four settings over.
 */
#include "settings/VQSoftwareSettingWindowController.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/appkit/Alerts.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using C = VQSoftwareSettingWindowController;

namespace {

std::shared_ptr<ui::UserDefaults> defaults() {
    return ui::appkit::AppKitApplication::shared().services().defaults;
}

// Gives nullopt both for a missing key and when there is no defaults service, so callers need only
// one fallback.
std::optional<std::string> stored(const char* key) {
    const auto d = defaults();
    return d ? d->text(key) : std::nullopt;
}

void storeText(const char* key, const std::string& value) {
    if (const auto d = defaults()) d->setText(key, value);
}

void flushDefaults() {
    if (const auto d = defaults())
        if (const ui::DefaultsError e = d->flush(); e != ui::DefaultsError::Ok)
            std::fprintf(stderr, "client settings: the settings were not written (%s)\n", ui::ErrorName(e));
}

std::string homeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null found means the user has no entry, so both are tested. The strings
    // of the entry live in buffer, which is why the folder is returned as a string of its own.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

// An empty text passes, so store() deals with empty fields before calling this.
bool asciiDigits(const std::string& text) {
    for (unsigned char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The value of a text of ASCII digits, held at a ceiling so that long texts do not overflow.
long digitValue(const std::string& text) {
    long v = 0;
    for (char c : text) {
        // Expects digits only. For "99999999" the value reaches 999999 after six digits, and the
        // seventh makes it 9999999, which is over the ceiling, so 1000000 is returned and the rest
        // is not read.
        v = v * 10 + (c - '0');
        if (v > 1000000) return 1000000;
    }
    return v;
}

} // namespace

C::VQSoftwareSettingWindowController() : WindowController(kSoftwareSettingNib) {}

const ClassTable& C::table() {
    static const ClassTable t = ClassTableOf<C>("VQSoftwareSettingWindowController", &WindowController::table())
                                    .outlet("filePath", &C::filePath)
                                    .outlet("recordTime", &C::recordTime)
                                    .outlet("hardDiskSpace", &C::hardDiskSpace)
                                    .outlet("VoiceFormat", &C::VoiceFormat)
                                    .action("browseFile:", &C::browseFile)
                                    .action("done:", &C::done)
                                    .action("apply:", &C::apply)
                                    .action("cancel:", &C::cancel)
                                    .action("refresh:", &C::refresh)
                                    .action("deleteInformation:", &C::deleteInformation);
    return t;
}

std::string C::defaultStoreFolder() {
    return homeFolder() + "/Pictures";
}

void C::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->contentView().setColour({230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0});
    refresh(nullptr);
}

void C::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    if (auto d = delegate_.lock()) d->onSoftwareSettingWindowClose();
}

void C::show(const std::string& key) {
    showPromptMessage(key, kPromptDefaultShowSec);
}

void C::refresh(ui::View*) {
    // A stored folder is shown even when empty.
    filePath->setValue(stored(kStoreFilePathKey).value_or(defaultStoreFolder()));
    recordTime->setValue(stored(kRecordLimitTimeKey).value_or(kDefaultRecordLimitTime));
    hardDiskSpace->setValue(stored(kHardDiskFreeSpaceKey).value_or(kDefaultHardDiskFreeSpace));
    // With nothing stored, or an unknown value, neither comparison matches and the selection stays
    // as it was.
    const auto voice = stored(kVoiceFormatKey);
    if (voice == kVoiceFormatNormal) VoiceFormat->selectCell(0, 0);
    if (voice == kVoiceFormatWalkieTalkie) VoiceFormat->selectCell(1, 0);
    // The baseline that done() and apply() compare with, so it has to follow each reload.
    previousVideoFormat = voice;
}

void C::browseFile(ui::View*) {
    if (!window_) return;
    ui::appkit::OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = false;
    panel.message = "Choose Directory :";
    panel.directory = homeFolder();
    // The panel may outlive the controller. The lock then fails and the callback returns before it
    // touches any member.
    std::weak_ptr<ui::appkit::WindowController> self = weak_from_this();
    panel.beginSheetModalForWindow(*window_, [self, this](int response, const std::vector<std::string>& paths) {
        if (!self.lock() || response != ui::ModalResult::OK || paths.size() != 1) return;
        if (paths[0].empty() || paths[0][0] != '/') return; // a local folder only
        filePath->setValue(paths[0]);
    });
}

// Writes each setting as soon as it passes, in the order folder, length, space, voice format. A
// refusal stops there and returns false: with a good folder and a length of "0", the folder is
// already stored while the space and voice format keep their old values. Empty fields are not
// refused but stored as their defaults.
bool C::store() {
    const std::string folder = filePath->value();
    storeText(kStoreFilePathKey, folder.empty() ? defaultStoreFolder() : folder);

    const std::string length = recordTime->value();
    if (length.empty()) {
        storeText(kRecordLimitTimeKey, kDefaultRecordLimitTime);
    } else {
        // 0 would make the live view start a new file every second.
        if (!asciiDigits(length) || digitValue(length) > kMaxRecordLimitTime || digitValue(length) == 0) {
            show("softwareSettingWindowRecordTime");
            return false;
        }
        storeText(kRecordLimitTimeKey, length); // as typed
    }

    const std::string space = hardDiskSpace->value();
    if (space.empty()) {
        storeText(kHardDiskFreeSpaceKey, kDefaultHardDiskFreeSpace);
    } else {
        // The digit test comes first because digitValue() makes sense only for digits. "-5" or "10
        // M" is refused here and never reaches the minimum check.
        if (!asciiDigits(space)) {
            show("softwareSettingWindowHardDiskFreeSpaceWrong");
            return false;
        }
        if (digitValue(space) < kMinHardDiskFreeSpace) {
            show("softwareSettingWindowHardDiskFreeSpace10M");
            return false;
        }
        storeText(kHardDiskFreeSpaceKey, space);
    }

    // Any row other than 0 or 1 leaves the stored format alone.
    const int row = VoiceFormat->selectedRow();
    if (row == 0) storeText(kVoiceFormatKey, kVoiceFormatNormal);
    if (row == 1) storeText(kVoiceFormatKey, kVoiceFormatWalkieTalkie);
    return true;
}

void C::done(ui::View*) {
    const bool ok = store();
    flushDefaults(); // what was stored before a refusal stays stored
    if (!ok) return;
    // Read back after store(), so it compares what is now saved. If nothing was stored at load and
    // row 0 is chosen, the normal format differs from nullopt and counts as a change. After an
    // Apply that already announced the change, Done reports none.
    const bool changed = stored(kVoiceFormatKey) != previousVideoFormat;
    if (auto d = delegate_.lock())
        changed ? d->onSoftwareSettingWindowDoneWithVoiceFormatChanged() : d->onSoftwareSettingWindowDone();
}

void C::apply(ui::View*) {
    const bool ok = store();
    flushDefaults();
    if (!ok) return;
    const auto now = stored(kVoiceFormatKey);
    if (now == previousVideoFormat) return;
    previousVideoFormat = now; // the next Apply announces only a new change
    if (auto d = delegate_.lock()) d->onSoftwareSettingWindowApplyWithVoiceFormatChanged();
}

void C::cancel(ui::View*) {
    if (auto d = delegate_.lock()) d->onSoftwareSettingWindowCancel();
}

void C::deleteInformation(ui::View*) {
    auto keep = weak_from_this().lock(); // the delegate may drop its reference
    const char* const kept[] = {kStoreFilePathKey, kRecordLimitTimeKey, kHardDiskFreeSpaceKey, kVoiceFormatKey};
    // The values must be read before removeAll(), which erases them with everything else. An empty
    // optional remembers that a setting was never stored.
    std::optional<std::string> values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = stored(kept[i]);
    // Every default and every credential of this application: the account login and its flags,
    // the grid choice, the administrator entries, stream passwords, social sign-ins, the marker.
    if (const auto d = defaults()) d->removeAll();
    // A failure here is only logged, and the remaining steps still run.
    if (const auto& creds = ui::appkit::AppKitApplication::shared().services().credentials)
        if (const ui::CredentialError e = creds->removeAll(); e != ui::CredentialError::Ok)
            std::fprintf(stderr, "client settings: the stored credentials were not removed (%s)\n", ui::ErrorName(e));
    flushDefaults();
    storeText(kFirstInstallKey, "no");
    if (auto d = delegate_.lock()) d->onSoftwareSettingWindowApplyWithVoiceFormatChanged();
    // Settings that were absent stay absent, so refresh() shows their defaults instead of storing
    // them.
    for (int i = 0; i < 4; ++i)
        if (values[i]) storeText(kept[i], *values[i]);
    flushDefaults(); // the marker and the four settings reach the file too
    // Replaces unsaved edits in the fields with the stored values and renews the voice format
    // baseline.
    refresh(nullptr);
}

} // namespace vq::app
