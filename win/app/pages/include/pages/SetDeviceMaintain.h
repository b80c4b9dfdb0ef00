// The maintenance page of a LAN camera's property sheet: the storage card format, the factory
// restore and the restart (each after a question whose Yes comes back through the sheet), the
// restart countdown, the storage policy values read into the entry, and the firmware update from a
// file: the header checked against the camera, the upload, and the status polls on the UI layer's
// clock. While an upload and its polls run, FirmwareUpdateRunning keeps every property sheet and
// the LAN device window from closing or starting their actions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "pages/SettingsPage.h"
#include "skin/UIlib.h"

namespace pages {

class CSetDeviceMaintain;

inline constexpr UINT kMaintainTemplate = 162;
inline constexpr const char* kMaintainSkinFile = "QV-PROPERTY-DEVICE-MAINTAIN.xml";
inline constexpr const char* kMaintainWindowClass = "UISetDeviceMaintain";
// The controls the page looks up in its skin.
const std::vector<std::string>& MaintainControlNames();

// The page's commands, timers and texts.
inline constexpr UINT kCommandFormat = 467, kCommandRestart = 457, kCommandRestore = 647;
inline constexpr UINT_PTR kCountdownTimer = 1, kFirmwarePollTimer = 2;
inline constexpr UINT kCountdownPeriodMs = 1000, kFirmwarePollPeriodMs = 10;
inline constexpr int kRestartSeconds = 180;
inline constexpr uint32_t kFirmwareCheckSpacingMs = 5000, kFirmwareWaitCapMs = 300000;
inline constexpr int32_t kFirmwareTimeoutMs = 5000;
inline constexpr size_t kFirmwarePathLimit = 1024; // EdtFilePath
inline constexpr size_t kFirmwarePathUsed = 4095;  // what an update takes of it

enum MaintainText : uint32_t {
    kTextRestoreDefaults = 114,
    kTextRestart = 115,
    kTextFormatCard = 152,
    kTextRestartCountdown = 154,
    kTextAskRestore = 157,
    kTextAskFormat = 159,
    kTextAskRestart = 161,
    kTextNoUpdateFile = 363,
    kTextBadFileVersion = 364,
    kTextBadFileModel = 365,
    kTextAlreadyLatest = 366,
    kTextUpdateFailed = 367,
    kTextNoHttpPort = 368,
    kTextUpdateFinished = 369,
    kTextOperationFailedCode = 370,
    kTextUpdateRunning = 371,
    kTextUpdateStillRunning = 373,
    kTextUpdateFailedCode = 374,
    kTextFileDoesNotMatch = 709,
};

// The message box's actions of the three questions (owner kind 15: the sheet runs them).
inline constexpr int32_t kMaintainActionFormat = 3, kMaintainActionRestore = 4, kMaintainActionRestart = 6;
inline constexpr uint32_t kStyleYesNoQuestion = 260;

// The process's one firmware flag: set from the start of an upload until its status polls end.
std::atomic<bool>& FirmwareUpdateRunning();

// The sheet's answer to a Yes on action 3, 4 or 6: the maintenance page's command (nothing when
// page is not the maintenance page).
void RunMaintenanceAction(CSettingsPage* page, int32_t action);

// A text of the table with its %i and %d marks filled in order by numbers (the table text is
// never used as a format).
std::string FillNumbers(const std::string& text, std::initializer_list<long> numbers);

// The camera's model and current version as the name record holds them (model 128 bytes at 192,
// current version 128 bytes at 448).
std::string NameRecordModel(const DeviceEntry& entry);
std::string NameRecordVersion(const DeviceEntry& entry);
void SetNameRecordIdentity(DeviceEntry& entry, const std::string& model, const std::string& version);

// Where the page's questions go: the application's message box (owner kind 15 with the action),
// or a recording double in tests.
class MaintainQuestions {
public:
    virtual ~MaintainQuestions() = default;
    virtual void Ask(CWnd* page, const std::string& text, const std::string& caption, int32_t action) = 0;
};
MaintainQuestions& MessageHintQuestions();

class CSetDeviceMaintainUIWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    explicit CSetDeviceMaintainUIWnd(CSetDeviceMaintain* page) : m_pPage(page) {}
    DuiLib::CPaintManagerUI& GetManager() { return m_pm; }
    const DuiLib::SkinFault& GetFault() const { return m_fault; }
    void DetachPage() { m_pPage = nullptr; }
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* Control(const std::string& name) const;
    void FindControls();

protected:
    const char* GetWindowClassName() const override { return kMaintainWindowClass; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    CSetDeviceMaintain* m_pPage;
    DuiLib::CPaintManagerUI m_pm;
    DuiLib::SkinFault m_fault;
    std::map<std::string, DuiLib::CControlUI*> m_controls;
};

class CSetDeviceMaintain : public CSettingsPage {
public:
    explicit CSetDeviceMaintain(const PageContext& context);
    ~CSetDeviceMaintain() override;

    // ---- The commands (a LAN camera with the record's handle; else nothing)
    void FormatStorageCard();
    void RebootDevice();
    void RestoreFactorySettings();
    // The questions of the three buttons.
    void AskFormat();
    void AskRestore();
    void AskRestart();

    void LoadStoragePolicy();
    void ShowStoragePolicy();
    void BrowseFirmwareFile();
    void UpdateFirmware();
    void EnableButtons();
    void DisableButtons();

    // The class library's entries (the sheet calls them on a tab change and on Apply).
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;

    // ---- What the skin and the tests see
    void OnSkinClick(const std::string& name);
    void OnPathEdited();
    DuiLib::CControlUI* Control(const std::string& name) const;
    std::string ControlText(const std::string& name) const;
    const std::string& FirmwarePath() const { return m_strFirmwarePath; }
    int RemainingSeconds() const { return m_nRemaining; }
    bool StopWhenFull() const { return m_bStopOnOutOfSpace; }
    bool OverwriteWhenFull() const { return m_bOverwriteOnOutOfSpace; }
    bool Polling() const { return m_bPolling; }
    bool ChooserOpen() const { return m_chooser != nullptr; }
    void SetQuestions(MaintainQuestions* questions) { m_pQuestions = questions; }
    static int Alive();
    // The skin window went with the page's window.
    void SkinWindowGone() { m_pSkin = nullptr; }
    // Chooser workers still running (a page gone may leave one until its chooser answers).
    static int ChoosersRunning();

protected:
    bool CreatePageSkin() override;
    void OpenLanHandles() override;
    bool ReadDevice() override;
    bool SendChanges(const ChangeList&) override { return true; }
    void ShowStored() override;
    void BuildChanges(ChangeList&) override {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void MoveToNextControl() override;

private:
    struct Chooser;
    void RunCommand(int record, int32_t type, const char* value, uint32_t titleId);
    void StartCountdown();
    void StopCountdown();
    void OnCountdownTick();
    void OnPollTick();
    void EndPolling(bool buttonsBack);
    void FinishUpdate();
    bool QueryHttpPort(int32_t* port);
    void SetText(const std::string& name, const std::string& text);
    void Tell(const std::string& text, const std::string& caption, uint32_t style);
    void OnFirmwareFileChosen(WPARAM token);
    void EndChooser();

    CSetDeviceMaintainUIWnd* m_pSkin = nullptr;
    MaintainQuestions* m_pQuestions = nullptr;
    std::string m_strFirmwarePath;
    int m_nTotal = kRestartSeconds;
    int m_nRemaining = kRestartSeconds;
    bool m_bCountdown = false;
    bool m_bStopOnOutOfSpace = false;
    bool m_bOverwriteOnOutOfSpace = false;
    bool m_bShown = false;
    // The status polls.
    bool m_bPolling = false;
    uint32_t m_pollStart = 0, m_lastCheck = 0;
    int32_t m_httpPort = 0;
    std::string m_address;
    std::unique_ptr<Chooser> m_chooser;
};

} // namespace pages
