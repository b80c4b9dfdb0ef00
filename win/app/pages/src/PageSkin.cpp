/*
 * Puts a DuiLib skin on an existing page window and offers helpers for reading and setting skin
 * controls. Attach() subclasses the window, builds the control tree and from then on lets the
 * paint manager see messages first, while control notifications go on to the owner. When the
 * window goes, the owner is told and the skin object deletes itself. The control helpers accept a
 * null or wrongly typed control, so a skin without some control does not crash its page.
 */
#include "pages/PageSkin.h"

#include <cstdio>
#include <set>
#include <vector>

#include "shell/Texts.h"

namespace pages {

namespace {

int g_pageSkinsAlive = 0;

bool takesFocus(const DuiLib::CControlUI* control) {
    static const std::set<std::string> classes{"EditUI", "ButtonUI", "OptionUI", "CheckBoxUI", "ComboUI"};
    return classes.count(control->GetClass()) != 0;
}

// Walks the tree depth first with a parent before its children, so Tab follows the order of the
// skin. A hidden or disabled control takes its whole subtree out.
void collectFocusable(DuiLib::CControlUI* control, std::vector<DuiLib::CControlUI*>& out) {
    if (!control || !control->IsVisible() || !control->IsEnabled()) return;
    if (takesFocus(control)) out.push_back(control);
    for (int i = 0; i < control->GetCount(); ++i)
        collectFocusable(control->GetItemAt(i), out);
}

} // namespace

CPageSkinWnd::CPageSkinWnd(PageSkinOwner* owner, const SkinDialogSpec& spec) : m_pOwner(owner), m_spec(spec) {
    ++g_pageSkinsAlive;
}

CPageSkinWnd::~CPageSkinWnd() {
    --g_pageSkinsAlive;
}

int CPageSkinWnd::Alive() {
    return g_pageSkinsAlive;
}

// The window has to be subclassed first, because the paint manager is set up with its handle. If
// the skin cannot be built, the fault is kept and the subclassing undone, so the page window is
// left without this object.
bool CPageSkinWnd::Attach(HWND page) {
    if (!Subclass(page)) return false;
    m_pm.Init(m_hWnd);
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.Create(m_spec.skinFile, "", nullptr, &m_pm);
    if (!root) {
        m_fault = builder.GetLastFault();
        Unsubclass();
        return false;
    }
    const SIZE size = m_pm.GetInitSize();
    // A skin without a positive size leaves the page as large as it was.
    if (size.cx > 0 && size.cy > 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    // Set last, because the resizing above already sends messages, and the paint manager should
    // not handle them before it has its root control.
    m_attached = true;
    return true;
}

// Wraps at the end: with three controls and the focus on index 2, (2 + 1) % 3 gives 0. If the
// focus is on none of them, next stays 0 and the first one gets it.
void CPageSkinWnd::MoveFocusToNext() {
    std::vector<DuiLib::CControlUI*> order;
    collectFocusable(m_pm.GetRoot(), order);
    if (order.empty()) return;
    size_t next = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == m_pm.GetFocus()) next = (i + 1) % order.size();
    m_pm.SetFocus(order[next]);
}

void CPageSkinWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (m_pOwner) m_pOwner->OnPageSkinNotify(msg);
}

LRESULT CPageSkinWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    if (m_attached && m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// The owner hears of it before the delete and has to drop its pointer then. The object must
// therefore come from new.
void CPageSkinWnd::OnFinalMessage(HWND) {
    if (m_pOwner) m_pOwner->OnPageSkinGone();
    delete this;
}

// Does not return: it logs the fault, shows the message and ends the process.
void FailPageStart(const SkinDialogSpec& spec, const DuiLib::SkinFault* fault) {
    std::fprintf(stderr, "skin window %s: %s\n", spec.windowClassName, fault ? fault->text().c_str() : "not made");
    ::MessageBoxA(nullptr, LoadResString(kTextInitFailed).c_str(), LoadResString(kTextError).c_str(), MB_OK);
    ::ExitProcess(static_cast<UINT>(-1));
}

// False means that the control is not a combo, the index has no item or the combo refused the
// choice.
bool SelectComboIndex(DuiLib::CControlUI* control, int index) {
    auto* combo = dynamic_cast<DuiLib::CComboUI*>(control);
    if (!combo) return false;
    DuiLib::CControlUI* item = combo->GetItemAt(index);
    if (!item) return false;
    // A hidden item keeps its index: shown for the choice, hidden again on the item itself so that
    // the combo keeps it chosen.
    const bool hidden = !item->IsVisible();
    if (hidden) item->SetVisible(true);
    const bool selected = combo->SelectItem(index, false);
    if (hidden) item->SetVisible(false);
    return selected;
}

// The fallback covers both a control that is not a combo and a combo with nothing chosen.
int ComboIndex(DuiLib::CControlUI* control, int fallback) {
    auto* combo = dynamic_cast<DuiLib::CComboUI*>(control);
    if (!combo || combo->GetCurSel() < 0) return fallback;
    return combo->GetCurSel();
}

bool OptionSelected(DuiLib::CControlUI* control) {
    auto* option = dynamic_cast<DuiLib::COptionUI*>(control);
    return option && option->IsSelected();
}

void SelectOption(DuiLib::CControlUI* control, bool selected) {
    if (auto* option = dynamic_cast<DuiLib::COptionUI*>(control)) option->Selected(selected, false);
}

std::string ControlText(DuiLib::CControlUI* control) {
    return control ? control->GetText() : std::string();
}

void SetControlText(DuiLib::CControlUI* control, const std::string& text) {
    if (control) control->SetText(text);
}

void SetControlVisible(DuiLib::CControlUI* control, bool visible) {
    if (control) control->SetVisible(visible);
}

} // namespace pages
