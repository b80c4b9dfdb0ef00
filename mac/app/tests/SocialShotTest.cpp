// The log-in windows as a person sees them: each mirrored into a real window by the Qt backend on
// an X server of its own (Xvfb), showing the fake service's page; the pictures are written where
// VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "LighttpdPeer.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "app/AppResources.h"
#include "app/social/SocialLogin.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Coordinates.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

// Builds the log-in world in a fixed order: the run loop is bound to this thread, the fake server
// gets its folder and port, the settings are filled with the server's own URLs, and the Qt backend
// comes last, over a finished model. A test then opens a log-in window and hands it to
// expectShown, which waits, mirrors, checks and saves.
struct ShotRig {
    ShotRig() : runLoop(RunLoop::main()), loop(bind(runLoop)), model(*loop), dir("socialshot"), server(options()) {
        services = ui::Services::Doubles(dir.path(), [](const std::string&) {});
        // The doubles come with their own resources; the app's real resource folder replaces them
        // before the application object is made from these services.
        services.resources = std::make_shared<ui::FolderResources>(resourceFolder());
        registerClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(model, services);
        setSocialLog([](const std::string&) {});
        using namespace social_keys;
        // One callback string goes both into the settings and into the server's script as
        // redirect_uri, so the two sides agree.
        const std::string callback = server.url("/web/app/callback");
        auto& d = *services.defaults;
        d.setText(kSinaAppKey, "3000000001");
        d.setText(kSinaAppSecret, "sina-secret-dummy");
        d.setText(kSinaRedirectUri, callback);
        d.setText(kSinaOAuthBase, server.url("/web/sina/oauth2/"));
        d.setText(kTencentAppKey, "801000002");
        d.setText(kTencentAppSecret, "0123456789abcdef0123456789abcdef");
        d.setText(kTencentRedirectUri, callback);
        d.setText(kTencentOAuthBase, server.url("/web/tencent/cgi-bin/oauth2/"));
        d.setText(kTwitterConsumerKey, "tw-key");
        d.setText(kTwitterConsumerSecret, "tw-secret");
        d.setText(kTwitterApiBase, server.url("/web/twitter/"));
        d.setText(kTwitterCallbackScheme, "vqtwittertest");
        // The script repeats the identifiers set above: Sina's client_id is the 3000000001 stored
        // under kSinaAppKey, and Twitter's callback_scheme is the stored vqtwittertest. Change a
        // value in both places.
        const nlohmann::json script = {
            {"sina", {{"client_id", "3000000001"}, {"redirect_uri", callback}, {"mode", "page"}}},
            {"tencent", {{"client_id", "801000002"}, {"redirect_uri", callback}}},
            {"twitter",
             {{"consumer_key", "tw-key"},
              {"consumer_secret", "tw-secret"},
              {"callback_scheme", "vqtwittertest"},
              {"request_token", "rt"},
              {"request_secret", "rs"},
              {"verifier", "v"},
              {"access_token", "at"},
              {"access_secret", "as"}}}};
        server.putStored("config.json", script.dump());
        backend = std::make_unique<ui::qt::QtBackend>(model);
    }
    // The log hook and the server go first; the members follow in reverse order of declaration.
    ~ShotRig() {
        setSocialLog(nullptr);
        server.stop();
    }
    static std::unique_ptr<ui::Loop> bind(RunLoop& rl) {
        // Binding comes before the ui::Loop is made on this run loop, which is why the member is
        // initialised through a function.
        rl.bindToCurrentThread();
        return ui::Loop::onRunLoop(rl);
    }
    static vq::test::LighttpdPeer::Options options() {
        vq::test::LighttpdPeer::Options o;
        o.port = 18492;
        o.webTree = "tests/peers/social/www";
        return o;
    }
    // Waits for the page, lets the backend mirror it, checks what the window shows and saves it.
    void expectShown(ui::appkit::WindowController& c, ui::Spinner* spinner, const char* view, const char* title,
                     const char* file) {
        // An ASSERT here leaves expectShown alone, so the test goes on to the next service's
        // window.
        ASSERT_NE(c.window(), nullptr) << c.loadResult().failure;
        // A stopped spinner is the sign that the page has loaded. A null spinner never meets the
        // condition, so the wait runs out and the failure names the picture.
        ASSERT_TRUE(runLoop.runUntil([&] { return spinner && !spinner->isAnimating(); }, 15)) << file;
        loop->post([] {}); // one pass of the model's loop, mirrored at its end
        loop->runReady();
        QApplication::processEvents();
        QPointer<QWidget> top = backend->widgetFor(*c.window());
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(top->isVisible());
        QWidget* web = backend->widgetFor(*c.window()->findView(view));
        ASSERT_NE(web, nullptr);
        // A property the widget lacks reads as an empty string, so a missing title fails here too.
        EXPECT_EQ(web->property("title").toString().toStdString(), title);
        EXPECT_NE(web->property("address").toString().toStdString().find(server.address()), std::string::npos);
        const QImage shot = top->grab().toImage();
        // The file's 600 x 480 is the content; the frame adds the title bar.
        const ui::Rect frame = ui::appkit::frameRectForContentRect(*c.window(), {0, 0, 600, 480});
        EXPECT_EQ(shot.size(), QSize(600, int(frame.height)));
        // Without this, a frame of exactly 480 with no title bar would still match the size check
        // above.
        EXPECT_GT(frame.height, 480);
        // Samples every second pixel both ways, a quarter of the page. A plain fill gives one
        // colour and a fill with a plain border two, so a third means something is drawn on it.
        std::set<QRgb> colours;
        const QImage page = web->grab().toImage();
        for (int y = 0; y < page.height(); y += 2)
            for (int x = 0; x < page.width(); x += 2)
                colours.insert(page.pixel(x, y));
        EXPECT_GT(colours.size(), 2u); // the address and the title are drawn
        // Without the variable the checks still run and nothing is saved. With it the folder must
        // exist, since QImage::save does not create one.
        if (const char* d = std::getenv("VQ_SCREENSHOT_DIR")) {
            EXPECT_TRUE(shot.save(QString::fromUtf8(d) + "/" + file));
        }
    }

    // The order matters: the initialiser list follows it, and destruction runs backwards, so the
    // backend goes before the model it mirrors and the model before its loop.
    RunLoop& runLoop;
    std::unique_ptr<ui::Loop> loop;
    ui::Application model;
    vq::test::TempDir dir;
    vq::test::LighttpdPeer server;
    ui::Services services;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
    std::unique_ptr<ui::qt::QtBackend> backend;
};

TEST(SocialShot, EachLogInWindowShowsTheServicesPage) {
    // The display is opened before the rig because Qt cannot make the backend's widgets without an
    // application.
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    ShotRig rig;
    ASSERT_TRUE(rig.server.running()) << rig.server.failure();

    // The client takes its configuration from the settings, so the rig has to have written them
    // first.
    SinaWeiboClient sina(SinaWeiboClient::Config::fromSettings());
    sina.logIn();
    ASSERT_NE(sina.authWindow(), nullptr);
    rig.expectShown(*sina.authWindow(), sina.authWindow()->progressIndicator, "webView", "Sina Weibo log-in",
                    "mac_app_sina_login.png");

    auto tencent = std::make_shared<VQTXWeiBoWindowController>();
    tencent->showWindow();
    rig.expectShown(*tencent, tencent->progressIndicator, "webView", "Tencent Weibo log-in",
                    "mac_app_tencent_login.png");

    auto twitter = std::make_shared<VQTwitterWindowController>();
    twitter->showWindow();
    rig.expectShown(*twitter, twitter->progressIndicator, "authView", "Authorize app", "mac_app_twitter_login.png");
}

} // namespace
} // namespace vq::app
