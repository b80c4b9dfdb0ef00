// The window pattern of the Windows application, written once: every window is a class-library
// dialog on a template without visible controls, subclassed in OnInitDialog by a skin window that
// draws it from an XML skin of the skin archive and answers its messages; pop-up menus are skin
// windows without a dialog. Each window's class adds only what differs: its row of the tables
// below (class names, skin file, the controls it looks up, its kind) and its own steps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "afx/Dialog.h"
#include "com/Resources.h"
#include "skin/UIlib.h"

// ---- The choices that differ by window, as data -----------------------------------------------------
enum class SkinWindowKind {
    Dialog,      // the other dialogs
    Login,       // the login window
    CloudDevice, // the cloud device window
    LanDevice,   // the LAN device window
    MessageBox,  // the message box
};

// What PreTranslateMessage does with a key-down.
enum class SkinKeyAction {
    Pass,        // the class library's handling (Enter reaches the default command, OK)
    Swallow,     // nothing happens
    RunOK,       // OnOK at once
    NextControl, // the focus moves to the next skin control
};
SkinKeyAction SkinKeyActionFor(SkinWindowKind kind, WPARAM virtualKey);

// What the system menu's Close (SC_CLOSE, Alt+F4) does.
enum class SkinCloseAction {
    PostQuit,       // the quit message: every session ends, then the program
    LogOutThenQuit, // the window's own close step first (OnSystemClose); the quit message when it agrees
    SendClose,      // WM_CLOSE to the window, whose handler decides
};
SkinCloseAction SkinCloseActionFor(SkinWindowKind kind);

// The control classes under which the caption band does not drag the window.
const std::vector<std::string>& SkinCaptionExemptionsFor(SkinWindowKind kind);

// ---- The window tables --------------------------------------------------------------------------------
struct SkinDialogSpec {
    const char* dialogClass;
    UINT templateId;
    const char* skinWindowClass;
    const char* windowClassName;
    const char* skinFile;
    SkinWindowKind kind;
    uint32_t captionTextId;            // 0: no caption text (no task-bar entry)
    const char* windowProperty;        // set while the window exists; null for none
    std::vector<std::string> controls; // looked up once in OnInitDialog
};
struct SkinMenuSpec {
    const char* menuClass;
    const char* windowClassName;
    const char* skinFile;
    std::vector<std::string> items;
};

const std::vector<SkinDialogSpec>& SkinDialogTable();
const std::vector<SkinMenuSpec>& SkinMenuTable();
// The row of a dialog or menu class; null for one the table lacks.
const SkinDialogSpec* FindSkinDialog(const std::string& dialogClass);
const SkinMenuSpec* FindSkinMenu(const std::string& menuClass);
// Every skin file with every control name looked up in it (the skin check reads this).
std::map<std::string, std::vector<std::string>> SkinNamesByFile();

// The dialog templates of the table: pop-up windows with a system menu, no caption bar and no
// visible controls (the message box's holds its four hidden native controls). The skin's size
// becomes the window's when the skin loads.
const vq::com::ResourceTable& SkinDialogTemplates();

// The skin archive: Skin/camPilotRes.zip in the program's folder.
inline constexpr const char* kSkinFolder = "Skin";
inline constexpr const char* kSkinArchive = "camPilotRes.zip";
// Reads skins from that archive below programFolder from now on.
void UseSkinArchive(const std::string& programFolder);

// Text ids of the start-up failure.
inline constexpr uint32_t kTextInitFailed = 414;
inline constexpr uint32_t kTextError = 415;

class CSkinDialog;

// ---- The skin window --------------------------------------------------------------------------------
// Subclasses its dialog's window, loads the skin on WM_CREATE, and answers the common message switch
// with its dialog's choices; clicks and the other notifications go to the dialog.
class CSkinWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    CSkinWnd(CSkinDialog* owner, const SkinDialogSpec& spec);
    ~CSkinWnd() override;
    DuiLib::CPaintManagerUI& GetManager() { return m_pm; }
    const DuiLib::SkinFault& GetFault() const { return m_fault; }
    CSkinDialog* GetOwner() const { return m_pOwner; }
    const char* ClassName() const { return GetWindowClassName(); }
    UINT ClassStyle() const { return GetClassStyle(); }
    // The dialog object is going before the window handle.
    void DetachOwner() { m_pOwner = nullptr; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // Objects alive (a test sees each go with its window).
    static int Alive();

protected:
    const char* GetWindowClassName() const override { return m_spec.windowClassName; }
    UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; } // 11
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // The paint manager and its tree go with the object, after the handle.
    void OnFinalMessage(HWND hWnd) override;

private:
    bool loadSkin();
    LRESULT systemCommand(WPARAM wParam, LPARAM lParam);

    CSkinDialog* m_pOwner;
    const SkinDialogSpec& m_spec;
    DuiLib::CPaintManagerUI m_pm;
    DuiLib::SkinFault m_fault;
};

class ModelessChildSlot;

// ---- The dialog side ----------------------------------------------------------------------------------
class CSkinDialog : public CDialog {
public:
    explicit CSkinDialog(const SkinDialogSpec& spec, CWnd* parent = nullptr);
    ~CSkinDialog() override;

    const SkinDialogSpec& Spec() const { return m_spec; }
    CSkinWnd* GetSkinWindow() const { return m_pSkin; }
    // A control of the window row's list as found in OnInitDialog; null when the skin lacks it.
    DuiLib::CControlUI* Control(const std::string& name) const;

    // Set by the opener before Create for a window that runs modeless: closing destroys it.
    bool m_bModeless = false;

    // The steps OnInitDialog took, in order (tests read them; no text is recorded).
    const std::vector<std::string>& InitSteps() const { return m_initSteps; }

    // ---- Modeless children of this window
    int32_t OpenChildCount() const { return m_nOpenChildren; }
    // A child opened: the count rises and, from 0, the window's own controls are disabled.
    void ChildOpened();
    // A child closed: the count falls, never below 0; at 0 the window is enabled and on top.
    void ChildClosed();

    // The skin's "click" by control name; true when handled (else "BtnClose" closes the window).
    virtual bool OnSkinClick(const std::string& name);
    // Every other notification but "windowinit".
    virtual void OnSkinNotify(DuiLib::TNotifyUI& msg);
    // "windowinit": the skin is ready (the region is applied already).
    virtual void OnSkinWindowInit() {}
    // The cloud device window's close step before the quit message; false: stay open.
    virtual bool OnSystemClose() { return true; }
    // The login window's skin window posts the quit message when it is destroyed, unless its
    // window handed the session over to a device window (which then ends the program itself).
    virtual bool QuitsWhenDestroyed() const { return true; }
    // Controls of kinds the kit lacks (the windows that make custom controls).
    virtual DuiLib::IDialogBuilderCallback* GetBuilderCallback() { return nullptr; }

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override;

    // Step 2's allocation (the tests make it fail).
    virtual CSkinWnd* CreateSkinWindow();
    // The class's own steps of OnInitDialog (position, filling from members, timers).
    virtual void OnInitSkinDialog() {}
    // While a child is open the window's own buttons are disabled; by default every control of the
    // spec whose class is a button.
    virtual void EnableOwnControls(bool enable);
    // Tab in the windows whose keys move the focus along the skin's controls.
    void moveFocusToNextSkinControl();

    // Message map entries every dialog shares.
    void OnPaint();
    LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
    void OnClose();
    LRESULT OnCreateWindow(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    friend class CSkinWnd;
    friend class ModelessChildSlot;
    void failToStart();
    void step(const char* name) { m_initSteps.emplace_back(name); }

    const SkinDialogSpec& m_spec;
    CSkinWnd* m_pSkin = nullptr;
    std::map<std::string, DuiLib::CControlUI*> m_controls;
    std::vector<std::string> m_initSteps;
    int32_t m_nOpenChildren = 0;
    // Set when a slot opened this window: the slot is told when its window is gone.
    ModelessChildSlot* m_pSlot = nullptr;
};

// ---- Modeless children ------------------------------------------------------------------------------
// One kind of modeless child: at most one open at a time. The opener keeps the slot (a member, or
// a static one for a process-wide kind); the slot owns the open child, which it deletes once the
// child's window is gone.
class ModelessChildSlot {
public:
    ModelessChildSlot() = default;
    ~ModelessChildSlot();
    ModelessChildSlot(const ModelessChildSlot&) = delete;
    ModelessChildSlot& operator=(const ModelessChildSlot&) = delete;

    // The open child is only activated; else make() gives the dialog, which is created modeless
    // from its template with opener as parent and shown, and the opener's count rises. The open
    // child, or null when none could be made.
    CSkinDialog* Show(CSkinDialog& opener, const std::function<std::unique_ptr<CSkinDialog>()>& make);
    CSkinDialog* OpenChild() const { return m_pOpen; }
    bool IsOpen() const { return m_pOpen != nullptr; }

private:
    friend class CSkinDialog;
    void childGone(CSkinDialog* child);

    CSkinDialog* m_pOpen = nullptr;
    HWND m_hOpener = nullptr;
    CSkinDialog* m_pOpener = nullptr;
};

// ---- Pop-up menus -------------------------------------------------------------------------------------
class CSkinMenuWnd : public DuiLib::CMenuWndBase {
public:
    explicit CSkinMenuWnd(const SkinMenuSpec& spec) : m_spec(spec) {}
    // The opener's choice per item; false when the menu has no such item.
    bool EnableItem(const std::string& name, bool enable);
    void Notify(DuiLib::TNotifyUI& msg) override;
    const char* ClassName() const { return GetWindowClassName(); }
    std::string SkinFile() const { return GetSkinFile(); }

protected:
    const char* GetWindowClassName() const override { return m_spec.windowClassName; }
    std::string GetSkinFile() const override { return m_spec.skinFile; }

private:
    const SkinMenuSpec& m_spec;
};

// The cloud device window's row menu.
class CMenuWnd : public CSkinMenuWnd {
public:
    CMenuWnd();
};
// The cloud device window's capture-folder menu; a selection closes it too.
class CMenuExWnd : public CSkinMenuWnd {
public:
    CMenuExWnd();

protected:
    bool ClosesOnItemSelect() const override { return true; }
};
// The LAN device window's row menu.
class CLocalMenuWnd : public CSkinMenuWnd {
public:
    CLocalMenuWnd();
};
