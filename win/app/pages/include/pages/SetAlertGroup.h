// The alarm page of a camera's property sheet, on template 277 with its skin window: on a LAN camera
// the alarm switch, the input and motion triggers, the relay output, the alarm actions, one
// schedule for the triggers that are on, what happens when the card is full, and the four buttons
// of the option dialogs; on a cloud camera the alarm switch alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pages/AlarmRecord.h"
#include "pages/SettingsPage.h"
#include "skin/UIlib.h"

namespace pages {

class CSetAlertGroup;

// The option dialogs the page opens.
enum class AlarmDialog { Snapshot, Record, Ftp, Smtp };
// Makes the window of an option dialog (templates 412, 413, 279, 281) with the page as its parent
// and shows it; the dialog tells the page with DialogClosed when it goes. Null: none was made.
using AlarmDialogOpener = std::function<CWnd*(AlarmDialog dialog, CSetAlertGroup& page, DeviceEntry& entry)>;

// The values the page edits.
struct AlarmPageValues {
    bool alarm = false;
    bool input = false;
    int level = 0; // the input's active level, the combo box's index
    bool motion = false;
    bool output = false;
    bool recordVideo = false;
    bool snapshots = false;
    bool ftp = false;
    bool email = false;
    bool timeRange = false; // off: all day
    bool stopWhenFull = false;
    bool overwriteWhenFull = false;
    std::string sensitivity;
    std::array<std::string, 4> schedule; // begin hour, begin minute, end hour, end minute
};

// The control groups that are enabled and disabled together.
enum AlarmGroup : int { kAlarmGroupAll = 0, kAlarmGroupTriggered = 1, kAlarmGroupSending = 2, kAlarmGroupTimes = 3 };
// The controls of a group, and the names hidden on a cloud camera (in their order).
const std::vector<std::string>& AlarmGroupControls(int group);
const std::vector<std::string>& AlarmCloudHidden();
// The 22 controls the page looks up.
const std::vector<std::string>& AlarmControls();

inline constexpr UINT kAlarmPageTemplate = 277;
inline constexpr const char* kAlarmPageSkin = "QV-PROPERTY-ALARMGROUP.xml";
// On a cloud camera the alarm switch stands this far right and down of its skin position.
inline constexpr int kCloudSwitchDx = 35;
inline constexpr int kCloudSwitchDy = 20;

// The page's skin window.
class CSetAlertGroupUIWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    explicit CSetAlertGroupUIWnd(CSetAlertGroup* page);
    ~CSetAlertGroupUIWnd() override;

    DuiLib::CPaintManagerUI& GetManager() { return m_pm; }
    DuiLib::CControlUI* Control(const std::string& name) const;
    template <class T> T* ControlAs(const std::string& name) const { return dynamic_cast<T*>(Control(name)); }
    void DetachPage() { m_pPage = nullptr; }

    void Notify(DuiLib::TNotifyUI& msg) override;
    // Finds the 22 controls; on a cloud camera hides the 31 names.
    void InitControls(bool cloud);
    // The values into the controls (toControls), or the controls' states into the values.
    void SyncControls(AlarmPageValues& values, bool toControls);
    void EnableGroup(int group, bool enable);
    void UpdateEnabledState(const AlarmPageValues& values, bool cloud);
    void DisableDidoControls();
    void ShowScheduleTexts(const AlarmPageValues& values);
    void OnWindowInit();
    // The combo box's selected index (0 when nothing is chosen).
    int LevelIndex() const;

    bool ioAvailable = true;     // the input and output contacts
    bool recordAvailable = true; // recording

protected:
    const char* GetWindowClassName() const override { return "UISetAlertGroup"; }
    UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    void enable(const std::string& name, bool on);
    void applyAvailability();

    CSetAlertGroup* m_pPage;
    DuiLib::CPaintManagerUI m_pm;
    std::vector<std::pair<std::string, DuiLib::CControlUI*>> m_controls;
};

class CSetAlertGroup : public CSettingsPage {
public:
    explicit CSetAlertGroup(const PageContext& context);
    ~CSetAlertGroup() override;

    // ---- The page's operations
    void ReadAlarmSettings();
    void ShowAlarmSettings();
    bool CheckAlarmInput();
    int BuildAlarmChanges();
    bool CommitAlarmChanges();
    void OnAlarmEdited();
    void ShowInputSchedule();
    void ShowMotionSchedule();
    void OpenSnapshotDialog() { openDialog(AlarmDialog::Snapshot); }
    void OpenRecordDialog() { openDialog(AlarmDialog::Record); }
    void OpenFtpDialog() { openDialog(AlarmDialog::Ftp); }
    void OpenSmtpDialog() { openDialog(AlarmDialog::Smtp); }
    // An option dialog is gone: the page forgets it.
    void DialogClosed(AlarmDialog dialog);
    CWnd* OpenDialog(AlarmDialog dialog) const { return m_dialogs[static_cast<size_t>(dialog)]; }
    // Where the option dialogs come from.
    void SetDialogOpener(AlarmDialogOpener opener) { m_opener = std::move(opener); }

    // The skin's notifications, as its window hands them on.
    void OnSkinNotify(DuiLib::TNotifyUI& msg);
    void SkinWindowGone() { m_pSkin = nullptr; }

    // ---- What tests and the sheet read
    CSetAlertGroupUIWnd* GetSkinWindow() const { return m_pSkin; }
    const AlarmPageValues& Values() const { return m_values; }
    const AlarmPageValues& PreviousValues() const { return m_previous; }
    const ChangeList& AlarmChanges() const { return m_changes; }
    const AlarmRecord& WorkingCopy() const { return m_working; }
    bool Ready() const { return m_ready; }
    bool IsCloud() const { return !Context().lan; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnApply() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The page base's parts.
    bool CreatePageSkin() override;
    bool ReadDevice() override;
    bool SendChanges(const ChangeList& changes) override;
    void ShowStored() override { ShowAlarmSettings(); }
    void ControlsToValues() override;
    bool ValidateValues() override { return CheckAlarmInput(); }
    void BuildChanges(ChangeList& changes) override;
    void MoveToNextControl() override;

private:
    AlarmTransport transport();
    void gateCapabilities();
    void openDialog(AlarmDialog dialog);
    void refuse(uint32_t textId);

    CSetAlertGroupUIWnd* m_pSkin = nullptr;
    AlarmPageValues m_values, m_previous;
    std::array<std::string, 4> m_storedInput, m_storedMotion;
    std::string m_storedSensitivity;
    ChangeList m_changes;
    AlarmRecord m_working{};
    StoragePolicyValues m_workingPolicy{};
    bool m_ready = false;
    std::array<CWnd*, 4> m_dialogs{};
    AlarmDialogOpener m_opener;
};

// The page's refusals of CheckAlarmInput: the time-range fields' empty, not-a-number and
// out-of-range texts by field, and the sensitivity's.
struct AlarmFieldTexts {
    uint32_t empty, notNumber, outOfRange;
    int maximum;
};
const std::array<AlarmFieldTexts, 4>& AlarmScheduleTexts();
inline constexpr AlarmFieldTexts kAlarmSensitivityTexts{258, 255, 256, 10};

} // namespace pages
