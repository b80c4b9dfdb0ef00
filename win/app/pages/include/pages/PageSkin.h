// The skin window of a property page: it subclasses the page's window, draws it from the page's
// skin file of the skin archive and hands the skin's notifications to the page. A page that cannot
// get its skin ends the program as every window of the application does (414 under 415, exit -1).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "skin/UIlib.h"

namespace pages {

// A page skin: its window class name, its file and the controls the page looks up in it.
struct PageSkinSpec {
    const char* skinWindowClass;
    const char* windowClassName;
    const char* skinFile;
    std::vector<std::string> controls;
};
// The page skins of this library, in the order they were added.
const std::vector<PageSkinSpec>& PageSkinTable();
// Every page skin file with its control names, the Wi-Fi scan dialog's too (what the skin check
// reads).
std::map<std::string, std::vector<std::string>> PageSkinNamesByFile();

class CPageSkinWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    using Notifier = std::function<void(DuiLib::TNotifyUI&)>;
    CPageSkinWnd(const PageSkinSpec& spec, Notifier notify);
    ~CPageSkinWnd() override;

    // Subclasses the page's window and loads the skin; false when the skin cannot be loaded (the
    // object then deletes itself with the window, as the page still owns the handle).
    bool Attach(HWND page);
    DuiLib::CPaintManagerUI& Manager() { return m_pm; }
    // The page object is going before its window: no more notifications.
    void DetachPage() {
        m_notify = nullptr;
        m_slot = nullptr;
    }
    // Where the page keeps this object: cleared when the object goes with the window.
    void SetSlot(CPageSkinWnd** slot) { m_slot = slot; }
    // A control of the skin by name, of the kind asked for; null when the skin lacks it.
    template <class T> T* Find(const std::string& name) { return dynamic_cast<T*>(m_pm.FindControl(name)); }
    // Tab: the focus to the next enabled control of the skin.
    void MoveFocusToNext();
    void Notify(DuiLib::TNotifyUI& msg) override;
    const PageSkinSpec& Spec() const { return m_spec; }

    // Objects alive (a test sees each go with its window).
    static int Alive();

protected:
    const char* GetWindowClassName() const override { return m_spec.windowClassName; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    const PageSkinSpec& m_spec;
    Notifier m_notify;
    CPageSkinWnd** m_slot = nullptr;
    DuiLib::CPaintManagerUI m_pm;
};

// The application's start-up failure: 414 under 415 in a system box, then exit code -1.
void FailPageStart();

} // namespace pages
