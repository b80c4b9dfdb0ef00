// The cloud device window: the account's camera list at the top right of the screen with the
// session's buttons. From it the user opens a camera's live video, SD-card and property windows,
// deletes a camera, refreshes the list, adds a camera, opens the program settings, the help file
// and the capture folder, and logs out. The cloud requests block the UI thread up to 30 s.
#pragma once

#include <cstdint>
#include <string>

#include "cloudframe/DeviceWindows.h"
#include "lists/DeviceEntry.h"
#include "lists/MessageHint.h"
#include "shell/CloudLogIn.h"
#include "shell/SkinWindows.h"
#include "skin/Controls.h"
#include "ui/services/CredentialStore.h"

class CSkinMenuWnd;

// Text ids of the window.
enum : uint32_t {
    kTextCaption119 = 119,
    kTextFailed = 116,
    kTextDeleteDevice = 139,
    kTextRefreshList = 147,
    kTextNoSipService = 280,
    kTextDeleteOnlyCamera = 297,
    kTextBusy = 323,
    kTextServiceAnswer0 = 416,
    kTextRequestFailed = 420,
    kTextCameraAdded = 421,
    kTextWrongUser = 422,
    kTextSystemError = 425,
    kTextAlreadyDeleted = 435,
    kTextLogOut = 694,
    kTextCloseWindowsFirst = 695,
    kTextNoHelpFile = 707,
    kTextNoPdfViewer = 708,
};

// The cloud requests' time-out.
inline constexpr int32_t kCloudRequestTimeoutMs = 30000;
// The device window's actions.
enum class DeviceAction { OpenVideo = 1, CloseVideo = 2, Delete = 3, Properties = 4, Media = 5 };

class CInternetFrame : public CSkinDialog, public DuiLib::IListCallbackUI, public MessageBoxOwner {
public:
    explicit CInternetFrame(CWnd* parent = nullptr);
    ~CInternetFrame() override;

    // Where the emptied remembered credential goes when the account's last camera was deleted
    // (null: nowhere).
    vq::ui::CredentialStore* m_pCredentials = nullptr;

    // ---- The list (cloud requests)
    void BuildDeviceList();
    void RefreshDeviceList();
    void DeleteDevice();
    // False when the log-out was refused as busy.
    bool Logout();
    void ClearDeviceList();
    // Logs out and ends the window's session with IDCANCEL, which the session's chain takes as the
    // return to a new login window (the quit message ends it with -1 and nothing follows).
    void BackToLogin();

    // ---- Controls
    void DisableFrameControls();
    void EnableFrameControls();
    // A device action on the current entry (the wait cursor shows while it runs).
    void RunDeviceAction(DeviceAction action);
    // The menus' enabling rules (the menu is open already).
    void PrepareDeviceMenu(CSkinMenuWnd& menu);
    void PrepareFolderMenu(CSkinMenuWnd& menu);
    void OpenLocalCaptureFolder();
    void OpenHelp();
    // "BtnClose" and the system menu's Close; false: the window stays.
    bool CloseFrame();

    std::string GetItemText(DuiLib::CControlUI* list, int row, int column) override;

    DuiLib::CListUI* List() const { return m_pList; }
    DeviceEntry* CurrentEntry() const { return m_pCurrent; }
    void SetCurrentEntry(DeviceEntry* entry) { m_pCurrent = entry; }
    int SelectedRow() const { return m_nSelectedRow; }
    CSkinDialog* AddCameraWindow() const { return m_addCamera.OpenChild(); }
    CSkinDialog* SettingsWindow() const { return m_settings.OpenChild(); }
    // The capture folder: snapPath, else the per-user data folder, then "Capture/".
    static std::string CaptureFolder();
    // Where Help.pdf is looked for; empty (the default): the program's folder.
    static void SetProgramFolder(const std::string& folder);
    // The open menus (tests click their items); null once closed.
    CSkinMenuWnd* OpenDeviceMenuAt(POINT screen);
    CSkinMenuWnd* OpenFolderMenuAt(POINT screen);

    // MessageBoxOwner
    void RaiseBoxCount() override;
    int32_t LowerBoxCount() override;
    void EnableOwner(bool enable) override;
    void BringOwnerToTop() override;
    void BringParentsToTop(int generations) override;
    void RunBoxAction(int32_t action, bool yes) override;

protected:
    void OnInitSkinDialog() override;
    void OnSkinWindowInit() override;
    bool OnSkinClick(const std::string& name) override;
    void OnSkinNotify(DuiLib::TNotifyUI& msg) override;
    bool OnSystemClose() override;
    void EnableOwnControls(bool enable) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    // The busy guard: true with the status taken; false after text 323 was shown.
    bool takeBusyGuard();
    void releaseBusyGuard();
    // The status is free now (taken and given back at once).
    bool probeBusyGuard();
    // A box of owner kind 1; counted boxes raise the count and disable the controls.
    void showBox(const std::string& text, const std::string& caption, UINT style, bool counted, int32_t action = 0);
    void showBox(uint32_t textId, bool counted, int32_t action = 0, UINT style = 0);
    void showRequestFailure(RemoteServiceHandle request, int32_t error, uint32_t answerKey, uint32_t operationText,
                            bool withServiceCodes, bool deleteCodes);
    void showModelessChild(ModelessChildSlot& slot, bool settings);
    void closeModelessChildren();
    void fillRows(RemoteServiceHandle reply, uint32_t countKey, uint32_t listBase);
    int countOpenWindows() const;
    void refreshNow();
    void openVideo(DeviceEntry& entry);
    bool mediaGateOpen(const DeviceEntry& entry) const;
    DeviceEntry* entryOfRow(int row) const;
    DeviceEntry* entryOfMessage(WPARAM wParam) const;

    DuiLib::CListUI* m_pList = nullptr;
    DeviceEntry* m_pCurrent = nullptr;
    int m_nSelectedRow = -1;
    ModelessChildSlot m_addCamera;
    ModelessChildSlot m_settings;
};
