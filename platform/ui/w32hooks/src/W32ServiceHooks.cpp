/*
 * Registers callbacks with the Win32 layer that pass shell, message box and screen calls on to the
 * UI services. The constructor sets one callback for each service it was given, with the object
 * itself as the context, and the destructor clears the same ones, so the object has to stay alive
 * while they are installed. Each static callback casts the context back, translates the arguments,
 * calls the service and turns its answer into the Win32 form.
 */
#include "ui/w32hooks/W32ServiceHooks.h"

#include <cmath>
#include <optional>

#include "w32/windows.h"

namespace vq::ui {
namespace {

constexpr int kShellDone = 42; // any value above 32 means done

// The two lists run in parallel: the alert answers with an index into titles, and the same index
// picks the id.
struct BoxButtons {
    std::vector<std::string> titles;
    std::vector<int> ids;
    int dismissed; // the answer when the box is closed without a button
};

// Only the button bits of type count; the icon bits are left to StyleOf. MB_YESNO | MB_ICONWARNING
// thus gives Yes and No here and a warning there. MB_OK and unknown values get a single OK.
BoxButtons ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{"OK", "Cancel"}, {IDOK, IDCANCEL}, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {{"Abort", "Retry", "Ignore"}, {IDABORT, IDRETRY, IDIGNORE}, IDABORT};
    case MB_YESNOCANCEL:
        return {{"Yes", "No", "Cancel"}, {IDYES, IDNO, IDCANCEL}, IDCANCEL};
    case MB_YESNO:
        return {{"Yes", "No"}, {IDYES, IDNO}, IDNO};
    case MB_RETRYCANCEL:
        return {{"Retry", "Cancel"}, {IDRETRY, IDCANCEL}, IDCANCEL};
    default:
        return {{"OK"}, {IDOK}, IDOK};
    }
}

AlertStyle StyleOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return AlertStyle::Critical;
    case MB_ICONWARNING:
        return AlertStyle::Warning;
    default:
        return AlertStyle::Informational;
    }
}

RECT ToRect(const Rect& r) {
    auto side = [](double v) { return static_cast<LONG>(std::lround(v)); };
    return RECT{side(r.x), side(r.y), side(r.x + r.width), side(r.y + r.height)};
}

} // namespace

W32ServiceHooks::W32ServiceHooks(std::shared_ptr<Shell> shell, std::shared_ptr<Alerts> alerts,
                                 std::shared_ptr<Screens> screens, Loop& loop)
    : shell_(std::move(shell)), alerts_(std::move(alerts)), screens_(std::move(screens)), loop_(loop) {
    if (shell_) {
        W32ShellService service{&W32ServiceHooks::Open, this};
        W32SetShellService(&service);
    }
    if (alerts_) {
        // A lambda without captures converts to the plain function pointer the service needs, and
        // adapts the Win32 types to Show, which the header declares without them.
        W32AlertService service{[](void* context, HWND owner, const char* text, const char* caption, UINT type) {
                                    return Show(context, owner, text, caption, type);
                                },
                                this};
        W32SetAlertService(&service);
    }
    if (screens_) {
        W32ScreenService service{
            [](void* context, W32ScreenRect* out, int max) { return ListScreens(context, out, max); }, this};
        W32SetScreenService(&service);
    }
}

// The pointers are not changed after construction, so they still tell which services were
// installed.
W32ServiceHooks::~W32ServiceHooks() {
    if (shell_) W32SetShellService(nullptr);
    if (alerts_) W32SetAlertService(nullptr);
    if (screens_) W32SetScreenService(nullptr);
}

std::unique_ptr<W32ServiceHooks> W32ServiceHooks::Install(const Services& services, Loop& loop) {
    return std::make_unique<W32ServiceHooks>(services.shell, services.alerts, services.screens, loop);
}

int W32ServiceHooks::Open(void* context, const char* target, int /*showCommand: the desktop opens as it likes*/) {
    auto* self = static_cast<W32ServiceHooks*>(context);
    // Both error codes lie at or below 32, which callers of ShellExecute read as failure.
    switch (self->shell_->open(target)) {
    case ShellError::Ok:
        return kShellDone;
    case ShellError::BadTarget:
        return SE_ERR_FNF;
    case ShellError::SpawnFailed:
        break;
    }
    return SE_ERR_NOASSOC; // no opener to hand it to
}

int W32ServiceHooks::Show(void* context, void* /*owner*/, const char* text, const char* caption, unsigned type) {
    auto* self = static_cast<W32ServiceHooks*>(context);
    BoxButtons buttons = ButtonsOf(type);
    AlertRequest request;
    request.style = StyleOf(type);
    request.title = caption ? caption : "";
    request.message = text ? text : "";
    request.buttons = buttons.titles;
    // The completion may run after a dismissed wait: it only touches what it shares.
    auto answer = std::make_shared<std::optional<int>>();
    self->alerts_->showAlert(request, [answer](int button) { *answer = button; });
    // The alert may have been answered inside showAlert already; then there is nothing to wait
    // for.
    if (!*answer) self->loop_.runUntil([answer] { return answer->has_value(); }, kMaxAnswerWaitSec);
    // No answer becomes -1, which the range check below treats as a dismissal, as it does any
    // index without a button. For MB_YESNO, 0 gives IDYES, 1 gives IDNO and -1 gives IDNO.
    int button = answer->value_or(-1);
    if (button < 0 || static_cast<size_t>(button) >= buttons.ids.size()) return buttons.dismissed;
    return buttons.ids[static_cast<size_t>(button)];
}

int W32ServiceHooks::ListScreens(void* context, void* out, int max) {
    auto* self = static_cast<W32ServiceHooks*>(context);
    auto* rects = static_cast<W32ScreenRect*>(out);
    std::vector<Screen> screens = self->screens_->screens();
    int n = 0;
    for (const Screen& s : screens) {
        // out has room for max entries. The result is the number written, not the number of
        // screens: three screens with max 2 give 2.
        if (n >= max) break;
        rects[n++] = W32ScreenRect{ToRect(s.frame), ToRect(s.visibleFrame)};
    }
    return n;
}

} // namespace vq::ui
