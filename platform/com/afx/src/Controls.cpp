// The system's "BUTTON", "EDIT" and "STATIC" classes (instance NULL) as far as dialog templates need
// them, registered at the first dialog unless another layer registered them first (GDI's "STATIC"
// paints; this one only keeps its text): a button tells its parent WM_COMMAND BN_CLICKED when
// clicked (a release over it after a press, or BM_CLICK); an edit field keeps its text and takes
// typed characters.
#include <string>
#include <vector>

#include "afx/AfxDefs.h"

namespace {

constexpr const char* kPressedProp = "AfxButtonPressed";

void notifyClicked(HWND button) {
    HWND parent = GetParent(button);
    if (!parent) return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        SetPropA(hwnd, kPressedProp, reinterpret_cast<HANDLE>(1));
        return 0;
    case WM_LBUTTONUP: {
        const bool pressed = RemovePropA(hwnd, kPressedProp) != nullptr;
        RECT client{};
        GetClientRect(hwnd, &client);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (pressed && x >= client.left && x < client.right && y >= client.top && y < client.bottom)
            notifyClicked(hwnd);
        return 0;
    }
    case BM_CLICK:
        if (IsWindowEnabled(hwnd)) notifyClicked(hwnd);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) {
        const char c = static_cast<char>(wParam);
        const int length = GetWindowTextLengthA(hwnd);
        std::vector<char> text(static_cast<size_t>(length) + 1, 0);
        GetWindowTextA(hwnd, text.data(), length + 1);
        std::string now(text.data());
        if (c == '\b') {
            if (!now.empty()) now.pop_back();
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            now.push_back(c);
        } else {
            return 0; // other control characters are no text
        }
        SetWindowTextA(hwnd, now.c_str());
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers name with proc unless a class of that name exists; whether this registered it.
bool registerUnlessKnown(const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    if (GetClassInfoA(nullptr, name, &wc)) return false;
    wc = WNDCLASSA{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

struct SystemClasses {
    bool button, edit, label;
    SystemClasses()
        : button(registerUnlessKnown("BUTTON", ButtonProc)), edit(registerUnlessKnown("EDIT", EditProc)),
          label(registerUnlessKnown("STATIC", DefWindowProcA)) {}
    ~SystemClasses() {
        if (button) UnregisterClassA("BUTTON", nullptr);
        if (edit) UnregisterClassA("EDIT", nullptr);
        if (label) UnregisterClassA("STATIC", nullptr);
    }
};

} // namespace

namespace afx {
// Referenced by the dialog code so that a static library keeps this file.
void EnsureSystemControlClasses() {
    static SystemClasses classes;
}
} // namespace afx
