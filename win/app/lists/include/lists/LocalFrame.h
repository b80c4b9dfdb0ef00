// CLocalFrame: the main window of LAN mode. It lists the cameras a search of the local network
// finds and those typed in by address, chooses each camera's address when its row is selected,
// and hands the actions on a camera to the device actions. It ends by going back to a new login
// window or by ending the program; both release every entry and the scan first.
//
// The windows it opens but does not own (the add-camera dialog, the program settings window) and
// the device actions are reached through the seams below, which the program sets and tests record.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "lists/DeviceEntry.h"
#include "lists/MessageHint.h"
#include "shell/SkinWindows.h"
#include "shell/Subnet.h"

class CLocalFrame;

namespace app {

// What the process keeps of LAN mode (one LAN device window exists at a time).
struct LanState {
    // The scan of the last search: rows and the camera dialogs seek its records by index.
    LocalDeviceScanHandle scan = nullptr;
    bool adminLoginOpen = false;
    bool userLoginOpen = false;
    bool addDeviceOpen = false;
    bool programSettingOpen = false;
    // Set by the maintenance page from its upload's worker while a firmware upload runs.
    std::atomic<bool> firmwareUpdateRunning{false};
};
LanState& Lan();

// The actions on one camera (the two login gates and the device menu); the frame only decides
// when they run and on which entry.
class LanDeviceActions {
public:
    virtual ~LanDeviceActions() = default;
    // Codes: 1 live video, 2 property sheet, 3 administrator account, 5 stream key, 6 SD-card media.
    virtual void RunUserAction(CLocalFrame& frame, DeviceEntry* entry, int32_t code) = 0;
    virtual void RunAdminAction(CLocalFrame& frame, DeviceEntry* entry, int32_t code) = 0;
    // The list's "menu" with a row selected; screen is where the menu opens.
    virtual void ShowDeviceMenu(CLocalFrame& frame, POINT screen) = 0;
};
// The frame's own gates and menu (the default actions of every frame).
LanDeviceActions& FrameDeviceActions();

// The windows the frame opens and others build. Each opens its window modeless with the frame as
// parent and shows it; false when it could not be made. The window tells the frame when it goes
// (CLocalFrame::AddDeviceClosed, CLocalFrame::ProgramSettingClosed).
class LanWindowOpeners {
public:
    virtual ~LanWindowOpeners() = default;
    virtual bool OpenAddDevice(CLocalFrame& frame) = 0; // template 138
    // Template 273, with its opened-from-the-LAN-window flag set.
    virtual bool OpenProgramSetting(CLocalFrame& frame) = 0;
    virtual void ActivateProgramSetting() = 0;
};

} // namespace app

struct LocalLoginKind;

class CLocalFrame : public CSkinDialog, public MessageBoxOwner {
public:
    explicit CLocalFrame(CWnd* parent = nullptr);
    ~CLocalFrame() override;

    app::LanDeviceActions* m_pActions = &app::FrameDeviceActions();
    app::LanWindowOpeners* m_pOpeners = nullptr;
    // Which of a camera's two addresses is reachable (tests put their own in place).
    int32_t (*m_checkSubnet)(const char*, const char*, const char*, const char*, int32_t*) = CheckLocalSubnet;

    int32_t m_nSelectedRow = -1;
    DeviceEntry* m_pSelectedEntry = nullptr;

    DuiLib::CListUI* List() const;
    int32_t RowCount() const;
    DeviceEntry* EntryAt(int32_t row) const;
    int32_t DisabledWindowCount() const { return m_nDisabledWindows; }

    // Command 539.
    void OnSearch();
    int32_t CountOpenWindows() const;
    int32_t Rescan();
    void ReleaseConfigHandles();
    void ScanDevices();
    int32_t UpdateSelection();
    void AddDeviceEntry(const char* address, int32_t port);
    void OnAddDevice();
    void OpenProgramSetting();
    int32_t LeaveLocalMode();
    // Leaves LAN mode and ends the window's session with IDCANCEL, which the session's chain takes
    // as the return to a new login window (the quit message ends it with -1 and nothing follows).
    void OnReturn();

    void DisableFrameControls();
    void EnableFrameControls();
    // The dialogs that disable the whole window while they are open.
    void RaiseDisabledWindowCount();
    void LowerDisabledWindowCount();
    // The seams' windows going.
    void AddDeviceClosed();
    void ProgramSettingClosed();

    // The cell text of a row's column as the list shows it.
    std::string CellText(int32_t row, int32_t column);

    // ---- The actions on one camera (LocalActions.cpp) ------------------------------------------------
    // The camera windows open through the installed opener (GetDeviceWindowOpener) and do not
    // count as open children; the camera login dialogs do.
    // The device menu at a screen point, prepared; null when it could not be made.
    CSkinMenuWnd* OpenDeviceMenuAt(POINT screen);
    void PrepareDeviceMenu(CSkinMenuWnd& menu);
    // Item numbers 1 open video, 2 close video, 3 administrator account, 4 stream key, 5 properties,
    // 6 SD-card media; 0 for another name.
    static int32_t DeviceMenuItem(const std::string& name);
    int32_t OnDeviceMenu(int32_t item);
    // The two login gates: the action at once at a high enough login level, else the login dialog.
    int32_t RunAdminAction(DeviceEntry* entry, int32_t code);
    int32_t RunUserAction(DeviceEntry* entry, int32_t code);
    bool GatePasses(DeviceEntry* entry);
    void AskLogin(const LocalLoginKind& kind, bool& open, DeviceEntry* entry, int32_t code);
    // The runners (also run by the login dialogs after a login).
    int32_t OpenVideoWindow(DeviceEntry* entry);
    int32_t OpenSDMedia(DeviceEntry* entry);
    void OpenDeviceProperty(DeviceEntry* entry);
    void OpenAdminPwd(DeviceEntry* entry);
    void OpenVideoPwd(DeviceEntry* entry);
    void CloseVideoWindow(DeviceEntry* entry);

    // MessageBoxOwner
    void RaiseBoxCount() override { ChildOpened(); }
    int32_t LowerBoxCount() override;
    void EnableOwner(bool enable) override;
    void BringOwnerToTop() override;
    void BringParentsToTop(int) override {}
    void RunBoxAction(int32_t action, bool yes) override;

protected:
    CSkinWnd* CreateSkinWindow() override;
    void OnInitSkinDialog() override;
    void OnSkinWindowInit() override;
    bool OnSkinClick(const std::string& name) override;
    void OnSkinNotify(DuiLib::TNotifyUI& msg) override;
    void EnableOwnControls(bool enable) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void showBox(uint32_t text, const std::string& caption, UINT style, bool counted, int32_t action = 0);
    void showBoxText(const std::string& text, const std::string& caption, UINT style, bool counted, int32_t action = 0);
    void setDeviceButtons(bool enable);
    void enable(const char* name, bool on);
    void onClose();
    void onDeviceButton(const std::string& name);
    bool busy();

    int32_t m_nDisabledWindows = 0;
    bool m_bSocketStarted = false;
};
