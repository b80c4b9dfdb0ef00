/*
 * Creates disabled message-only windows of a class named after this module's load address.
 * Creation registers the class first if it is not there yet, and look-up, registration, removal
 * and creation all pass the same name and module handle, so they mean the same class.
 */
#include "engine/HiddenWindow.h"

#include <dlfcn.h>

#include <cstdio>

HINSTANCE EngineModuleInstance(void) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&EngineModuleInstance), &info) == 0) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

const char* MessageWindowClassName(void) {
    // Built once, on the first call; a module loaded at 0x10000000 gives
    // "MessageWindowClass:0x10000000:0", so two modules in one process do not share a class.
    static const struct Name {
        Name() {
            snprintf(text, sizeof text, "MessageWindowClass:0x%08lX:0",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(EngineModuleInstance())));
        }
        char text[64];
    } name;
    return name.text;
}

int32_t RegisterMessageWindowClass(void) {
    WNDCLASSA wc{};
    if (GetClassInfoA(EngineModuleInstance(), MessageWindowClassName(), &wc)) return 0;
    wc.style = 0;
    wc.lpfnWndProc = MessageWindowProc;
    wc.hInstance = EngineModuleInstance();
    wc.lpszClassName = MessageWindowClassName();
    if (RegisterClassA(&wc)) return 0;
    // Another control registered it between the look-up and here: it is there, once.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? 0 : -1;
}

int32_t UnregisterMessageWindowClass(void) {
    UnregisterClassA(MessageWindowClassName(), EngineModuleInstance());
    return 0;
}

HWND CreateHiddenMessageWindow(void) {
    if (RegisterMessageWindowClass() != 0) return nullptr;
    return CreateWindowExA(0, MessageWindowClassName(), kHiddenWindowTitle, WS_DISABLED, 0, 0, 10, 10, HWND_MESSAGE,
                           nullptr, EngineModuleInstance(), nullptr);
}

LRESULT MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        // Queues WM_QUIT for the thread that destroys the window, which ends a GetMessage loop
        // running there.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
