// A small program that starts its windows as the applications do: one window with a field and a
// button. It prints what a test reads: the backend, the screen, where the button and field are on
// the screen, what was typed and clicked. It ends when the button is clicked or after --seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/controls/Controls.h"
#include "ui/start/UiStart.h"

using namespace vq;
using namespace vq::ui;

namespace {

void printCentre(const char* what, View& v) {
    const Rect b = v.bounds();
    const Point p = v.window()->convertToScreen(v.convertToWindow({b.width / 2, b.height / 2}));
    printf("%s at %d %d\n", what, int(p.x), int(p.y));
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    double seconds = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--seconds") == 0) seconds = atof(argv[i + 1]);
    RunLoop runLoop;
    runLoop.bindToCurrentThread();
    auto loop = Loop::onRunLoop(runLoop);
    Application app(*loop);
    UiStartOptions options;
    options.argc = &argc;
    options.argv = argv;
    options.app = &app;
    options.runLoop = &runLoop;
    options.pinnedLook = true;
    auto session = StartUi(options);
    printf("backend %s\n", uiBackendName(session->backend()));
    const Screen screen = session->screens()->mainScreen();
    printf("screen %dx%d\n", int(screen.frame.width), int(screen.frame.height));
    {
        Window window("demo", Rect{100, 120, 320, 160});
        window.setTitle("Start demo");
        auto field = std::make_shared<TextField>("name", Rect{20, 20, 200, 26});
        auto button = std::make_shared<Button>("ok", Rect{20, 70, 100, 30});
        button->setTitle("OK");
        std::string ended = "time";
        field->setTextChangedAction([](TextField& f) { printf("typed %s\n", f.value().c_str()); });
        button->setAction([&](Button&) {
            printf("clicked\n");
            ended = "clicked";
            app.terminate();
        });
        window.contentView().addSubview(field);
        window.contentView().addSubview(button);
        window.makeKeyAndOrderFront();
        app.endPass(); // made outside any pass of the loop: the backend hears of it now
        loop->runForSec(0.3);
        printCentre("field", *field);
        printCentre("button", *button);
        printf("shown\n");
        loop->runUntil([&] { return app.isTerminated(); }, seconds);
        printf("ended %s\n", ended.c_str());
    }
    session.reset();
    return 0;
}
