// Skin markup into control trees; the markup is read once per builder and reused.
#include "skin/DialogBuilder.h"

#include <functional>
#include <map>

namespace DuiLib {

namespace {

// Elements of a Window that are not controls: resources for drawing, kept by nobody here.
bool isResourceElement(const std::string& cls) {
    // Both walks in build skip these names, so they can stand under any element, even one that
    // holds no controls.
    return cls == "Font" || cls == "Image" || cls == "Default" || cls == "Include";
}

} // namespace

// Returns a new control that the caller owns, or null for a class it does not know.
CControlUI* CreateBuiltinControl(const std::string& cls) {
    static const std::map<std::string, std::function<CControlUI*()>> table{
        {"Control", [] { return new CControlUI; }},
        {"Label", [] { return new CLabelUI; }},
        {"Text", [] { return new CTextUI; }},
        {"Button", [] { return new CButtonUI; }},
        {"Option", [] { return new COptionUI; }},
        {"CheckBox", [] { return new CCheckBoxUI; }},
        {"Edit", [] { return new CEditUI; }},
        {"Slider", [] { return new CSliderUI; }},
        {"ScrollBar", [] { return new CScrollBarUI; }},
        {"Container", [] { return new CContainerUI; }},
        {"VerticalLayout", [] { return new CVerticalLayoutUI; }},
        {"HorizontalLayout", [] { return new CHorizontalLayoutUI; }},
        {"TabLayout", [] { return new CTabLayoutUI; }},
        {"List", [] { return new CListUI; }},
        {"ListHeader", [] { return new CListHeaderUI; }},
        {"ListHeaderItem", [] { return new CListHeaderItemUI; }},
        {"ListLabelElement", [] { return new CListLabelElementUI; }},
        {"ListTextElement", [] { return new CListTextElementUI; }},
        {"ListContainerElement", [] { return new CListContainerElementUI; }},
        {"Combo", [] { return new CComboUI; }},
    };
    auto it = table.find(cls);
    return it == table.end() ? nullptr : it->second();
}

// The first character decides what xml is: "<" means the markup itself, anything else the name of
// a resource to load. The unnamed string parameter is ignored.
CControlUI* CDialogBuilder::Create(const std::string& xml, const std::string&, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
    std::string bytes;
    std::string file = xml;
    if (!xml.empty() && xml[0] == '<') {
        bytes = xml;
        file = "(markup)";
    } else if (!CPaintManagerUI::LoadResource(xml, bytes)) {
        m_fault = SkinFault{SkinError::NotFound, xml, 0, "skin file not found"};
        // Any failure drops the earlier markup too, so a later Create without text fails rather
        // than rebuilding the previous skin.
        m_markup.reset();
        return nullptr;
    }
    // The text is read into a fresh object that replaces m_markup only after ReadSkin succeeds.
    auto markup = std::make_shared<SkinMarkup>();
    if (!ReadSkin(bytes, file, *markup, m_fault)) {
        m_markup.reset();
        return nullptr;
    }
    m_markup = std::move(markup);
    return build(callback, manager, parent);
}

// Builds another tree from the markup already read, without loading or parsing again. It needs an
// earlier successful Create with text.
CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* callback, CPaintManagerUI* manager, CControlUI* parent) {
    if (!m_markup) {
        m_fault = SkinFault{SkinError::NotFound, "", 0, "no skin read"};
        return nullptr;
    }
    return build(callback, manager, parent);
}

CControlUI* CDialogBuilder::build(IDialogBuilderCallback* callback, CPaintManagerUI* manager, CControlUI* parent) {
    const SkinMarkup& markup = *m_markup;
    const std::string& file = markup.file;
    // The Window's own attributes belong to the manager.
    if (manager)
        for (const auto& [name, value] : markup.window.attributes)
            if (!manager->SetWindowAttribute(name, value)) {
                m_fault = SkinFault{SkinError::UnknownAttribute, file, markup.window.line,
                                    "unknown attribute \"" + name + "\" of Window"};
                return nullptr;
            }

    // A std::function rather than plain auto, because the lambda calls itself for child nodes.
    // Until it returns, it owns the control it made; deleting that control on failure also frees
    // the children already added.
    std::function<CControlUI*(const SkinNode&)> make = [&](const SkinNode& node) -> CControlUI* {
        CControlUI* control = CreateBuiltinControl(node.cls);
        // The callback is asked only about names the table does not have, so it can add classes
        // but not replace built-in ones.
        if (!control && callback) control = callback->CreateControl(node.cls);
        if (!control) {
            m_fault = SkinFault{SkinError::UnknownClass, file, node.line, "unknown control class \"" + node.cls + "\""};
            return nullptr;
        }
        // Attributes come before children because some containers need them by then: a list gives
        // its header the item height, and a tab layout shows the page chosen by selectedid.
        for (const auto& [name, value] : node.attributes)
            if (!control->SetAttribute(name, value)) {
                m_fault = SkinFault{SkinError::UnknownAttribute, file, node.line,
                                    "bad attribute " + name + "=\"" + value + "\" of " + node.cls};
                delete control;
                return nullptr;
            }
        auto* container = dynamic_cast<CContainerUI*>(control);
        for (const SkinNode& child : node.children) {
            if (isResourceElement(child.cls)) continue;
            // Tested only when a real child turns up, so a button with a Font inside passes while
            // a button within a button is a fault.
            if (!container) {
                m_fault = SkinFault{SkinError::UnknownClass, file, child.line, node.cls + " holds no controls"};
                delete control;
                return nullptr;
            }
            CControlUI* c = make(child);
            // The failed inner call has already set m_fault with the line of the real cause, so it
            // is not overwritten here.
            if (!c) {
                delete control;
                return nullptr;
            }
            if (!container->Add(c)) {
                m_fault = SkinFault{SkinError::BadValue, file, child.line, child.cls + " cannot go into " + node.cls};
                // A refused child was never taken over, so deleting the parent would not free it.
                delete c;
                delete control;
                return nullptr;
            }
        }
        return control;
    };

    // The first control under Window is the tree; a parent takes every one.
    CControlUI* first = nullptr;
    for (const SkinNode& node : markup.window.children) {
        if (isResourceElement(node.cls)) continue;
        // Runs for each top-level control, even those dropped below, so a mistake in a surplus
        // tree still fails the build.
        CControlUI* c = make(node);
        if (!c) return nullptr;
        if (auto* container = dynamic_cast<CContainerUI*>(parent)) {
            if (!container->Add(c)) {
                delete c;
                m_fault = SkinFault{SkinError::BadValue, file, node.line, node.cls + " cannot go into its parent"};
                return nullptr;
            }
            if (!first) first = c;
            continue;
        }
        if (first) {
            delete c;
            continue; // without a parent only the first tree is taken
        }
        first = c;
    }
    // A successful build resets the fault, so one left from an earlier attempt is not mistaken for
    // a new one.
    if (!first)
        m_fault = SkinFault{SkinError::NoWindow, file, markup.window.line, "no control in Window"};
    else
        m_fault = SkinFault{};
    return first;
}

} // namespace DuiLib
