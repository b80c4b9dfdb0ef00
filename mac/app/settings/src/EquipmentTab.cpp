// The equipment tab: formatting the SD card, restarting, the factory reset (each confirmed first)
// and the firmware upload. A restart and an upload are each followed by a countdown on the main
// loop, one tick a second; the two run independently. The tab reads nothing from the camera.
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/VQLocalProtertySettingWindowController.h"
#include "ui/Application.h"
#include "ui/appkit/Alerts.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;

namespace {

std::string textOf(const std::string& key) {
    const auto& strings = ui::appkit::AppKitApplication::shared().services().strings;
    return strings ? strings->text(key) : key;
}

// The user's home folder as the user database has it (empty when it has none).
std::string homeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

// The outcome of a maintenance request: its key for success (none: the restart, which starts
// its countdown instead) and for failure.
struct Maintenance {
    const char* successKey;
    const char* failureKey;
};
constexpr Maintenance kFormat{"kIpcamEquipmentFormatSuccess", "kIpcamEquipmentFormatFail"};
constexpr Maintenance kRestart{nullptr, "kIpcamEquipmentRestartFail"};
constexpr Maintenance kFactoryReset{"kIpcamEquipmentApplyFactorySettingSuccess",
                                    "kIpcamEquipmentApplyFactorySettingFail"};

} // namespace

void C::confirmThen(const std::string& key, std::function<void()> send) {
    ui::appkit::Alert alert;
    alert.messageText = textOf("kIpcamWarning");
    alert.informativeText = textOf(key);
    alert.addButtonWithTitle(textOf("kIpcamOK"));
    alert.addButtonWithTitle(textOf("kIpcamCancel"));
    std::weak_ptr<ui::appkit::WindowController> self = weak_from_this();
    alert.runModal([self, send = std::move(send)](int response) {
        if (response != ui::appkit::AlertReturn::FirstButton) return; // the alternate button sends nothing
        if (self.lock()) send();
    });
}

void C::equipmentViewFormat(ui::View*) {
    confirmThen("kIpcamEquipmentFormat", [this] {
        sdk::SdkError error = 0;
        if (!equipmentLocalSetting->formatMemoryCard(getTermDevice(), kLocalSettingTimeoutSec, &error))
            handleLocalSettingError(error);
    });
}

void C::equipmentViewRestart(ui::View*) {
    confirmThen("kIpcamEquipmentRestartTitle", [this] {
        sdk::SdkError error = 0;
        if (!equipmentLocalSetting->restartSystem(getTermDevice(), kLocalSettingTimeoutSec, &error))
            handleLocalSettingError(error);
    });
}

void C::equipmentViewApplyFactorySetting(ui::View*) {
    confirmThen("kIpcamEquipmentApplyFactorySetting", [this] {
        sdk::SdkError error = 0;
        if (!equipmentLocalSetting->restoreFirmware(getTermDevice(), kLocalSettingTimeoutSec, &error))
            handleLocalSettingError(error);
    });
}

namespace {
template <class Start, class Show, class Close>
void maintenanceReply(const lan::LocalSettingResult* result, const Maintenance& m, Start start, Show show,
                      Close close) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        if (m.successKey)
            show(m.successKey);
        else
            start();
        break;
    case Kind::Failure:
        show(m.failureKey);
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        close();
        break;
    case Kind::Other:
        break;
    }
}
} // namespace

void C::onFormatMemoryCardFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock(); // the close may drop the delegate's reference
    if (&sender != equipmentLocalSetting.get()) return;
    maintenanceReply(
        result, kFormat, [] {}, [this](const char* k) { show(k); }, [this] { closeWindow(); });
}

void C::onRestartSystemFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock();
    if (&sender != equipmentLocalSetting.get()) return;
    maintenanceReply(
        result, kRestart, [this] { startRestartCountdown(); }, [this](const char* k) { show(k); },
        [this] { closeWindow(); });
}

void C::onRestoreFirmwareFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock();
    if (&sender != equipmentLocalSetting.get()) return;
    maintenanceReply(
        result, kFactoryReset, [] {}, [this](const char* k) { show(k); }, [this] { closeWindow(); });
}

// --- the countdowns ---

namespace {
// A repeating one-second tick of the window's: the timer does not keep the window, and a window
// that is gone stops it.
template <class Tick>
ui::appkit::ScheduledTimer everySecond(const std::shared_ptr<ui::appkit::WindowController>& window, Tick tick) {
    std::weak_ptr<ui::appkit::WindowController> weak = window;
    return ui::appkit::scheduleTimer(1.0, true, nullptr, [weak, tick](ui::appkit::ScheduledTimer& t) {
        auto w = weak.lock();
        if (!w) {
            t.invalidate();
            return;
        }
        tick(static_cast<C&>(*w), t);
    });
}
} // namespace

void C::startRestartCountdown() {
    // A second restart starts the count again; the running tick is not doubled.
    showTimeTimer.invalidate();
    showTime = kEquipmentCountdownSec;
    restartTimeLabel->setText(std::to_string(showTime));
    showTimeTimer = everySecond(shared_from_this(), [](C& c, ui::appkit::ScheduledTimer& t) { c.refreshShowTimer(t); });
    showTimeView->setHidden(false);
}

void C::refreshShowTimer(ui::appkit::ScheduledTimer&) {
    if (showTime > 0) {
        --showTime;
        restartTimeLabel->setText(std::to_string(showTime));
        return;
    }
    showTimeView->setHidden(true);
    showTimeTimer.invalidate();
}

void C::updateViewUpdateTime(ui::appkit::ScheduledTimer&) {
    if (showUpdateTime > 0) {
        --showUpdateTime;
        updateTimeLabel->setText(std::to_string(showUpdateTime));
        return;
    }
    showUpdateTimer.invalidate();
    updatingView->setHidden(true);
}

void C::stopCountdowns() {
    showTimeTimer.invalidate();
    showUpdateTimer.invalidate();
}

// --- the firmware ---

void C::equipmenViewBrowseFile(ui::View*) {
    if (!window_) return;
    ui::appkit::OpenPanel panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = false;
    panel.message = "Choose file :";
    panel.directory = homeFolder();
    std::weak_ptr<ui::appkit::WindowController> self = weak_from_this();
    panel.beginSheetModalForWindow(*window_, [self, this](int response, const std::vector<std::string>& paths) {
        if (!self.lock() || response != ui::ModalResult::OK || paths.size() != 1) return;
        // Only a file: a folder leaves the path as it was.
        std::error_code ec;
        const std::filesystem::path chosen(paths[0]);
        if (!chosen.is_absolute() || std::filesystem::is_directory(chosen, ec)) return;
        equipmentUpdateFile->setValue(paths[0]);
    });
}

void C::equipmentViewUpdate(ui::View*) {
    if (showUpdateTime != 0) return; // one upload at a time: its countdown runs
    const std::string path = equipmentUpdateFile->value();
    if (path.empty()) {
        show("kIPCAMErrorFileNotExitsst");
        return;
    }
    sdk::SdkError error = 0;
    if (!equipmentLocalSetting->updateFirm(getTermDevice(), path, &error)) {
        if (error == sdk::kSdkErrNotFirmware) show("kIPCAMErrorInvalidFirmFile");
        if (error == sdk::kSdkErrNoFile) show("kIPCAMErrorFileNotExitsst");
        return; // other start errors are not shown
    }
    updatingView->setHidden(false);
    showUpdateTime = kEquipmentCountdownSec;
    updateTimeLabel->setText(std::to_string(showUpdateTime));
    showUpdateTimer =
        everySecond(shared_from_this(), [](C& c, ui::appkit::ScheduledTimer& t) { c.updateViewUpdateTime(t); });
}

void C::onUpdateFirmwareFinished(lan::LocalSetting& sender, bool successOrFail, sdk::SdkError) {
    auto keep = weak_from_this().lock();
    if (&sender != equipmentLocalSetting.get()) return;
    // A success lets the countdown run to its end, while the camera writes and restarts.
    if (successOrFail) return;
    updatingView->setHidden(true);
    showUpdateTime = 0;
    showUpdateTimer.invalidate();
    show("kIpcamEquipmentUpdateFail");
}

} // namespace vq::app
