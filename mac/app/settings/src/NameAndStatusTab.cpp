// The name and status tab: the name is read from the camera on every visit, everything else is
// what the camera object kept from the camera's last LAN search.
#include "settings/VQLocalProtertySettingWindowController.h"

#include "ui/controls/Controls.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;

namespace {
// An attribute the camera object does not hold becomes an empty string, so its label is blanked
// instead of keeping an earlier text.
std::string textOr(const sdk::TermDevice::Text& t) {
    return t.value_or(std::string());
}
std::string attribute(const sdk::TermDevice& d, const char* key) {
    return textOr(d.localAttributeValue(key));
}
} // namespace

void C::nameViewRefresh(ui::View*) {
    sdk::SdkError error = 0;
    if (!nameViewLocalSetting->getNameStatus(getTermDevice(), kLocalSettingTimeoutSec, &error))
        handleLocalSettingError(error);
}

void C::nameViewDone(ui::View*) {
    sendName(true);
}

void C::nameViewApply(ui::View*) {
    sendName(false);
}

// Done and Apply differ only in the flag, which is kept for onSetNameFinished to decide whether
// the window closes. An empty name skips both checks and is sent as it is. The length counts code
// points, not bytes, so an accented letter that takes two bytes in UTF-8 counts once.
void C::sendName(bool done) {
    const std::string name = nameViewDeviceName->value();
    if (!name.empty()) {
        const char* refused = nullptr;
        if (ui::metrics::codePoints(name) > kDeviceNameMaxLength)
            refused = "kIpcamNameViewDeviceNameLength50";
        else if (judgeWhetherHaProhibitCharacter(name))
            refused = "kIpcamNameViewDeviceNameWrongFormat";
        if (refused) {
            show(refused);
            window_->makeFirstResponder(nameViewDeviceName);
            return;
        }
    }
    sdk::SdkError error = 0;
    // The flag changes only once the request has started; a refused start leaves it as it was and
    // shows a prompt.
    if (nameViewLocalSetting->setName(getTermDevice(), name, kLocalSettingTimeoutSec, &error))
        isNameViewDone = done;
    else
        handleLocalSettingError(error);
}

void C::onGetNameAndStatusFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock(); // the close may drop the delegate's reference
    if (&sender != nameViewLocalSetting.get()) return;
    // A timeout keeps the last reported name, so the refresh below puts it back in the field,
    // while a failure erases it and the field comes up empty. A success reply without a name also
    // leaves the earlier one. A null result counts as a timeout, so the success case can use the
    // pointer.
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        nameAndStatusDict.erase(kAppliedName);
        break;
    case Kind::Success:
        if (auto name = result->get(kReportedName)) nameAndStatusDict[kReportedName] = *name;
        break;
    case Kind::Failure:
        nameAndStatusDict.erase(kReportedName);
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        // Returns before the refresh, since the window has just been closed.
        return;
    case Kind::Other:
        break;
    }
    nameViewRefreshSuccess();
}

// Fills the whole tab from the camera object and the dictionary, and overwrites whatever was typed
// in the name field. Without a camera the tab stays untouched.
void C::nameViewRefreshSuccess() {
    const sdk::TermDeviceRef device = getTermDevice();
    if (!device) return;
    nameViewEquipNO->setText(textOr(device->deviceNumber));
    auto reported = nameAndStatusDict.find(kReportedName);
    nameViewDeviceName->setValue(reported == nameAndStatusDict.end() ? std::string() : reported->second);
    nameViewIPAddr->setText(textOr(device->localIp));
    nameViewWIFIIPAddr->setText(attribute(*device, "wifiip"));
    nameViewMacAddr->setText(attribute(*device, "mac"));
    nameViewProductModel->setText(attribute(*device, "model"));
    nameViewHardwareVersion->setText(attribute(*device, "hardversion"));
    nameViewFactoryInformation->setText(attribute(*device, "manufacturer"));
    nameViewDeviceStatus->setHidden(!device->localDeviceIsOnline);
    const bool zep = device->platform == kPlatformZep6930;
    // A missing version stays empty and gets no prefix. On the Zep platform "1.2" is shown as
    // "6930.1.2", elsewhere as "1.2".
    auto version = [&](const char* key) {
        const auto v = device->localAttributeValue(key);
        if (!v) return std::string();
        return zep ? "6930." + *v : *v;
    };
    nameViewCurrentHardwareVersion->setText(version("currentversion"));
    nameViewFactoryVersion->setText(version("factoryversion"));
}

void C::onSetNameFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock();
    if (&sender != nameViewLocalSetting.get()) return;
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        // After Apply the window stays open, and the name is noted as the one to return to if a
        // later Apply fails.
        if (isNameViewDone)
            closeWindow();
        else
            nameAndStatusDict[kAppliedName] = nameViewDeviceName->value();
        break;
    case Kind::Failure:
        show("kIpcamLocalProtertySettingFail");
        if (isNameViewDone) {
            closeWindow();
        } else {
            // Goes back to the last name applied with success; with none on record the field is
            // emptied.
            auto applied = nameAndStatusDict.find(kAppliedName);
            nameViewDeviceName->setValue(applied == nameAndStatusDict.end() ? std::string() : applied->second);
        }
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

} // namespace vq::app
