// The alarm tab: what raises an alarm (the digital input, motion) and what the camera does then,
// in twenty general configuration keys read in two requests, the second only once the first has
// succeeded; and its record and capture sub-windows, each with keys of its own, read when opened.
//
// Which controls are enabled is the controls' own state: the interface file gives the first one,
// the three check boxes' actions enable and disable, a fill only ever disables.
#include <climits>
#include <string>

#include "settings/VQLocalProtertySettingWindowController.h"
#include "ui/appkit/Controls.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;
using ui::ButtonState;

namespace {

// The first read, in its order.
const std::vector<std::string> kFirstReadKeys = {
    "CONFIG_ALARM_ENABLE",       "CONFIG_ALARM_BYDIDO",     "CONFIG_DIDO_INPUTACTIVELEVEL", "CONFIG_DIDO_BEGINHOUR",
    "CONFIG_DIDO_BEGINMIN",      "CONFIG_DIDO_ENDHOUR",     "CONFIG_DIDO_ENDMIN",           "CONFIG_ALARM_BYMOTION",
    "CONFIG_MOTION_SENSITIVITY", "CONFIG_MOTION_BEGINHOUR", "CONFIG_MOTION_BEGINMIN",       "CONFIG_MOTION_ENDHOUR",
    "CONFIG_MOTION_ENDMIN",
};
// The second read, in its order.
const std::vector<std::string> kSecondReadKeys = {
    "CONFIG_DIDO_OUTPUTENABLE",
    "CONFIG_SNAPSHOT_VIDEOENABLE",
    "CONFIG_SNAPSHOT_IMAGEENABLE",
    "CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE",
    "CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE",
    "CONFIG_IMAGE_SEND_BYFTP",
    "CONFIG_IMAGE_SEND_BYEMAIL",
};
// Every key of the tab: what either reply may bring into the cache.
const std::vector<std::string> kAlarmKeys = {
    "CONFIG_ALARM_ENABLE",
    "CONFIG_ALARM_BYDIDO",
    "CONFIG_DIDO_OUTPUTENABLE",
    "CONFIG_DIDO_INPUTACTIVELEVEL",
    "CONFIG_DIDO_BEGINHOUR",
    "CONFIG_DIDO_BEGINMIN",
    "CONFIG_DIDO_ENDHOUR",
    "CONFIG_DIDO_ENDMIN",
    "CONFIG_ALARM_BYMOTION",
    "CONFIG_MOTION_SENSITIVITY",
    "CONFIG_MOTION_BEGINHOUR",
    "CONFIG_MOTION_BEGINMIN",
    "CONFIG_MOTION_ENDHOUR",
    "CONFIG_MOTION_ENDMIN",
    "CONFIG_SNAPSHOT_VIDEOENABLE",
    "CONFIG_SNAPSHOT_IMAGEENABLE",
    "CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE",
    "CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE",
    "CONFIG_IMAGE_SEND_BYFTP",
    "CONFIG_IMAGE_SEND_BYEMAIL",
};

// The time window's two key families, each begin hour, begin minute, end hour, end minute.
constexpr const char* kDidoTime[4] = {"CONFIG_DIDO_BEGINHOUR", "CONFIG_DIDO_BEGINMIN", "CONFIG_DIDO_ENDHOUR",
                                      "CONFIG_DIDO_ENDMIN"};
constexpr const char* kMotionTime[4] = {"CONFIG_MOTION_BEGINHOUR", "CONFIG_MOTION_BEGINMIN", "CONFIG_MOTION_ENDHOUR",
                                        "CONFIG_MOTION_ENDMIN"};
constexpr const char* kAllDay[4] = {"0", "0", "23", "59"};

// A time field with its limit and its two refusal keys.
struct TimeField {
    ui::TextField* C::*field;
    int max;
    const char* emptyKey;
    const char* wrongKey;
};
constexpr TimeField kTimeFields[4] = {
    {&C::alarmViewStartHour, 23, "kIpcamAlarmViewStartHourIsEmpty", "kIpcamAlarmViewStartHourIsWrong"},
    {&C::alarmViewStartMunite, 59, "kIpcamAlarmViewStartMuniteIsEmpty", "kIpcamAlarmViewStartMuniteIsWrong"},
    {&C::alarmViewEndHour, 23, "kIpcamAlarmViewEndHourIsEmpty", "kIpcamAlarmViewEndHourIsWrong"},
    {&C::alarmViewEndMunite, 59, "kIpcamAlarmViewEndMuniteIsEmpty", "kIpcamAlarmViewEndMuniteIsWrong"},
};

// A sub-window's pop-up: its key and the value text of each item tag, from 0.
struct PopUpKey {
    ui::PopUpButton* C::*popUp;
    const char* key;
    std::vector<std::string> byTag;
};
const std::vector<PopUpKey> kRecordPopUps = {
    {&C::RecordBeforeTimePopUpButton, "CONFIG_SNAPSHOT_VIDEO_PREALARM", {"3", "5", "10"}},
    {&C::RecordAfterTimePopUpButton, "CONFIG_SNAPSHOT_VIDEO_POSTALARM", {"3", "5", "10"}},
    {&C::RecordMaxStoragePopUpButton, "CONFIG_SNAPSHOT_VIDEO_MAXSIZE", {"256", "512", "1024"}},
};
const std::vector<PopUpKey> kCapturePopUps = {
    {&C::captureSizePopUpButton, "CONFIG_SNAPSHOT_IMAGE_WIDTH", {"1280", "640", "320", "160"}},
    {&C::captureQualityPopUpButton, "CONFIG_SNAPSHOT_IMAGE_QUALITY", {"1", "2", "3", "4", "5"}},
    {&C::captureBeforeNumber, "CONFIG_SNAPSHOT_IMAGE_PREALARM", {"1", "2", "3"}},
    {&C::captureAfterNumber, "CONFIG_SNAPSHOT_IMAGE_POSTALARM", {"1", "2", "3"}},
    {&C::captureMaxStoragePopUpButton, "CONFIG_SNAPSHOT_IMAGE_MAXSIZE", {"256", "512", "1024"}},
};
constexpr const char* kCaptureTimeLabelKey = "CONFIG_SNAPSHOT_INPUTOSDENABLE";

// A check box is "yes" only when on.
std::string boolText(const ui::Button& b) {
    return b.state() == ButtonState::On ? "yes" : "no";
}

// A text read as a whole number the way the camera's texts are compared: leading blanks, a sign
// and the digits that follow; 0 when there are none; held at the ends of int.
int intValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1; // no overflow
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Everything an alarm switched off disables: the sources and all that hangs on them.
std::vector<ui::View*> allButTheAlarmBox(const C& c) {
    return {c.alarmViewExternalAlarm,
            c.alarmViewSensorTypePopUpButton,
            c.alarmViewAllowMoveDetector,
            c.alarmViewAllowRecord,
            c.alarmViewAllowCapture,
            c.alarmViewStoreType,
            c.alarmViewAllowFTP,
            c.alarmViewAllowEmail,
            c.alarmViewMoveAlarm,
            c.alarmViewSensitivity,
            c.alarmViewChooseAlarmTime,
            c.alarmViewStartHour,
            c.alarmViewStartMunite,
            c.alarmViewEndHour,
            c.alarmViewEndMunite,
            c.alarmViewRecordSettingButton,
            c.alarmViewCaptureSettingButton,
            c.alarmViewFtpSettingButton,
            c.alarmViewEmailSettingButton};
}

} // namespace

std::vector<ui::View*> C::alarmViewReactionControls() const {
    return {alarmViewAllowMoveDetector,
            alarmViewAllowRecord,
            alarmViewAllowCapture,
            alarmViewStoreType,
            alarmViewAllowFTP,
            alarmViewAllowEmail,
            alarmViewChooseAlarmTime,
            alarmViewStartHour,
            alarmViewStartMunite,
            alarmViewEndHour,
            alarmViewEndMunite,
            alarmViewRecordSettingButton,
            alarmViewCaptureSettingButton,
            alarmViewFtpSettingButton,
            alarmViewEmailSettingButton};
}

// --- refresh: two reads, the controls filled after the second ---

void C::alarmViewRefresh(ui::View*) {
    startConfigRead(*alarmLocalSetting, kFirstReadKeys);
}

void C::alarmReadReply(bool second, const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        alarmDict.clear();
        alarmViewRefreshSuccess(); // with nothing in the cache, nothing changes
        break;
    case Kind::Success: {
        // The first reply starts the cache afresh; the second adds to it.
        if (!second) alarmDict.clear();
        for (const auto& k : kAlarmKeys)
            if (auto v = result->get(k)) alarmDict[k] = *v;
        if (second) {
            alarmViewRefreshSuccess();
            break;
        }
        startConfigRead(*secondAlarmLocalSetting, kSecondReadKeys);
        break;
    }
    case Kind::Failure:
        show("kIpcamAlarmViewRefreshFail");
        alarmDict.clear();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

void C::alarmViewRefreshSuccess() {
    auto value = [&](const std::string& key) -> const std::string* {
        auto it = alarmDict.find(key);
        return it == alarmDict.end() ? nullptr : &it->second;
    };
    auto is = [&](const char* key, const char* text) {
        const std::string* v = value(key);
        return v && *v == text;
    };
    // "yes" on, "no" off, anything else leaves the box.
    auto box = [&](ui::Button* b, const char* key) {
        if (is(key, "yes")) b->setState(ButtonState::On);
        if (is(key, "no")) b->setState(ButtonState::Off);
    };
    auto disable = [](const std::vector<ui::View*>& views) {
        for (ui::View* v : views)
            v->setEnabled(false);
    };

    const std::string* enable = value("CONFIG_ALARM_ENABLE");
    if (!enable) return;
    if (*enable == "no") {
        alarmViewAllowAlarm->setState(ButtonState::Off);
        disable(allButTheAlarmBox(*this));
        return;
    }
    if (*enable != "yes") return;
    alarmViewAllowAlarm->setState(ButtonState::On);

    if (is("CONFIG_ALARM_BYDIDO", "yes")) {
        alarmViewExternalAlarm->setState(ButtonState::On);
        // 0 (also a missing or non-numeric level) is tag 0, 1 tag 1; other levels leave it.
        const std::string* level = value("CONFIG_DIDO_INPUTACTIVELEVEL");
        const int v = level ? intValue(*level) : 0;
        if (v == 0 || v == 1) ui::appkit::selectItemWithTag(*alarmViewSensorTypePopUpButton, v);
    } else if (is("CONFIG_ALARM_BYDIDO", "no")) {
        alarmViewExternalAlarm->setState(ButtonState::Off);
        alarmViewSensorTypePopUpButton->setEnabled(false);
    }
    if (is("CONFIG_ALARM_BYMOTION", "yes")) {
        alarmViewMoveAlarm->setState(ButtonState::On);
        if (const std::string* s = value("CONFIG_MOTION_SENSITIVITY")) alarmViewSensitivity->setValue(*s);
    } else if (is("CONFIG_ALARM_BYMOTION", "no")) {
        alarmViewMoveAlarm->setState(ButtonState::Off);
        alarmViewSensitivity->setEnabled(false);
    }
    if (alarmViewMoveAlarm->state() != ButtonState::On && alarmViewExternalAlarm->state() != ButtonState::On) {
        disable(alarmViewReactionControls());
        return;
    }

    box(alarmViewAllowMoveDetector, "CONFIG_DIDO_OUTPUTENABLE");
    box(alarmViewAllowRecord, "CONFIG_SNAPSHOT_VIDEOENABLE");
    box(alarmViewAllowCapture, "CONFIG_SNAPSHOT_IMAGEENABLE");
    if (is("CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", "yes")) {
        alarmViewStoreType->selectCell(0, 0);
    } else if (is("CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", "no")) {
        if (is("CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", "yes")) alarmViewStoreType->selectCell(1, 0);
        if (is("CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", "no")) alarmViewStoreType->selectCell(0, 0);
    }
    box(alarmViewAllowFTP, "CONFIG_IMAGE_SEND_BYFTP");
    box(alarmViewAllowEmail, "CONFIG_IMAGE_SEND_BYEMAIL");

    // The window of the digital input when the camera has one, else that of motion detection.
    const char* const* family = value(kDidoTime[0]) ? kDidoTime : value(kMotionTime[0]) ? kMotionTime : nullptr;
    if (!family) return;
    bool allDay = true;
    for (int i = 0; i < 4; ++i) {
        const std::string* v = value(family[i]);
        if ((v ? intValue(*v) : 0) != intValue(kAllDay[i])) allDay = false;
    }
    alarmViewChooseAlarmTime->selectCell(0, allDay ? 0 : 1);
    for (int i = 0; i < 4; ++i)
        if (const std::string* v = value(family[i])) (this->*kTimeFields[i].field)->setValue(*v);
}

// --- the check boxes ---

void C::alarmViewButtonEableAlarm(ui::View*) {
    switch (alarmViewAllowAlarm->state()) {
    case ButtonState::On:
        alarmViewExternalAlarm->setEnabled(true);
        alarmViewMoveAlarm->setEnabled(true);
        break;
    case ButtonState::Off:
        for (ui::View* v : allButTheAlarmBox(*this))
            v->setEnabled(false);
        break;
    case ButtonState::Mixed:
        break;
    }
}

void C::alarmViewButtonAlarmByDIDO(ui::View*) {
    switch (alarmViewExternalAlarm->state()) {
    case ButtonState::On:
        alarmViewSensorTypePopUpButton->setEnabled(true);
        for (ui::View* v : alarmViewReactionControls())
            v->setEnabled(true);
        break;
    case ButtonState::Off:
        alarmViewSensorTypePopUpButton->setEnabled(false);
        // The reactions stay while motion can still raise an alarm.
        if (alarmViewMoveAlarm->state() == ButtonState::Off)
            for (ui::View* v : alarmViewReactionControls())
                v->setEnabled(false);
        break;
    case ButtonState::Mixed:
        break;
    }
}

void C::alarmViewButtonAlarmByMotion(ui::View*) {
    switch (alarmViewMoveAlarm->state()) {
    case ButtonState::On:
        alarmViewSensitivity->setEnabled(true);
        for (ui::View* v : alarmViewReactionControls())
            v->setEnabled(true);
        break;
    case ButtonState::Off:
        alarmViewSensitivity->setEnabled(false);
        // The reactions stay while the digital input can still raise an alarm.
        if (alarmViewExternalAlarm->state() == ButtonState::Off)
            for (ui::View* v : alarmViewReactionControls())
                v->setEnabled(false);
        break;
    case ButtonState::Mixed:
        break;
    }
}

// --- Done and Apply: one write through the first client ---

void C::alarmViewDone(ui::View*) {
    sendAlarm(true);
}

void C::alarmViewApply(ui::View*) {
    sendAlarm(false);
}

void C::sendAlarm(bool done) {
    lan::LanDict config;
    if (alarmViewAllowAlarm->state() != ButtonState::On) {
        config["CONFIG_ALARM_ENABLE"] = std::string("no"); // whatever the other controls show
    } else {
        config["CONFIG_ALARM_ENABLE"] = std::string("yes");
        if (alarmViewExternalAlarm->state() == ButtonState::On) {
            config["CONFIG_ALARM_BYDIDO"] = std::string("yes");
            config["CONFIG_DIDO_INPUTACTIVELEVEL"] =
                std::string(ui::appkit::selectedTag(*alarmViewSensorTypePopUpButton) == 0 ? "0" : "1");
        } else {
            config["CONFIG_ALARM_BYDIDO"] = std::string("no");
        }
        config["CONFIG_DIDO_OUTPUTENABLE"] = boolText(*alarmViewAllowMoveDetector);
        if (alarmViewMoveAlarm->state() == ButtonState::On) {
            config["CONFIG_ALARM_BYMOTION"] = std::string("yes");
            const std::string sensitivity = alarmViewSensitivity->value();
            if (sensitivity.empty()) {
                show("kIpcamAlarmViewSensitivityIsEmpty");
                return;
            }
            if (!judgeWhetherIsNotDigitString(sensitivity) || intValue(sensitivity) > 10) {
                show("kIpcamAlarmViewSensitivityIsWrong");
                return;
            }
            config["CONFIG_MOTION_SENSITIVITY"] = sensitivity;
        } else {
            config["CONFIG_ALARM_BYMOTION"] = std::string("no");
        }
        config["CONFIG_SNAPSHOT_VIDEOENABLE"] = boolText(*alarmViewAllowRecord);
        config["CONFIG_SNAPSHOT_IMAGEENABLE"] = boolText(*alarmViewAllowCapture);
        const int column = alarmViewChooseAlarmTime->selectedColumn();
        if (column == 0) {
            for (int i = 0; i < 4; ++i) {
                config[kDidoTime[i]] = std::string(kAllDay[i]);
                config[kMotionTime[i]] = std::string(kAllDay[i]);
            }
        } else if (column == 1) {
            for (int i = 0; i < 4; ++i) {
                const TimeField& f = kTimeFields[i];
                const std::string text = (this->*f.field)->value();
                if (text.empty()) {
                    show(f.emptyKey);
                    return;
                }
                if (!judgeWhetherIsNotDigitString(text) || intValue(text) > f.max) {
                    show(f.wrongKey);
                    return;
                }
                config[kDidoTime[i]] = text; // unchanged, leading zeros and all
                config[kMotionTime[i]] = text;
            }
        }
        config["CONFIG_IMAGE_SEND_BYFTP"] = boolText(*alarmViewAllowFTP);
        config["CONFIG_IMAGE_SEND_BYEMAIL"] = boolText(*alarmViewAllowEmail);
        const bool stop = alarmViewStoreType->selectedRow() == 0;
        config["CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE"] = std::string(stop ? "yes" : "no");
        config["CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE"] = std::string(stop ? "no" : "yes");
    }
    if (startConfigWrite(*alarmLocalSetting, config)) isAlarmViewDone = done;
}

void C::alarmWriteReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        if (isAlarmViewDone) closeWindow(); // after Apply nothing changes
        break;
    case Kind::Failure:
        show("kIpcamAlarmViewSettingFail");
        if (isAlarmViewDone) closeWindow();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

// --- the record and capture sub-windows ---

void C::alarmViewRecordSetting(ui::View*) {
    subWindowOpen(true);
}
void C::alarmViewCaptureSetting(ui::View*) {
    subWindowOpen(false);
}
void C::alarmViewRecordDone(ui::View*) {
    subWindowDone(true);
}
void C::alarmViewCaptureDone(ui::View*) {
    subWindowDone(false);
}
void C::alarmViewRecordCancel(ui::View*) {
    RecordSettingWindow->orderOut(); // nothing is sent
}
void C::alarmViewCaptureCancel(ui::View*) {
    CaptureSettingWindow->orderOut();
}

void C::subWindowOpen(bool record) {
    (record ? RecordSettingWindow : CaptureSettingWindow)->makeKeyAndOrderFront();
    std::vector<std::string> keys;
    for (const auto& p : record ? kRecordPopUps : kCapturePopUps)
        keys.emplace_back(p.key);
    if (!record) keys.emplace_back(kCaptureTimeLabelKey);
    lan::LocalSetting& client = record ? *recordLocalSetting : *captureLocalSetting;
    startConfigRead(client, keys); // the sub-window stays open
}

void C::subWindowReadReply(bool record, const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        // Compared as whole numbers with the table's values; a value not listed leaves the pop-up.
        // A hidden item is selected as any other.
        for (const auto& p : record ? kRecordPopUps : kCapturePopUps) {
            const auto text = result->get(p.key);
            if (!text) continue;
            const int v = intValue(*text);
            for (size_t tag = 0; tag < p.byTag.size(); ++tag)
                if (intValue(p.byTag[tag]) == v) {
                    ui::appkit::selectItemWithTag(*(this->*p.popUp), static_cast<int>(tag));
                    break;
                }
        }
        if (!record)
            if (const auto text = result->get(kCaptureTimeLabelKey))
                captureShowTimeLabel->setState(*text == "yes" ? ButtonState::On : ButtonState::Off);
        break;
    case Kind::Failure:
        show(record ? "kIpcamRecordSettingRefreshFail" : "kIpcamCaptureSettingRefreshFail");
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

void C::subWindowDone(bool record) {
    lan::LanDict config;
    for (const auto& p : record ? kRecordPopUps : kCapturePopUps) {
        const int tag = ui::appkit::selectedTag(*(this->*p.popUp));
        // No check: the 1280 width goes for tag 0 whatever the platform.
        if (tag >= 0 && static_cast<size_t>(tag) < p.byTag.size()) config[p.key] = p.byTag[size_t(tag)];
    }
    if (!record) config[kCaptureTimeLabelKey] = boolText(*captureShowTimeLabel);
    lan::LocalSetting& client = record ? *recordLocalSetting : *captureLocalSetting;
    if (startConfigWrite(client, config))
        (record ? RecordSettingWindow : CaptureSettingWindow)
            ->orderOut(); // before the camera answers // the sub-window stays open
}

void C::subWindowWriteReply(bool record, const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        (record ? RecordSettingWindow : CaptureSettingWindow)->orderOut(); // hidden already since its Done
        break;
    case Kind::Failure:
        show(record ? "kIpcamRecordSettingFail" : "kIpcamCaptureSettingFail");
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
