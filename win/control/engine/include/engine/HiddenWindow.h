// The hidden message window that gives a worker thread (the SIP thread, each display thread) a
// window handle: its PostBox queue address and a target for window messages. Its class is named
// after the module's load address, so that each loaded copy of the module has its own.
#pragma once

#include <cstdint>

#include "w32/windows.h"

constexpr const char* kHiddenWindowTitle = "HiddenMessageWindow";

// The module instance of the code that holds the engine (its load address).
HINSTANCE EngineModuleInstance(void);
// "MessageWindowClass:0x%08lX:0" of the module instance.
const char* MessageWindowClassName(void);
// Registers the class unless it is registered already: 0, or -1 when registration failed.
int32_t RegisterMessageWindowClass(void);
// Unregisters the class (it stays while windows of it live): 0.
int32_t UnregisterMessageWindowClass(void);
// Registers the class when needed and creates the window on the calling thread; NULL on failure.
HWND CreateHiddenMessageWindow(void);
// WM_DESTROY posts WM_QUIT (exit code 0) to the window's thread; all else goes to DefWindowProcA.
LRESULT MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
