/*
 * Packs alert and open-panel settings into requests for the running application's alerts service
 * and translates its answers into AppKit-style return codes. The sheet and modal forms share one
 * show(), differing only in the owner window and the sheet flag. The methods return nothing, so
 * the user's choice arrives through the completion alone.
 */
#include "ui/appkit/Alerts.h"

#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::ui::appkit {

void Alert::show(const Window* owner, bool sheet, std::function<void(int)> completion) const {
    AlertRequest r;
    r.style = alertStyle;
    r.title = messageText;
    r.message = informativeText;
    r.buttons = buttons_;
    r.owner = owner;
    r.sheet = sheet;
    AppKitApplication::shared().services().alerts->showAlert(r, [completion = std::move(completion)](int button) {
        // A negative index means no button was chosen. Others count on from FirstButton, so index
        // 2 gives FirstButton + 2. An empty completion is allowed.
        if (completion) completion(button < 0 ? AlertReturn::Dismissed : AlertReturn::FirstButton + button);
    });
}

void Alert::beginSheetModalForWindow(Window& window, std::function<void(int)> completion) const {
    show(&window, true, std::move(completion));
}
void Alert::runModal(std::function<void(int)> completion) const {
    show(nullptr, false, std::move(completion));
}

void OpenPanel::show(const Window* owner, bool sheet, Completion completion) const {
    ChooserRequest r;
    // When both files and folders may be chosen, the request is for files.
    r.kind = canChooseDirectories && !canChooseFiles ? ChooserKind::OpenFolder : ChooserKind::OpenFile;
    r.title = message;
    r.startFolder = directory;
    r.filters = filters;
    r.allowMultiple = allowsMultipleSelection;
    r.owner = owner;
    r.sheet = sheet;
    AppKitApplication::shared().services().alerts->showChooser(
        r, [completion = std::move(completion)](const ChooserAnswer& a) {
            if (completion) completion(a.confirmed ? ModalResult::OK : ModalResult::Cancel, a.paths);
        });
}

void OpenPanel::beginSheetModalForWindow(Window& window, Completion completion) const {
    show(&window, true, std::move(completion));
}
void OpenPanel::runModal(Completion completion) const {
    show(nullptr, false, std::move(completion));
}

} // namespace vq::ui::appkit
