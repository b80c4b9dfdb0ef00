// The paint manager: one per skin window. It owns the control tree built from the skin, hands the
// window's messages to controls (pointer, keys, wheel, timers), keeps focus and capture among them,
// delivers notifications to the window's notifiers, at once or posted, draws the tree into the
// window's pixels on WM_PAINT, shows tooltips, and follows the maximised state. When the window is
// in the model (a W32WindowMirror runs on the thread) the tree's model controls are its content.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "skin/Controls.h"

namespace vq::ui {
class SkinArchive;
}

namespace DuiLib {

struct TNotifyUI {
    std::string sType;
    std::string sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees each message before the controls do; bHandled stops it there.
class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// The message a manager posts to its own window to deliver queued notifications.
inline constexpr UINT WMU_SKIN_NOTIFY = WM_APP + 0x3F0;

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void Init(HWND hWnd);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    // Takes the tree (deleting the one it had) and lays it out in the client area.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return m_pRoot; }
    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    bool AddMessageFilter(IMessageFilterUI* filter);
    bool RemoveMessageFilter(IMessageFilterUI* filter);

    CControlUI* FindControl(const std::string& name) const;
    // Client coordinates.
    CControlUI* FindControl(POINT pt) const;

    // The window's skin-level attributes (the Window element): caption band as four margins, round
    // corners, size limits.
    RECT GetCaptionRect() const { return m_rcCaption; }
    void SetCaptionRect(RECT rc) { m_rcCaption = rc; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy) { m_szInitWindowSize = SIZE{cx, cy}; }
    // Applies a Window element's attribute; false for one it does not know.
    bool SetWindowAttribute(const std::string& name, const std::string& value);

    // Handles what the controls take; false leaves the message to the window's default.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // Lays the tree out in the window's client area again.
    void NeedUpdate();
    // A paint pass over what is shown, drawn into the window's pixels.
    void Paint();
    // The context of the paint pass under way, else null.
    HDC GetPaintDC() const { return m_hDcPaint; }

    // Tooltips: resting the pointer kToolTipDelayMs over a control with a tooltip shows it in a
    // tool window below the pointer (inside the work area); moving to another control, a press,
    // the pointer leaving or the window losing the focus hides it.
    static constexpr UINT kToolTipDelayMs = 500;
    HWND GetToolTipWindow() const { return m_hwndTooltip; }
    // The text shown, empty while none is.
    std::string GetShownToolTip() const;

    // After a size change: with the window maximised "restorebtn" shows and "maxbtn" hides, else
    // the reverse (when the skin has them).
    void UpdateMaximiseButtons();

    // bAsync posts it: it reaches the notifiers after the handler now running has returned.
    void SendNotify(CControlUI* pControl, const std::string& type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);
    void SendNotify(TNotifyUI& msg, bool bAsync = false);

    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* control);
    // Timers per control, on the window's timers (WM_TIMER).
    bool SetTimer(CControlUI* control, UINT id, UINT elapseMs);
    bool KillTimer(CControlUI* control, UINT id);
    void KillTimer(CControlUI* control);

    // Option groups.
    void AddOptionGroup(const std::string& group, CControlUI* option);
    void RemoveOptionGroup(const std::string& group, CControlUI* option);
    std::vector<CControlUI*> GetOptionGroup(const std::string& group) const;

    // A control that is going away: focus, capture, timers and queued notifications forget it.
    void ReapControl(CControlUI* control);

    // Where skins are read: a folder, or a zip archive inside it (both process-wide).
    static void SetResourcePath(const std::string& path);
    static const std::string& GetResourcePath();
    static void SetResourceZip(const std::string& zipName);
    static const std::string& GetResourceZip();
    // The bytes of a skin file from the zip when one is set, else from the folder.
    static bool LoadResource(const std::string& name, std::string& bytes);

private:
    bool pointerEvent(UIEventType type, LPARAM lParam, WPARAM wParam);
    void deliver(TNotifyUI& msg);
    void attachViews();
    void hoverAt(POINT pt);
    void showToolTip();
    void hideToolTip();

    HWND m_hWndPaint = nullptr;
    HDC m_hDcPaint = nullptr;
    CControlUI* m_pHover = nullptr;    // under the pointer, for the tooltip
    CControlUI* m_pTipShown = nullptr; // whose tooltip is shown
    HWND m_hwndTooltip = nullptr;
    POINT m_ptHover{};
    bool m_bTrackingLeave = false;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pCapture = nullptr;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_filters;
    std::deque<TNotifyUI> m_posted;
    struct Timer {
        CControlUI* control;
        UINT id;
        UINT_PTR windowId;
    };
    std::vector<Timer> m_timers;
    UINT_PTR m_nextTimer = 0x4000;
    std::map<std::string, std::vector<CControlUI*>> m_groups;
    RECT m_rcCaption{};
    SIZE m_szRoundCorner{0, 0}, m_szInitWindowSize{0, 0};
};

} // namespace DuiLib
