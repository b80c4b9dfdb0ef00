// The program settings window: four pages in one skin (the account, the capture folder, playing,
// the version), each page a container made from its own skin by the builder callback. It reads
// the store once when it opens and writes only through OK; the account page changes the cloud
// account's password and e-mail address. Both device windows open it modeless, one at a time;
// opened from the LAN window it has no account page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lists/AccountDialogs.h"
#include "video/AccountChange.h"
#include "video/ProgramSettingsStore.h"

class CLocalFrame;

namespace app {

// The program's compiled-in version; Linux executables carry no version resource.
inline constexpr int kProgramVersionMajor = 1, kProgramVersionMinor = 1, kProgramVersionBuild = 0;
// "major.minor.build".
std::string ProgramVersionText();

// Text ids of the window.
inline constexpr uint32_t kTextRecordLengthNotNumber = 380;
inline constexpr uint32_t kTextBadPath = 356;
inline constexpr uint32_t kTextSaveFailed = 357;
inline constexpr uint32_t kTextChooseFolder = 438;

} // namespace app

// ---- The page containers --------------------------------------------------------------------------
// Builds its page skin when made and holds the result as its only child; a page skin that cannot
// be built leaves it empty.
class CSettingsPageUI : public DuiLib::CContainerUI {
public:
    explicit CSettingsPageUI(const char* skinFile);
};
class ModiUserInfoUI : public CSettingsPageUI {
public:
    ModiUserInfoUI() : CSettingsPageUI("TabModiUserInfo.xml") {}
};
class SaveDirectoryUI : public CSettingsPageUI {
public:
    SaveDirectoryUI() : CSettingsPageUI("TabSaveDirectory.xml") {}
};
class PlaySetUI : public CSettingsPageUI {
public:
    PlaySetUI() : CSettingsPageUI("TabPlaySet.xml") {}
};
class ProgrameVerUI : public CSettingsPageUI {
public:
    ProgrameVerUI() : CSettingsPageUI("TabProgrameVer.xml") {}
};

// The window skin's four custom element names; any other makes no control.
class CDialogBuilderCallbackEx : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(const std::string& name) override;
};

class CProgramSetting;

class CProgramSettingUIWnd : public CSkinWnd {
public:
    CProgramSettingUIWnd(CSkinDialog* owner, const SkinDialogSpec& spec) : CSkinWnd(owner, spec) {}
};

class CProgramSetting : public CAccountDialog {
public:
    enum Page : int32_t { PageAccount = 0, PageFolder = 1, PagePlay = 2, PageVersion = 3 };

    explicit CProgramSetting(CWnd* parent = nullptr);
    ~CProgramSetting() override;

    // Set by the opener before Create.
    bool m_bLanMode = false;
    // The account's session for the account change (the cloud device window's).
    std::string m_strSessionId;

    // The account page's texts, read at OK; held only in memory.
    std::string m_strOldPwd, m_strNewPwd, m_strConfirmNewPwd, m_strEmail;
    // Working values of the store.
    std::string m_strSnapPath, m_strRecPath, m_strRecTimeLen;
    int32_t m_nRecTimeLen = 10, m_nHintCapture = 1, m_nFluency = 0, m_nShowStyle = 0;
    app::VideoOptions m_options;
    // The values as loaded, to tell what changed.
    std::string m_strLoadedSnapPath;
    int32_t m_nLoadedRecTimeLen = 10, m_nLoadedHintCapture = 1, m_nLoadedFluency = 0, m_nLoadedShowStyle = 0;
    app::VideoOptions m_loadedOptions;
    std::string m_strProgramFolder, m_strConfigPath;
    int32_t m_nCurPage = PageAccount;
    bool m_bAccountChanged = false;

    // The store's reading with this window's defaults, both copies filled.
    void LoadSettings();
    app::VideoOptions ReadVideoOptions(const std::string& configPath) const;
    void WriteVideoOptions(const std::string& configPath) const;

    // The page switch shows; -1 without the switch.
    int32_t ShownPage() const;
    // A page control by name (the pages are not in the window table); null when the skin lacks it.
    DuiLib::CControlUI* PageControl(const std::string& name) const;

    // The OK command's steps; each false when it failed (a box tells why, but for a request that
    // could not be started).
    bool ChangeAccount();
    bool SaveFolderPage();
    bool SavePlayPage();
    // The capture folder choice (BtnSnapBrowse); the answer comes later.
    void ChooseFolder();

    // Called once the window is gone (the LAN window's opener notes it there).
    std::function<void()> m_onGone;
    // The window deletes itself once gone (set when no slot owns it).
    bool m_bDeleteSelf = false;

protected:
    CSkinWnd* CreateSkinWindow() override;
    DuiLib::IDialogBuilderCallback* GetBuilderCallback() override { return &m_builder; }
    void OnInitSkinDialog() override;
    void OnSkinWindowInit() override;
    bool OnSkinClick(const std::string& name) override;
    void OnSkinNotify(DuiLib::TNotifyUI& msg) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void showPage(int32_t page);
    void readEditTexts();
    void box(uint32_t text, const std::string& caption, uint32_t style);
    void boxText(const std::string& text, const std::string& caption, uint32_t style, int32_t action = 0);
    void closeWindow();
    void moveFocusInsidePage();
    app::VideoOptions optionsFromControls() const;

    CDialogBuilderCallbackEx m_builder;
    // Lives as long as the window object; a folder answer arriving later checks it.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// ---- Opening -----------------------------------------------------------------------------------------
// The cloud device window's opener (DeviceWindowOpener::MakeProgramSetting): the window, not yet
// created; its slot creates, shows and counts it.
std::unique_ptr<CSkinDialog> MakeProgramSettingWindow(CWnd* parent, bool fromLanWindow);
// The LAN device window's opener (app::LanWindowOpeners): made in LAN mode, created modeless over
// the frame and shown; the frame is told when it goes (CLocalFrame::ProgramSettingClosed).
bool OpenProgramSettingFromLan(CLocalFrame& frame);
void ActivateProgramSettingFromLan();
// The open window the LAN opener made, or null.
CProgramSetting* LanProgramSetting();
