// The skin reader and the dialog builder over arbitrary skin files: either a fault that names the
// file, or a control tree whose names can all be found again from its manager.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "skin/UIlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    DuiLib::SkinMarkup markup;
    DuiLib::SkinFault fault;
    const bool read = DuiLib::ReadSkin(bytes, "fuzz.xml", markup, fault);
    if (read && markup.window.cls != "Window") __builtin_trap();
    if (!read && (fault.error == DuiLib::SkinError::None || fault.file != "fuzz.xml")) __builtin_trap();
    if (!read || bytes.empty() || bytes[0] != '<') return 0;
    DuiLib::CDialogBuilder builder;
    DuiLib::CPaintManagerUI pm;
    DuiLib::CControlUI* root = builder.Create(bytes, "", nullptr, &pm);
    if (!root) {
        if (builder.GetLastFault().error == DuiLib::SkinError::None) __builtin_trap();
        return 0;
    }
    pm.AttachDialog(root);
    std::function<void(DuiLib::CControlUI*)> walk = [&](DuiLib::CControlUI* c) {
        if (!c->GetName().empty() && !pm.FindControl(c->GetName())) __builtin_trap();
        for (int i = 0; i < c->GetCount(); ++i)
            walk(c->GetItemAt(i));
    };
    walk(root);
    pm.FindControl(POINT{5, 5});
    return 0;
}
