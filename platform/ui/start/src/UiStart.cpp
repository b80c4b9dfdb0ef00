// The session StartUi gives: the model alone, or the model mirrored into Qt windows with the waits
// of the UI thread's loops running Qt's events.
#include <cstdio>
#include <cstdlib>

#include "ui/start/UiStart.h"

#ifdef VQ_UI_WITH_QT
#include <xcb/xcb.h>

#include <QApplication>

#include "ui/qt/QtBackend.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtScreens.h"
#endif

namespace vq::ui {

namespace {

// The session without Qt. It gives the application the same SettingScreens object that screens()
// returns, so the model and the session's caller read one set of screens. It names no Qt type,
// which lets it serve a build without Qt as well as a choice that fell back.
class HeadlessSession final : public UiSession {
public:
    HeadlessSession(UiChoice choice, Application& app)
        : choice_(std::move(choice)), screens_(std::make_shared<SettingScreens>()) {
        app.setScreens(screens_->screens());
    }
    UiBackend backend() const override { return UiBackend::Headless; }
    const UiChoice& choice() const override { return choice_; }
    std::shared_ptr<Screens> screens() const override { return screens_; }

private:
    UiChoice choice_;
    std::shared_ptr<Screens> screens_;
};

#ifdef VQ_UI_WITH_QT

// Whether the X server the xcb platform would use takes a client: Qt aborts the process when it
// cannot, so this is asked first.
bool xServerAnswers(const char* display) {
    int screen = 0;
    // xcb_connect gives back an object even when the connection fails, so the error state decides,
    // not the pointer alone. The failed object must still be disconnected, which frees it.
    xcb_connection_t* c = xcb_connect(display, &screen);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

class QtSession final : public UiSession {
public:
    QtSession(UiChoice choice, const UiStartOptions& o) : choice_(std::move(choice)), app_(*o.app) {
        // An application object that already exists is used as it is and stays with its owner:
        // ownApp_ is then empty and the destructor leaves that object alone.
        if (!QCoreApplication::instance()) {
            // QApplication keeps the reference to argc and the argv pointer for its whole life, so
            // the fallbacks are members and not locals, and a caller's own must outlive the
            // session.
            int* argc = o.argc ? o.argc : &fallbackArgc_;
            char** argv = o.argv ? o.argv : fallbackArgv_;
            ownApp_ = std::make_unique<QApplication>(*argc, argv);
        }
        if (o.pinnedLook && !qt::PinLook()) fprintf(stderr, "ui: the pinned font is missing; the look is Qt's own\n");
        screens_ = std::make_shared<qt::QtScreens>();
        follow_ = qt::FollowQtScreens(app_);
        waiter_ = std::make_shared<qt::QtWaiter>();
        if (o.runLoop) {
            // Remembered only when a waiter was set, so the destructor takes the waiter off no
            // loop that it was not given.
            runLoop_ = o.runLoop;
            runLoop_->setWaiter(waiter_);
        }
        if (o.w32Queue) {
            waiter_->installOnW32Queue();
            onW32Queue_ = true;
        }
        backend_ = std::make_unique<qt::QtBackend>(app_, o.resources);
        if (o.alerts) dialogs_ = std::make_unique<qt::QtDialogs>(app_.loop(), *o.alerts);
    }
    // The dialogs and the mirrored windows go first, while the waiter is still in place. The
    // waiter then leaves the queue and the loop, and an owned QApplication goes after the widgets,
    // which may not outlive it.
    ~QtSession() override {
        dialogs_.reset();
        backend_.reset();
        if (onW32Queue_) qt::QtWaiter::removeFromW32Queue();
        if (runLoop_) runLoop_->setWaiter(nullptr);
        follow_.reset();
        ownApp_.reset();
    }
    UiBackend backend() const override { return UiBackend::Qt; }
    const UiChoice& choice() const override { return choice_; }
    std::shared_ptr<Screens> screens() const override { return screens_; }

private:
    UiChoice choice_;
    Application& app_;
    // Declared before ownApp_, so these are destroyed after the QApplication that points at them.
    int fallbackArgc_ = 1;
    char fallbackName_[8] = "vq-ui";
    char* fallbackArgv_[2] = {fallbackName_, nullptr};
    std::unique_ptr<QApplication> ownApp_;
    std::shared_ptr<Screens> screens_;
    std::shared_ptr<void> follow_;
    std::shared_ptr<qt::QtWaiter> waiter_;
    RunLoop* runLoop_ = nullptr;
    bool onW32Queue_ = false;
    std::unique_ptr<qt::QtBackend> backend_;
    std::unique_ptr<qt::QtDialogs> dialogs_;
};

#endif

} // namespace

std::unique_ptr<UiSession> StartUi(const UiStartOptions& options) {
    if (!options.app) return nullptr;
    const EnvironmentReader env =
        options.env ? options.env : [](const char* name) -> const char* { return getenv(name); };
    UiChoice choice = ChooseUi(env);
    std::unique_ptr<UiSession> session;
#ifdef VQ_UI_WITH_QT
    // The prefix test also takes a platform with options after "xcb". With an application object
    // already there, Qt has made its connection and the question is not asked.
    if (choice.backend == UiBackend::Qt && choice.platform.rfind("xcb", 0) == 0 && !QCoreApplication::instance() &&
        !xServerAnswers(env("DISPLAY"))) {
        choice = UiChoice{UiBackend::Headless, {}, choice.reason + ", but its X server does not answer"};
    }
    if (choice.backend == UiBackend::Qt) {
        // Qt reads these variables while QApplication is being constructed, so they are set before
        // the session is made.
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.platform));
        if (options.pinnedLook) {
            qputenv("QT_SCALE_FACTOR", "1");
            qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        }
        session = std::make_unique<QtSession>(choice, options);
    }
#else
    if (choice.backend == UiBackend::Qt)
        choice = UiChoice{UiBackend::Headless, {}, choice.reason + ", but built without Qt"};
#endif
    // Reached by a headless choice and by both fallbacks, so a caller that gave an app gets a
    // session.
    if (!session) session = std::make_unique<HeadlessSession>(choice, *options.app);
    fprintf(stderr, "ui: %s (%s)\n", uiBackendName(session->backend()), session->choice().reason.c_str());
    return session;
}

} // namespace vq::ui
