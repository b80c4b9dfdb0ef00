// The base control and the leaf controls: state, attributes, pointer and key handling.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "SkinValues.h"
#include "skin/PaintManager.h"
#include "ui/Application.h"
#include "ui/View.h"

namespace DuiLib {

CControlUI::CControlUI() = default;

// What m_pAlive points to is nulled before anything else, so code sharing that pointer can tell
// that the control is gone even while the rest of the teardown runs.
CControlUI::~CControlUI() {
    *m_pAlive = nullptr;
    if (m_pManager) m_pManager->ReapControl(this);
    // Its model control leaves the window with it (without an application it is gone already).
    if (m_pView && vq::ui::Application::current()) m_pView->removeFromSuperview();
}

// True means the attribute was taken, false that the name is unknown or the value did not parse.
// The state flags are written directly, without the focus, view and layout steps of SetVisible and
// SetEnabled.
bool CControlUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "name")
        m_sName = value;
    else if (name == "text")
        SetText(value);
    else if (name == "tooltip")
        m_sToolTip = value;
    else if (name == "userdata")
        m_sUserData = value;
    else if (name == "visible")
        m_bVisible = BoolValue(value);
    else if (name == "enabled")
        m_bEnabled = BoolValue(value);
    else if (name == "float")
        m_bFloat = BoolValue(value);
    else if (name == "mouse")
        m_bMouseEnabled = BoolValue(value);
    else if (name == "width")
        return ParseInt(value, m_cxyFixed.cx);
    else if (name == "height")
        return ParseInt(value, m_cxyFixed.cy);
    else if (name == "pos") {
        if (!ParseRect(value, m_rcFloat)) return false;
        // The position supplies a fixed size only where none is set yet: 10,10,110,40 gives width
        // 100 and height 30, but an earlier width of 80 stays. A later width or height attribute
        // replaces the derived one.
        if (!m_cxyFixed.cx) m_cxyFixed.cx = m_rcFloat.right - m_rcFloat.left;
        if (!m_cxyFixed.cy) m_cxyFixed.cy = m_rcFloat.bottom - m_rcFloat.top;
    } else if (name == "padding")
        return ParseRect(value, m_rcPadding);
    else if (name == "bkimage" || name == "normalimage")
        m_sBkImage = value;
    else if (name == "bkcolor")
        return ParseColour(value, m_dwBackColor);
    else if (name == "bordercolor")
        return ParseColour(value, m_dwBorderColor);
    else if (name == "textcolor")
        return ParseColour(value, m_dwTextColor);
    // Look-only attributes: kept by nobody, accepted so skins may carry them.
    else if (!IsLookAttribute(name))
        return false;
    return true;
}

void CControlUI::SetText(const std::string& text) {
    m_sText = text;
    ViewChanged();
}

void CControlUI::SetVisible(bool visible) {
    // Stops repeated calls from asking for a new layout; the tab layout calls this on all its
    // pages at each switch.
    if (m_bVisible == visible) return;
    m_bVisible = visible;
    // A hidden control must not keep the keyboard, so it gives the focus up if it holds it.
    if (!visible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
    ViewChanged();
    NeedUpdate();
}

// Drops the focus like hiding does, but asks for no new layout, since the layouts place disabled
// controls like enabled ones.
void CControlUI::SetEnabled(bool enabled) {
    m_bEnabled = enabled;
    if (!enabled && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
    ViewChanged();
}

void CControlUI::SetFocus() {
    if (m_pManager) m_pManager->SetFocus(this);
}

// Negative widths become 0, which the layouts read as flexible.
void CControlUI::SetFixedWidth(int cx) {
    m_cxyFixed.cx = std::max(cx, 0);
    NeedUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
    m_cxyFixed.cy = std::max(cy, 0);
    NeedUpdate();
}

// The base only records the rectangle and reports the change. Container overrides call it first
// and then place their children within the same rectangle.
void CControlUI::SetPos(RECT rc) {
    m_rcItem = rc;
    ViewChanged();
}

// The manager may be null, as it is for a tree not yet attached, so its users in this class test
// it before each call.
void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    m_pManager = manager;
    m_pParent = parent;
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
    if (!m_bVisible || !m_bMouseEnabled) return nullptr;
    const RECT& r = m_rcItem;
    return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom ? this : nullptr;
}

CControlUI* CControlUI::FindControlByName(const std::string& name) {
    // An empty name matches nothing; otherwise a search for "" would return the first unnamed
    // control.
    return !name.empty() && m_sName == name ? this : nullptr;
}

// Focus state and view are updated before the notification, so a handler finds them settled.
// Events not handled here and not passed to the parent are dropped.
void CControlUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        ViewTookFocus(true);
        if (m_pManager) m_pManager->SendNotify(this, "setfocus");
    } else if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        ViewTookFocus(false);
        if (m_pManager) m_pManager->SendNotify(this, "killfocus");
    } else if (event.Type == UIEVENT_TIMER) {
        if (m_pManager) m_pManager->SendNotify(this, "timer", event.wParam, event.lParam);
    } else if (m_pParent) {
        // What a leaf leaves (wheel, context menu, keys) goes up, as it does on the window.
        if (event.Type == UIEVENT_SCROLLWHEEL || event.Type == UIEVENT_CONTEXTMENU || event.Type == UIEVENT_KEYDOWN)
            m_pParent->DoEvent(event);
    }
}

// The result tells whether the control was able to act, not whether anybody was told: without a
// manager it is still true. COptionUI relies on this to leave a disabled option's state alone.
bool CControlUI::Activate() {
    if (!m_bVisible || !m_bEnabled) return false;
    if (m_pManager) m_pManager->SendNotify(this, "click");
    return true;
}

void CControlUI::NeedUpdate() {
    if (m_pManager) m_pManager->NeedUpdate();
}

// ---- Labels ---------------------------------------------------------------------------------------
bool CLabelUI::SetAttribute(const std::string& name, const std::string& value) {
    // Affects only what GetShownText returns; the stored text keeps its markup.
    if (name == "showhtml")
        m_bShowHtml = BoolValue(value);
    else
        return CControlUI::SetAttribute(name, value);
    return true;
}

// Drops each braced tag and keeps the text between tags; only {n} leaves something behind, a line
// break. "a{b}c{n}d" becomes "ac", a line break and "d".
std::string StripSkinMarkup(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            out += text[i];
            continue;
        }
        const size_t end = text.find('}', i);
        // A brace that is never closed is ordinary text, and the rest of the string is kept as it
        // stands.
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        if (text.compare(i, 3, "{n}") == 0) out += '\n';
        // Puts i on the closing brace; the loop's own step then moves past it.
        i = end;
    }
    return out;
}

// Returns the file name from a cell whose whole text is one image tag, and an empty string for
// anything else. The shortest text that passes the first test is "<i x>", five characters.
std::string SkinCellImage(const std::string& text) {
    if (text.size() < 5 || text.compare(0, 3, "<i ") != 0 || text.back() != '>') return std::string();
    // The 4 taken off the length is the three-character prefix plus the closing bracket: "<i
    // a.png>" has 9 characters, so 5 are taken from position 3, "a.png".
    std::string name = text.substr(3, text.size() - 4);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // A plain file name: no markup, no path.
    if (name.empty() || name.find_first_of("<>{}/\\ ") != std::string::npos) return std::string();
    return name;
}

std::string CLabelUI::GetShownText() const {
    return m_bShowHtml ? StripSkinMarkup(GetText()) : GetText();
}

// ---- Buttons and options -----------------------------------------------------------------------------
bool CButtonUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "hotimage" || name == "pushedimage" || name == "disabledimage" || name == "focusedimage" ||
        name == "foreimage" || name == "hottextcolor" || name == "pushedtextcolor")
        return true;
    return CLabelUI::SetAttribute(name, value);
}

// A click is a press followed by a release over the same button, with m_bPressed linking the two
// events. Events not handled here go on to the label.
void CButtonUI::DoEvent(TEventUI& event) {
    if (!IsEnabled() &&
        (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_BUTTONUP || event.Type == UIEVENT_DBLCLICK)) {
        // Forgets a press begun before the button was disabled, so a release after it is enabled
        // again does not count as a click.
        m_bPressed = false;
        return; // a disabled button says nothing
    }
    if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) {
        m_bPressed = true;
        return;
    }
    if (event.Type == UIEVENT_BUTTONUP) {
        const bool was = m_bPressed;
        // Cleared before Activate, so the press is finished by the time the click handler runs.
        m_bPressed = false;
        // The base test covers visibility, mouse state and rectangle, so dragging off the button
        // before letting go cancels the click.
        if (was && CControlUI::FindControlAt(event.ptMouse)) Activate();
        return;
    }
    // Keys act at once on key down, without the press and release pairing; Activate itself turns
    // away hidden or disabled buttons.
    if (event.Type == UIEVENT_KEYDOWN && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
        Activate();
        return;
    }
    CLabelUI::DoEvent(event);
}

// Leaves the group here, while m_sGroup still exists; by the time the base destructor runs, that
// member is destroyed.
COptionUI::~COptionUI() {
    if (m_pManager && !m_sGroup.empty()) m_pManager->RemoveOptionGroup(m_sGroup, this);
}

// Selection from markup is applied without a notification, so loading a skin does not look like a
// user's choice.
bool COptionUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "group")
        SetGroup(value);
    else if (name == "selected")
        Selected(BoolValue(value), false);
    else if (name == "selectedimage" || name == "selectedhotimage")
        return true;
    else
        return CButtonUI::SetAttribute(name, value);
    return true;
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CButtonUI::SetManager(manager, parent);
    // Markup sets the group before the control is added to its parent, when there may be no
    // manager to register with. Registration is made up for here.
    if (manager && !m_sGroup.empty()) manager->AddOptionGroup(m_sGroup, this);
}

void COptionUI::SetGroup(const std::string& group) {
    // The old group has to be left before the name is overwritten, because the removal looks it up
    // by that name.
    if (m_pManager && !m_sGroup.empty()) m_pManager->RemoveOptionGroup(m_sGroup, this);
    m_sGroup = group;
    if (m_pManager && !m_sGroup.empty()) m_pManager->AddOptionGroup(m_sGroup, this);
}

// The early return also bounds the recursion: the new state is stored first, and the members
// turned off below are called with false, which never walks the group again.
void COptionUI::Selected(bool selected, bool notify) {
    if (m_bSelected == selected) return;
    m_bSelected = selected;
    ViewChanged();
    // Others are cleared before this option reports. Choosing B while A is chosen sends
    // selectchanged with 0 for A and then with 1 for B. The static cast needs groups to hold
    // nothing but COptionUI objects.
    if (selected && m_pManager && !m_sGroup.empty())
        for (CControlUI* other : m_pManager->GetOptionGroup(m_sGroup))
            if (other != this) static_cast<COptionUI*>(other)->Selected(false, notify);
    if (notify && m_pManager) m_pManager->SendNotify(this, "selectchanged", selected ? 1 : 0);
}

// The click notification is sent before the selection changes, so selectchanged follows it.
bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    // A group option stays chosen when clicked again; a lone one toggles.
    Selected(m_sGroup.empty() ? !m_bSelected : true);
    return true;
}

// ---- Edit ---------------------------------------------------------------------------------------------
bool CEditUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "maxchar") {
        int n = 0;
        if (!ParseInt(value, n)) return false;
        SetMaxChar(n);
    } else if (name == "password")
        m_bPassword = BoolValue(value);
    else if (name == "readonly")
        m_bReadOnly = BoolValue(value);
    else if (name == "numberonly" || name == "nativebkcolor")
        return true;
    else
        return CLabelUI::SetAttribute(name, value);
    return true;
}

// A new limit applies to text already present by cutting its end. Negative limits become 0, which
// leaves the edit empty.
void CEditUI::SetMaxChar(int maxChar) {
    m_iMaxChar = std::max(maxChar, 0);
    if (static_cast<int>(m_sText.size()) > m_iMaxChar) m_sText.resize(static_cast<size_t>(m_iMaxChar));
    ViewChanged();
}

// Text set by code is cut to the limit without a notification; textchanged comes from typing
// alone.
void CEditUI::SetText(const std::string& text) {
    m_sText = text.substr(0, static_cast<size_t>(m_iMaxChar));
    ViewChanged();
}

std::string CEditUI::GetShownText() const {
    return m_bPassword ? std::string(m_sText.size(), '*') : m_sText;
}

void CEditUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) {
        // A press is used up in either case, but only an enabled edit takes the focus.
        if (IsEnabled()) SetFocus();
        return;
    }
    if (event.Type == UIEVENT_CHAR && IsEnabled() && !m_bReadOnly) {
        // The copy tells whether the key changed anything. Backspace on an empty edit, or a
        // character typed at the limit, leaves the text equal and sends nothing.
        const std::string before = m_sText;
        if (event.chKey == VK_BACK) {
            if (!m_sText.empty()) m_sText.pop_back();
        } else if (event.chKey == VK_RETURN) {
            // Return is reported and not inserted, so the text stays a single line when typed.
            if (m_pManager) m_pManager->SendNotify(this, "return");
            return;
        } else if (event.chKey >= 0x20 && event.chKey != 0x7F && static_cast<int>(m_sText.size()) < m_iMaxChar) {
            m_sText += static_cast<char>(event.chKey);
        }
        if (m_sText != before) ViewChanged();
        if (m_sText != before && m_pManager) m_pManager->SendNotify(this, "textchanged");
        return;
    }
    CLabelUI::DoEvent(event);
}

// ---- Slider -------------------------------------------------------------------------------------------
bool CSliderUI::SetAttribute(const std::string& name, const std::string& value) {
    int n = 0;
    if (name == "min" || name == "max" || name == "value") {
        if (!ParseInt(value, n)) return false;
        if (name == "min") m_nMin = n;
        if (name == "max") m_nMax = n;
        if (name == "value") m_nValue = n;
        // The value is brought back into range after each of the three attributes. The upper bound
        // is never taken below the minimum, since std::clamp requires ordered bounds: with min 50
        // and max 10 the range is just 50.
        m_nValue = std::clamp(m_nValue, m_nMin, std::max(m_nMin, m_nMax));
        return true;
    }
    if (name == "thumbimage" || name == "thumbsize" || name == "step" || name == "hor") return true;
    return CControlUI::SetAttribute(name, value);
}

// Values out of range are pulled to the nearest end. If the result equals the current value,
// neither the view nor a listener hears of it.
void CSliderUI::SetValue(int value, bool notify) {
    value = std::clamp(value, m_nMin, std::max(m_nMin, m_nMax));
    if (value == m_nValue) return;
    m_nValue = value;
    ViewChanged();
    if (notify && m_pManager) m_pManager->SendNotify(this, "valuechanged");
}

void CSliderUI::DoEvent(TEventUI& event) {
    if ((event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_BUTTONUP) && IsEnabled()) {
        const int width = m_rcItem.right - m_rcItem.left;
        // A slider without width has no positions to map, and the guard also keeps the division
        // below from dividing by zero.
        if (width > 0) {
            const int64_t at = event.ptMouse.x - m_rcItem.left;
            // Maps the pointer linearly to the range: at 50 in a slider 200 wide with range 0 to
            // 100, the value is 50 * 100 / 200 = 25. The 64-bit offset keeps the product from
            // overflowing. A release beyond either end is clamped by SetValue.
            SetValue(m_nMin + static_cast<int>(at * (m_nMax - m_nMin) / width), true);
        }
        return;
    }
    CControlUI::DoEvent(event);
}

} // namespace DuiLib
