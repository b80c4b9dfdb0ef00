// A UI action script as the driver reads and runs it against a small window on a virtual clock:
// any text runs to its end or stops at a line it names, never beyond the time a script may wait.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/RunLoop.h"
#include "ui/Driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vq::ui;
    if (size > 4096) return 0;
    vq::VirtualClock clock;
    vq::RunLoop runLoop(clock);
    runLoop.bindToCurrentThread();
    auto loop = Loop::onRunLoop(runLoop);
    Application app(*loop);
    Window main("main", {50, 50, 400, 300});
    auto button = std::make_shared<View>("button", Rect{10, 10, 80, 24});
    auto field = std::make_shared<View>("field", Rect{10, 50, 120, 20});
    field->setAcceptsFirstResponder(true);
    main.contentView().addSubview(button);
    main.contentView().addSubview(field);
    Window sheet("sheet", {0, 0, 200, 100});
    button->setEventHandler([&](const Event& e) {
        if (e.type == EventType::MouseUp) app.beginSheet(sheet, main, [](int) {});
        return true;
    });
    main.makeKeyAndOrderFront();

    Driver driver(app);
    driver.setFileOutput(false);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const int64_t start = clock.nowUs();
    const Driver::ScriptResult r = driver.runScript(in);
    if (!r.ok && (r.line <= 0 || r.error.empty())) abort();
    // Every line waits at most an hour.
    const int64_t lines = 1 + static_cast<int64_t>(std::count(data, data + size, '\n'));
    if (clock.nowUs() - start > lines * static_cast<int64_t>(Driver::kMaxWaitSec * 1e6)) abort();
    return 0;
}
