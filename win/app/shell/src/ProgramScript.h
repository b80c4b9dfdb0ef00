// VQ_UI_SCRIPT for Vistelo: the actions of a person, run by window and view names once the
// program's queue is served. The script's waits pump the queue themselves, so a quit message
// taken there is handed on to the program's own loop afterwards, which then ends as it would
// have; a script that cannot go on ends the program with status 3, so an unattended run never
// hangs.
#pragma once

#include "ui/Application.h"
#include "ui/Loop.h"

namespace app {

class ProgramScript {
public:
    ProgramScript(vq::ui::Application& model, vq::ui::Loop& loop) : model_(model), loop_(loop) {}
    // Posts the run to the queue; nothing happens without VQ_UI_SCRIPT.
    void Start();
    // 3 when the script failed, else 0.
    int Status() const { return status_; }

private:
    void run();

    vq::ui::Application& model_;
    vq::ui::Loop& loop_;
    bool quitSeen_ = false;
    int quitCode_ = 0;
    int status_ = 0;
};

} // namespace app
