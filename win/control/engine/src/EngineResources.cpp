/*
 * Registers the pane's background bitmap with the GDI layer on first use and removes it when
 * static objects are destroyed.
 */
#include "EngineResources.h"

#include <mutex>

#include "engine/DrawWnd.h"
#include "engine/HiddenWindow.h"
#include "gdi/Resources.h"

// Made at build time (PaneBackgroundBmp.cpp).
extern const unsigned char PaneBackgroundBmp[];
extern const size_t PaneBackgroundBmpSize;

namespace {

// Remembers whether registration succeeded, so that the destructor undoes only what was done.
struct Registration {
    ~Registration() {
        if (registered) W32UnregisterBitmapResources(EngineModuleInstance());
    }
    bool registered = false;
} registration;

} // namespace

void RegisterEngineResources() {
    static std::once_flag once;
    // Later calls do nothing, even if the first registration failed.
    std::call_once(once, [] {
        registration.registered = W32RegisterBitmapResource(EngineModuleInstance(), kPaneBackgroundBitmap,
                                                            PaneBackgroundBmp, PaneBackgroundBmpSize) != FALSE;
    });
}
