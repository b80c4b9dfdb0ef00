// The program: the model's application on the main run loop, the windows through the Qt backend
// when a display is there (headless otherwise), the system's services, and the main interface
// file, whose delegate runs the start-up. SIGINT and SIGTERM quit as the Quit command does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppResources.h"
#include "app/lan/LanSettings.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "settings/MainWindowDialogs.h"
#include "settings/SettingsClasses.h"
#include "ui/Application.h"
#include "ui/Driver.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Timers.h"
#include "ui/services/Services.h"
#include "ui/start/UiStart.h"

using namespace vq;

namespace {

volatile std::sig_atomic_t quitAsked = 0;

void onQuitSignal(int) {
    quitAsked = 1;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    std::signal(SIGPIPE, SIG_IGN);

    // A bad LAN setting stops the start before anything is made or sent.
    app::LanSettings lan;
    std::string bad;
    if (!app::readLanSettings([](const char* name) { return std::getenv(name); }, lan, bad)) {
        std::fprintf(stderr, "VisteloMac: %s\n", bad.c_str());
        return 2;
    }
    app::setLanSettings(lan);
    // The interfaces the camera search may use; empty: none, so nothing is searched or broadcast.
    if (const char* names = std::getenv("VQ_LAN_INTERFACES")) vq::net::setLanInterfaceNames(names);
    // VQ_TRACE_WINDOWS=1: every change of the shown windows is printed, front first.
    const char* trace = std::getenv("VQ_TRACE_WINDOWS");
    const bool traceWindows = trace && std::string(trace) == "1";

    // The process's main run loop: the camera SDK posts its answers and runs its timers there.
    RunLoop& runLoop = RunLoop::main();
    runLoop.bindToCurrentThread();
    auto loop = ui::Loop::onRunLoop(runLoop);
    ui::Application model(*loop);
    ui::UiStartOptions options;
    options.argc = &argc;
    options.argv = argv;
    options.app = &model;
    options.runLoop = &runLoop;
    // The windows' pictures, for the real windows as well as the model.
    ui::FolderResources pictures(app::resourceFolder());
    options.resources = &pictures;
    auto session = ui::StartUi(options);

    ui::Services services =
        ui::Services::System("Vistelo", [&runLoop](std::function<void()> fn) { runLoop.post(std::move(fn)); });
    services.resources = std::make_shared<ui::FolderResources>(app::resourceFolder());
    services.strings = std::make_shared<ui::TableStrings>(app::resourceFolder(), services.folders->program());
    services.screens = session->screens();
    app::registerClasses();
    app::registerSettingsClasses();
    // The grid window's camera dialogs and the client windows' cloud error messages.
    app::installSettingsWindows();

    // A quit signal is looked at a few times a second; the terminate runs on the main loop.
    std::string lastShown;
    ui::Timer watch = loop->scheduleRepeating(0.1, [&](ui::Timer&) {
        // A script's quit ends the model; the application follows it as it follows a signal.
        if ((quitAsked || model.isTerminated()) && ui::appkit::AppKitApplication::current())
            ui::appkit::AppKitApplication::current()->terminate();
        if (!traceWindows) return;
        std::string shown;
        for (const ui::Window* w : model.orderedWindows())
            if (w->alpha() > 0) shown += (shown.empty() ? "" : " ") + w->name();
        if (shown != lastShown) std::printf("windows: %s\n", shown.c_str());
        lastShown = shown;
    });
    // VQ_UI_SCRIPT: the actions of a person, run by window and view names once the start-up began;
    // its waits keep the loop (and the windows) running and end at a quit.
    // A post of the run loop, not a model timer: the script's nested runs fire the model's timers.
    int scriptStatus = 0;
    runLoop.post([&] {
        if (ui::Driver::runFromEnvironment(model).ok) return;
        // A script that cannot go on ends the run (status 3), so an unattended one never hangs.
        scriptStatus = 3;
        if (ui::appkit::AppKitApplication::current()) ui::appkit::AppKitApplication::current()->terminate();
    });
    const ui::appkit::ApplicationMainResult r = ui::appkit::ApplicationMain(model, services, app::kMainMenuNib, 1e9);
    watch.invalidate();
    session.reset();
    std::printf("ended %d\n", r.exitCode);
    return r.exitCode != 0 ? r.exitCode : scriptStatus;
}
