// CDeviceProperty: the invisible owner of everything that configures one camera. It hosts a hidden
// camera control (template 182, control 584) that reaches a cloud camera's settings over SIP, owns
// the camera's pages and the stream key prompt, and makes the visible property sheet, whose owner
// it is. One per device entry; closing either window closes both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "afx/Dialog.h"
#include "lists/AuthVideoEncrypt.h"
#include "lists/DeviceEntry.h"
#include "pages/SettingsPage.h"
#include "property/PropertyPages.h"
#include "shell/CtlQORVIpcam.h"

namespace property {

class CSetPropertySheet;

// The control's exception codes the window acts on.
inline constexpr int32_t kExceptionEncrypted = -4; // with status 1: the stream needs its key
inline constexpr int32_t kExceptionCallEndedA = -1;
inline constexpr int32_t kExceptionCallEndedB = -3;

class CDeviceProperty : public CDialog {
public:
    CDeviceProperty();

    // Before OpenPropertySheet.
    void SetDevice(DeviceEntry* entry, bool cloud);
    // The caption, the sheet and its pages; a cloud camera's control prepared first when online.
    void OpenPropertySheet(const std::string& reserved = std::string());
    void ActivatePropertySheet();

    bool IsCloud() const { return m_bCloud; }
    DeviceEntry* Entry() const { return m_pEntry; }
    CSetPropertySheet* Sheet() const { return m_pSheet; }
    CCtlQORVIpcam& ControlWrapper() { return m_ctl; }
    int32_t InitResult() const { return m_nInitResult; }
    int32_t RegisterResult() const { return m_nRegisterResult; }
    const std::string& CallAccount() const { return m_strCallAccount; }
    // The pages made, in tab order (null where a kind is left out).
    pages::CSettingsPage* PageOf(PageKind kind) const;
    // The sheet went: the window forgets it.
    void SheetGone(CSetPropertySheet* sheet);
    bool IsDestroying() const { return m_bDestroying; }

    // Event 201 of the hidden control.
    BOOL OnExceptionNotify(LONG code, LONG status, BSTR a1, BSTR a2, BSTR a3, BSTR a4);

    // Windows alive (the tests see each freed once).
    static int Alive();

    // The program's opening from a device window: the window made from its template as the
    // parent's, recorded in the entry, given the entry and opened; null when it could not be made.
    static CDeviceProperty* Open(CWnd* parent, DeviceEntry* entry, bool cloud);

protected:
    ~CDeviceProperty() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}
    DECLARE_EVENTSINK_MAP()

private:
    void prepareControl();
    void refreshActivePage();
    void askVideoKey();
    void onClose();

    bool m_bCloud = false;
    DeviceEntry* m_pEntry = nullptr;
    CCtlQORVIpcam m_ctl;
    CSetPropertySheet* m_pSheet = nullptr;
    std::vector<std::pair<PageKind, std::unique_ptr<pages::CSettingsPage>>> m_pages;
    std::unique_ptr<CAuthVideoEncrypt> m_keyPrompt;
    std::string m_strCallAccount;
    int32_t m_nRegisterResult = -1;
    int32_t m_nInitResult = -1;
    bool m_bDestroying = false;
};

// The opener's two property members as the program binds them.
CWnd* CreatePropertyWindow(CWnd* parent, DeviceEntry* entry, bool cloud);
void ActivatePropertyWindow(CWnd* property);

} // namespace property
