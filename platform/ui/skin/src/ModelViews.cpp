// Each skin control over its model control: which model control a class is over, how the skin
// state is put into it, and how a person's acts on it come back.
#include <functional>
#include <string>

#include "skin/PaintManager.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controls/Controls.h"

namespace DuiLib {

namespace {

namespace ui = vq::ui;

// Model calls need the thread's application; without one the model controls are already gone.
bool modelLive() {
    return ui::Application::current() != nullptr;
}

// Runs fn on the control while it lives.
template <class T> auto onControl(std::weak_ptr<CControlUI*> alive, std::function<void(T&)> fn) {
    return [alive = std::move(alive), fn = std::move(fn)](auto&...) {
        if (auto p = alive.lock())
            if (auto* c = dynamic_cast<T*>(*p)) fn(*c);
    };
}

// A radio group of the model per skin option group; 0 stays "no group".
int radioGroupOf(const std::string& group) {
    if (group.empty()) return 0;
    const size_t h = std::hash<std::string>{}(group);
    return static_cast<int>(h % 0x3FFFFFFF) + 1;
}

} // namespace

std::shared_ptr<ui::View> CControlUI::CreateView() {
    return std::make_shared<ui::View>();
}

void CControlUI::BuildViews(ui::View* parentView) {
    if (!modelLive()) return;
    if (!m_pView) {
        m_pView = CreateView();
        // A person focusing the model control focuses the skin control, which tells "setfocus".
        m_pView->setFocusHook([alive = AliveRef()](bool first) {
            auto p = alive.lock();
            if (!p) return;
            CControlUI& c = **p;
            CPaintManagerUI* manager = c.GetManager();
            if (!manager) return;
            if (first)
                c.SetFocus();
            else if (manager->GetFocus() == &c)
                manager->SetFocus(nullptr);
        });
    }
    if (parentView && m_pView->superview() != parentView) parentView->addSubview(m_pView);
    UpdateView();
    if (!ChildrenHaveViews()) return;
    for (int i = 0; i < GetCount(); ++i)
        if (CControlUI* child = GetItemAt(i)) child->BuildViews(m_pView.get());
}

void CControlUI::ViewTookFocus(bool focused) {
    if (!modelLive() || !m_pView) return;
    ui::Window* window = m_pView->window();
    if (!window) return;
    if (focused && window->firstResponder() != m_pView.get() && m_pView->acceptsFirstResponder())
        window->makeFirstResponder(m_pView.get());
    else if (!focused && window->firstResponder() == m_pView.get())
        window->makeFirstResponder(nullptr);
}

void CControlUI::UpdateView() {
    if (!modelLive()) return;
    ui::View& v = *m_pView;
    if (v.name() != m_sName) v.setName(m_sName);
    // The model's frame is in its superview's coordinates; the skin's rectangles in the window's.
    const RECT origin = m_pParent ? m_pParent->GetPos() : RECT{};
    const ui::Rect frame{double(m_rcItem.left - origin.left), double(m_rcItem.top - origin.top),
                         double(m_rcItem.right - m_rcItem.left), double(m_rcItem.bottom - m_rcItem.top)};
    if (!(v.frame() == frame)) v.setFrame(frame);
    v.setHidden(!m_bVisible);
    v.setEnabled(m_bEnabled);
    if (v.tooltip() != m_sToolTip) v.setTooltip(m_sToolTip);
    if (v.userData() != m_sUserData) v.setUserData(m_sUserData);
}

// ---- Labels and texts -----------------------------------------------------------------------------
std::shared_ptr<ui::View> CLabelUI::CreateView() {
    return std::make_shared<ui::Label>();
}

void CLabelUI::UpdateView() {
    CControlUI::UpdateView();
    if (auto* label = dynamic_cast<ui::Label*>(m_pView.get()); label && label->text() != GetShownText())
        label->setText(GetShownText());
}

std::shared_ptr<ui::View> CListHeaderItemUI::CreateView() {
    return std::make_shared<ui::Label>();
}

void CListHeaderItemUI::UpdateView() {
    CControlUI::UpdateView();
    if (auto* label = dynamic_cast<ui::Label*>(m_pView.get()); label && label->text() != GetText())
        label->setText(GetText());
}

void CListTextElementUI::UpdateView() {
    CControlUI::UpdateView();
    // The cells as last shown, one line with a tab between columns.
    std::string line;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (i) line += '\t';
        line += StripSkinMarkup(m_shown[i]);
    }
    if (m_shown.empty()) line = GetShownText();
    if (auto* label = dynamic_cast<ui::Label*>(m_pView.get()); label && label->text() != line) label->setText(line);
}

// ---- Buttons and options --------------------------------------------------------------------------
std::shared_ptr<ui::View> CButtonUI::CreateView() {
    auto button = std::make_shared<ui::Button>();
    button->setAction(onControl<CButtonUI>(AliveRef(), [](CButtonUI& c) { c.Activate(); }));
    return button;
}

void CButtonUI::UpdateView() {
    CControlUI::UpdateView();
    auto* button = dynamic_cast<ui::Button*>(m_pView.get());
    if (!button) return;
    if (button->title() != GetShownText()) button->setTitle(GetShownText());
    if (button->image() != m_sBkImage) button->setImages(m_sBkImage);
}

std::shared_ptr<ui::View> COptionUI::CreateView() {
    auto button = std::make_shared<ui::Button>(std::string(), ui::Rect{},
                                               m_sGroup.empty() ? ui::ButtonKind::Check : ui::ButtonKind::Radio);
    button->setRadioGroup(radioGroupOf(m_sGroup));
    // The model moved its own state on; the option's answer puts it right again.
    button->setAction(onControl<COptionUI>(AliveRef(), [](COptionUI& c) {
        c.Activate();
        c.ViewChanged();
    }));
    return button;
}

void COptionUI::UpdateView() {
    CButtonUI::UpdateView();
    auto* button = dynamic_cast<ui::Button*>(m_pView.get());
    if (!button) return;
    button->setRadioGroup(radioGroupOf(m_sGroup));
    const ui::ButtonState state = m_bSelected ? ui::ButtonState::On : ui::ButtonState::Off;
    if (button->state() != state) button->setState(state);
}

// ---- Edit and slider ------------------------------------------------------------------------------
std::shared_ptr<ui::View> CEditUI::CreateView() {
    auto field = std::make_shared<ui::TextField>();
    field->setTextChangedAction(onControl<CEditUI>(AliveRef(), [field = field.get()](CEditUI& c) {
        if (!c.IsEnabled() || c.IsReadOnly()) {
            c.ViewChanged();
            return;
        }
        const std::string before = c.GetText();
        c.SetText(field->value());
        if (c.GetText() != before && c.GetManager()) c.GetManager()->SendNotify(&c, "textchanged");
    }));
    field->setReturnAction(onControl<CEditUI>(AliveRef(), [](CEditUI& c) {
        if (c.GetManager()) c.GetManager()->SendNotify(&c, "return");
    }));
    return field;
}

void CEditUI::UpdateView() {
    CControlUI::UpdateView();
    auto* field = dynamic_cast<ui::TextField*>(m_pView.get());
    if (!field) return;
    if (field->isSecure() != m_bPassword) field->setSecure(m_bPassword);
    if (field->isEditable() == m_bReadOnly) field->setEditable(!m_bReadOnly);
    if (field->maxLength() != static_cast<size_t>(m_iMaxChar)) field->setMaxLength(static_cast<size_t>(m_iMaxChar));
    if (field->value() != m_sText) field->setValue(m_sText);
}

std::shared_ptr<ui::View> CSliderUI::CreateView() {
    auto slider = std::make_shared<ui::Slider>(std::string(), ui::Rect{}, m_nMin, m_nMax);
    slider->setStep(1);
    slider->setAction(onControl<CSliderUI>(AliveRef(), [s = slider.get()](CSliderUI& c) {
        c.SetValue(static_cast<int>(s->value() + 0.5), true);
        c.ViewChanged();
    }));
    return slider;
}

void CSliderUI::UpdateView() {
    CControlUI::UpdateView();
    auto* slider = dynamic_cast<ui::Slider*>(m_pView.get());
    if (!slider) return;
    if (slider->minValue() != m_nMin || slider->maxValue() != m_nMax) slider->setRange(m_nMin, m_nMax);
    if (slider->value() != m_nValue) slider->setValue(m_nValue);
}

// ---- Combo ----------------------------------------------------------------------------------------
std::shared_ptr<ui::View> CComboUI::CreateView() {
    // The box shows the chosen item; a click on it opens the drop-down as a press on the skin does.
    auto button = std::make_shared<ui::Button>();
    button->setAction(onControl<CComboUI>(AliveRef(), [](CComboUI& c) { c.DropDown(); }));
    return button;
}

void CComboUI::UpdateView() {
    CControlUI::UpdateView();
    if (auto* button = dynamic_cast<ui::Button*>(m_pView.get()); button && button->title() != GetText())
        button->setTitle(GetText());
}

} // namespace DuiLib
