/*
 * Links option dialogs to the sheet that opened them, through a host that may outlive it. Each
 * call first checks that the sheet's window still exists and does nothing once it is gone; a sheet
 * of another class gets no host.
 */
#include "property/SheetDialogHost.h"

#include "property/SetPropertySheet.h"

namespace property {

namespace {

class Host : public pages::OptionDialogHost {
public:
    explicit Host(CSetPropertySheet* sheet) : sheet_(sheet) {}
    void ChildDialogOpened() override {
        if (CSetPropertySheet* s = alive()) s->ChildDialogOpened();
    }
    void ChildDialogClosed() override {
        if (CSetPropertySheet* s = alive()) s->ChildDialogClosed();
    }
    HWND SheetWindow() const override { return alive() ? window_ : nullptr; }

private:
    // The sheet may go before a dialog that it owned: its window is looked at, not the object.
    CSetPropertySheet* alive() const {
        // The handle is taken at first use, which must come while the sheet exists. Comparing map
        // and pointer also catches a reused handle.
        if (!window_ && sheet_) window_ = sheet_->m_hWnd;
        if (!window_ || !::IsWindow(window_) || CWnd::FromHandlePermanent(window_) != sheet_) return nullptr;
        return sheet_;
    }
    CSetPropertySheet* sheet_;
    mutable HWND window_ = nullptr;
};

} // namespace

std::shared_ptr<pages::OptionDialogHost> SheetDialogHost(pages::PageSheet* sheet) {
    auto* propertySheet = dynamic_cast<CSetPropertySheet*>(sheet);
    if (!propertySheet) return nullptr;
    return std::make_shared<Host>(propertySheet);
}

} // namespace property
