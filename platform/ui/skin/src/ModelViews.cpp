// Each skin control over its model control: which model control a class is over, how the skin
// state is put into it, and how a person's acts on it come back.
#include <algorithm>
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

// The model's observers (the Qt windows) hear of changes when a pass of its loop ends. A change
// made from a window's message (a list filled on "windowinit") comes in no pass, so one is asked
// for, once until it has run.
void askForPass() {
    static ui::Application* asked = nullptr;
    ui::Application* app = ui::Application::current();
    if (!app || asked == app) return;
    asked = app;
    app->loop().post([] { asked = nullptr; });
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
    askForPass();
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
    auto* label = dynamic_cast<ui::Label*>(m_pView.get());
    if (!label) return;
    // A label showing HTML shows its "<i image>" icons and "<a>" links as the model's marked text.
    const std::string shown = GetShownText();
    const bool marked = m_bShowHtml && shown.find('<') != std::string::npos;
    if (label->text() == shown && label->isMarked() == marked) return;
    if (marked)
        label->setMarkup(shown);
    else
        label->setText(shown);
}

std::shared_ptr<ui::View> CListHeaderItemUI::CreateView() {
    return std::make_shared<ui::Label>();
}

void CListHeaderItemUI::UpdateView() {
    CControlUI::UpdateView();
    if (auto* label = dynamic_cast<ui::Label*>(m_pView.get()); label && label->text() != GetText())
        label->setText(GetText());
}

std::shared_ptr<ui::View> CListTextElementUI::CreateView() {
    auto row = std::make_shared<ui::View>();
    // A person's press, double click and right click on the row's model view reach its list as
    // the skin's own mouse messages would (selection, "itemclick", "itemactivate", "menu").
    row->setEventHandler([alive = AliveRef()](const ui::Event& e) {
        const bool left = e.type == ui::EventType::MouseDown, right = e.type == ui::EventType::RightMouseDown;
        if (!left && !right) return false;
        auto p = alive.lock();
        auto* element = p ? dynamic_cast<CListTextElementUI*>(*p) : nullptr;
        if (!element || !element->GetOwnerList()) return false;
        TEventUI event;
        event.Type = right ? UIEVENT_RBUTTONDOWN : e.clickCount >= 2 ? UIEVENT_DBLCLICK : UIEVENT_BUTTONDOWN;
        event.pSender = element;
        element->GetOwnerList()->RowEvent(element, event);
        return true;
    });
    return row;
}

void CListTextElementUI::UpdateView() {
    if (m_bAskingCells) return;
    // The model draws the row itself (no paint reaches it there), so the cells are asked here.
    CListUI* list = m_pOwner;
    CListHeaderUI* header = list ? list->GetHeader() : nullptr;
    const int columns = header ? std::max(header->GetCount(), 1) : 1;
    if (list && m_bVisible) {
        IListCallbackUI* callback = list->GetTextCallback();
        std::vector<std::string> shown(static_cast<size_t>(columns));
        m_bAskingCells = true;
        for (int column = 0; column < columns; ++column)
            shown[static_cast<size_t>(column)] =
                callback ? callback->GetItemText(this, m_iIndex, column) : (column == 0 ? GetText() : std::string());
        m_bAskingCells = false;
        m_shown = std::move(shown);
    }
    CControlUI::UpdateView();
    ui::View& row = *m_pView;
    const auto cellCount = static_cast<size_t>(m_shown.empty() ? 1 : m_shown.size());
    for (size_t column = 0; column < cellCount; ++column) {
        const std::string text = m_shown.empty() ? GetShownText() : m_shown[column];
        const std::string image = SkinCellImage(text);
        // Each cell under its header item, in the row's coordinates (the whole row without one).
        RECT cell = m_rcItem;
        if (header && header->GetItemAt(static_cast<int>(column))) {
            cell.left = header->GetItemAt(static_cast<int>(column))->GetPos().left;
            cell.right = header->GetItemAt(static_cast<int>(column))->GetPos().right;
        }
        cell.left += 3;
        const double width = double(std::max<LONG>(cell.right - cell.left, 0));
        const double height = double(m_rcItem.bottom - m_rcItem.top);
        const double side = std::min(width, height); // an image keeps its shape, centred in height
        const ui::Rect frame = image.empty()
                                   ? ui::Rect{double(cell.left - m_rcItem.left), 0.0, width, height}
                                   : ui::Rect{double(cell.left - m_rcItem.left), (height - side) / 2, side, side};
        std::shared_ptr<ui::View> view = column < row.subviews().size() ? row.subviews()[column] : nullptr;
        const bool wantImage = !image.empty();
        if (view && (dynamic_cast<ui::ImageView*>(view.get()) != nullptr) != wantImage) {
            // The cell changed kind: it and the cells after it are made again, in order.
            while (row.subviews().size() > column) {
                std::shared_ptr<ui::View> last = row.subviews().back();
                last->removeFromSuperview();
            }
            view = nullptr;
        }
        if (!view) {
            if (wantImage)
                view = std::make_shared<ui::ImageView>();
            else
                view = std::make_shared<ui::Label>();
            row.addSubview(view);
        }
        if (!(view->frame() == frame)) view->setFrame(frame);
        if (auto* iv = dynamic_cast<ui::ImageView*>(view.get())) {
            if (iv->imageName() != image) iv->setImageNamed(image);
        } else if (auto* label = dynamic_cast<ui::Label*>(view.get())) {
            const std::string shown = StripSkinMarkup(text);
            if (label->text() != shown) label->setText(shown);
        }
    }
    while (row.subviews().size() > cellCount) {
        std::shared_ptr<ui::View> last = row.subviews().back();
        last->removeFromSuperview();
    }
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
