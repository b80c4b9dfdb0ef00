#include "ProgramScript.h"

#include <cstdlib>

#include "ui/Driver.h"
#include "w32/windows.h"

namespace app {

void ProgramScript::Start() {
    const char* path = std::getenv("VQ_UI_SCRIPT");
    if (!path || !*path) return;
    loop_.post([this] { run(); });
}

void ProgramScript::run() {
    // A quit message the script's pump takes ends its waits and is kept for the program's loop.
    loop_.setQuitHandler([this](int code) {
        if (!quitSeen_) quitCode_ = code;
        quitSeen_ = true;
        model_.terminate();
    });
    const vq::ui::Driver::ScriptResult r = vq::ui::Driver::runFromEnvironment(model_);
    if (quitSeen_) {
        ::PostQuitMessage(quitCode_);
    } else if (!r.ok) {
        status_ = 3;
        ::PostQuitMessage(3);
    } else if (model_.isTerminated()) {
        ::PostQuitMessage(0); // the script's quit
    }
}

} // namespace app
