#include "lists/BusyBracket.h"

#include <cstdio>

#include "lists/MessageHint.h"
#include "shell/AppExports.h"
#include "shell/ControlCodes.h"
#include "shell/Texts.h"

namespace app {

void ShowBusyBox(CWnd* owner, int32_t ownerKind) {
    const bool counted = ownerKind == kBoxCloudDevice || ownerKind == kBoxLanDevice;
    auto* box = new CMessageHint(owner);
    box->m_nOwnerKind = ownerKind;
    box->m_nCounted = counted ? 1 : 0;
    if (!box->Create(266, owner)) {
        std::fprintf(stderr, "busy box not shown\n");
        return; // the box template is the program's own: this is a broken installation
    }
    box->ShowMessage(nullptr, LoadResString(kTextBusy), LoadResString(kTextBusyCaption), 0);
    if (!counted || !owner) return;
    if (MessageBoxOwner* handler = FindBoxOwner(owner->m_hWnd)) {
        handler->RaiseBoxCount();
        handler->EnableOwner(false);
    }
}

BusyBracket::BusyBracket(CCtlQORVIpcam& control, CWnd* owner, int32_t ownerKind) : control_(&control) {
    held_ = control.AcquireSessionIdleStatus() == 0;
    if (!held_) ShowBusyBox(owner, ownerKind);
}

BusyBracket::BusyBracket(CWnd* owner, int32_t ownerKind) {
    held_ = Exports().AcquireSessionIdleStatus() == 0;
    if (!held_) ShowBusyBox(owner, ownerKind);
}

BusyBracket::~BusyBracket() {
    if (!held_) return;
    if (control_)
        control_->ReleaseSessionIdleStatus();
    else
        Exports().ReleaseSessionIdleStatus();
}

} // namespace app
