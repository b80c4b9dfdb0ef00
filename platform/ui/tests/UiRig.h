#pragma once
// The model on a virtual clock for tests: a run loop on the test thread, the UI loop on it and the
// application, with a log that recording handlers write to.
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Application.h"

namespace vq::ui::test {

struct UiRig {
    UiRig() : runLoop(clock), loop(bind(runLoop)), app(*loop) {}
    static std::unique_ptr<Loop> bind(RunLoop& rl) {
        rl.bindToCurrentThread();
        return Loop::onRunLoop(rl);
    }
    // Logs "<name>:<event>" for every event r receives; handles those of the given types.
    void record(Responder& r, const std::string& name, std::vector<EventType> handles = {}) {
        r.setEventHandler([this, name, handles](const Event& e) {
            log.push_back(name + ":" + eventTypeName(e.type));
            return std::find(handles.begin(), handles.end(), e.type) != handles.end();
        });
    }
    std::shared_ptr<View> addView(View& parent, const std::string& name, Rect frame) {
        auto v = std::make_shared<View>(name, frame);
        parent.addSubview(v);
        return v;
    }
    VirtualClock clock;
    RunLoop runLoop;
    std::unique_ptr<Loop> loop;
    Application app;
    std::vector<std::string> log;
};

} // namespace vq::ui::test
