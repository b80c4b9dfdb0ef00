#pragma once
// Starting a program's windows: the Qt backend when a display is there, the headless model alone
// otherwise. Both applications make this one call once their model's Application exists, and keep
// the session for as long as their windows live.
//
// VQ_UI picks: "headless" keeps the model alone; "qt" wants windows; unset or "auto" takes windows
// when a display is there. A display is DISPLAY, or WAYLAND_DISPLAY (the xcb platform then talks to
// its XWayland server), or QT_QPA_PLATFORM naming a platform that needs no display (offscreen,
// minimal). QT_QPA_PLATFORM, when set, is the platform Qt loads; otherwise xcb.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/services/Alerts.h"
#include "ui/services/Resources.h"
#include "ui/services/Screens.h"

namespace vq::ui {

enum class UiBackend : uint8_t { Headless, Qt };
const char* uiBackendName(UiBackend backend); // "headless", "qt"

struct UiChoice {
    UiBackend backend = UiBackend::Headless;
    std::string platform; // Qt: the platform plug-in to load
    std::string reason;   // why, as the log says it ("VQ_UI=headless", "no display", "DISPLAY=:1")
};

// Reads a setting; null when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// The choice the environment makes, before anything is opened.
UiChoice ChooseUi(const EnvironmentReader& env);

struct UiStartOptions {
    int* argc = nullptr; // the program's arguments, which Qt reads and may take from
    char** argv = nullptr;
    Application* app = nullptr; // required
    // The UI thread's run loop and W32 queue whose waits are to run Qt's events (either may be off).
    RunLoop* runLoop = nullptr;
    bool w32Queue = false;
    ModalAlerts* alerts = nullptr; // its alerts and choosers shown as Qt dialogs
    bool pinnedLook = false;       // the look screenshots are compared under (fonts, style, scale 1)
    EnvironmentReader env;         // getenv when empty
    // Where the Qt windows' images by name come from (null: none; they show their placeholder).
    // Must outlive the session.
    const Resources* resources = nullptr;
};

class UiSession {
public:
    virtual ~UiSession() = default;
    virtual UiBackend backend() const = 0;
    virtual const UiChoice& choice() const = 0;
    // The screens as the system has them (QScreen's under Qt, VQ_SCREEN_SIZE's headless); the
    // application's screens follow them.
    virtual std::shared_ptr<Screens> screens() const = 0;
};

// Starts the backend the environment chooses. A display that was chosen but cannot be opened gives
// the headless session with the reason, never an abort. Logged once on stderr: "ui: <backend> (<reason>)".
std::unique_ptr<UiSession> StartUi(const UiStartOptions& options);

} // namespace vq::ui
