// The UI layer's services as the Win32 layer's shell, alert and screen services: ShellExecuteA,
// MessageBoxA, the monitor calls, GetSystemMetrics and the desktop window then go through them.
// The Win32 layer does not know the UI layer, so the programs install these at start.
#pragma once

#include <memory>

#include "ui/Loop.h"
#include "ui/services/Services.h"

namespace vq::ui {

class W32ServiceHooks {
public:
    // Any of the services may be null (that one is left to the Win32 layer's fallback). A message
    // box shows the alert and runs the loop, nested, until it is answered.
    W32ServiceHooks(std::shared_ptr<Shell> shell, std::shared_ptr<Alerts> alerts, std::shared_ptr<Screens> screens,
                    Loop& loop);
    // Removes what it installed.
    ~W32ServiceHooks();
    W32ServiceHooks(const W32ServiceHooks&) = delete;
    W32ServiceHooks& operator=(const W32ServiceHooks&) = delete;

    static std::unique_ptr<W32ServiceHooks> Install(const Services& services, Loop& loop);

    // How long a message box waits for its answer on the loop before it counts as dismissed.
    static constexpr double kMaxAnswerWaitSec = 24 * 3600;

private:
    static int Open(void* context, const char* target, int showCommand);
    static int Show(void* context, void* owner, const char* text, const char* caption, unsigned type);
    static int ListScreens(void* context, void* out, int max);

    std::shared_ptr<Shell> shell_;
    std::shared_ptr<Alerts> alerts_;
    std::shared_ptr<Screens> screens_;
    Loop& loop_;
};

} // namespace vq::ui
