// The sharing window end to end against the fake social services (lighttpd with Python CGI
// scripts on loopback) on the real clock: each network bound through its log-in window following
// the fakes' redirects, a window opened afterwards restoring all four, unbinding all of them, and
// no token or secret in the settings file or the log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "LighttpdPeer.h"
#include "app/AppResources.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::app {
namespace {

namespace e = share_entries;
using Net = VQShareTwitterWindowController::Network;

// Dummies: nothing here is a real application's key, secret or address.
const nlohmann::json kScript = {
    {"sina",
     {{"client_id", "3000000001"},
      {"client_secret", "sina-secret-dummy-77"},
      {"code", "sina-code-dummy-41"},
      {"token", "sina-token-dummy-93"},
      {"uid", "1900000002"},
      {"expires_in", 86400}}},
    {"tencent",
     {{"client_id", "801000002"},
      {"then", "#access_token=tx-token-dummy-21&expires_in=604800&openid=tx-openid-7&openkey=tx-openkey-dummy-63"}}},
    {"facebook", {{"client_id", "100000000000002"}, {"token", "fb-token-dummy-48"}, {"expires_in", 5183999}}},
    {"twitter",
     {{"consumer_key", "tw-consumer-key-dummy"},
      {"consumer_secret", "tw-consumer-secret-dummy-55"},
      {"callback_scheme", "vqtwittertest"},
      {"request_token", "tw-request-token-dummy-12"},
      {"request_secret", "tw-request-secret-dummy-34"},
      {"verifier", "tw-verifier-dummy-56"},
      {"access_token", "tw-access-token-dummy-78"},
      {"access_secret", "tw-access-secret-dummy-90"},
      {"user_id", "12345"},
      {"screen_name", "vq_test"}}},
};
// Kept out of kScript, so it never reaches the fakes' config.json; the rig writes it to the
// settings only, and the checks at the end of the first test look for it in the log.
const char* kTencentSecret = "0123456789abcdef0123456789abcdef";
// Each literal repeats a value of kScript, apart from the last. A value changed there has to be
// changed here too, or the searches would look for a text that can no longer occur and pass
// without testing anything.
const char* kSecrets[] = {"sina-secret-dummy-77",
                          "sina-code-dummy-41",
                          "sina-token-dummy-93",
                          "tw-consumer-secret-dummy-55",
                          "tw-request-token-dummy-12",
                          "tw-request-secret-dummy-34",
                          "tw-verifier-dummy-56",
                          "tw-access-token-dummy-78",
                          "tw-access-secret-dummy-90",
                          "tx-token-dummy-21",
                          "tx-openkey-dummy-63",
                          "fb-token-dummy-48",
                          kTencentSecret};

// Members are built in the order of their declaration and destroyed in reverse: the loop comes
// before the model made from it, and the model and services outlive the application that is given
// both.
struct ShareFlowRig {
    ShareFlowRig() : runLoop(RunLoop::main()), loop(bind(runLoop)), model(*loop), dir("shareflow"), server(options()) {
        // The doubles supply what is not replaced below. Resources, strings and settings become
        // file-backed ones before the application is built with the services; the credentials stay
        // the in-memory store that store() casts to.
        services = ui::Services::Doubles(dir.path(), [](const std::string&) {});
        services.resources = std::make_shared<ui::FolderResources>(resourceFolder());
        services.strings = std::make_shared<ui::TableStrings>(resourceFolder(), dir.path(), "en");
        // The real settings file, to look into.
        fileDefaults = std::make_shared<ui::FileUserDefaults>(dir.path(), "vistelo-share");
        // The same object is also held under its own type, because the tests need its path() and
        // flush().
        services.defaults = fileDefaults;
        registerClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(model, services);
        // The lambda captures this, so it must not stay installed after the rig is gone; the
        // destructor takes it out.
        setSocialLog([this](const std::string& l) { logged += l + "\n"; });
        using namespace social_keys;
        // A copy, since the redirect addresses can be filled in only once the server can give its
        // url.
        nlohmann::json script = kScript;
        // Sina, Tencent and Facebook share this address. Twitter has none here and is told apart
        // by its callback scheme instead.
        const std::string callback = server.url("/web/app/callback");
        auto& d = *services.defaults;
        // The client's settings are filled from the same script the fakes read, so both sides
        // agree on ids and keys without a second set of literals.
        d.setText(kSinaAppKey, script["sina"]["client_id"]);
        d.setText(kSinaAppSecret, script["sina"]["client_secret"]);
        d.setText(kSinaRedirectUri, callback);
        d.setText(kSinaOAuthBase, server.url("/web/sina/oauth2/"));
        d.setText(kTencentAppKey, script["tencent"]["client_id"]);
        d.setText(kTencentAppSecret, kTencentSecret);
        d.setText(kTencentRedirectUri, callback);
        d.setText(kTencentOAuthBase, server.url("/web/tencent/cgi-bin/oauth2/"));
        d.setText(kFacebookAppId, script["facebook"]["client_id"]);
        d.setText(kFacebookRedirectUri, callback);
        d.setText(kFacebookDialogBase, server.url("/web/facebook/dialog/"));
        d.setText(kTwitterConsumerKey, script["twitter"]["consumer_key"]);
        d.setText(kTwitterConsumerSecret, script["twitter"]["consumer_secret"]);
        d.setText(kTwitterApiBase, server.url("/web/twitter/"));
        d.setText(kTwitterCallbackScheme, script["twitter"]["callback_scheme"]);
        script["sina"]["redirect_uri"] = callback;
        script["tencent"]["redirect_uri"] = callback;
        script["facebook"]["redirect_uri"] = callback;
        // Stored last, when the three redirect addresses are in the script. A test that wants
        // other answers stores its own config.json over this one before it clicks.
        server.putStored("config.json", script.dump());
    }
    ~ShareFlowRig() {
        // First of all, because the log's lambda appends to logged, which is destroyed before the
        // application.
        setSocialLog(nullptr);
        server.stop();
    }
    // Static because it runs inside the member initialisers, when most of the rig does not exist
    // yet. The run loop is bound to the test's thread before it is wrapped.
    static std::unique_ptr<ui::Loop> bind(RunLoop& rl) {
        rl.bindToCurrentThread();
        return ui::Loop::onRunLoop(rl);
    }
    static vq::test::LighttpdPeer::Options options() {
        vq::test::LighttpdPeer::Options o;
        // A fixed port, so two of these rigs cannot serve at the same time; the post's tests use
        // 18493.
        o.port = 18492;
        o.webTree = "tests/peers/social/www";
        return o;
    }
    // The cast is unchecked: it holds only while the constructor leaves the doubles' credentials
    // in place.
    ui::MemoryCredentialStore& store() { return static_cast<ui::MemoryCredentialStore&>(*services.credentials); }
    bool runUntil(const std::function<bool()>& pred, double sec = 15) { return runLoop.runUntil(pred, sec); }
    // Text for a failure message: the client's log, the requests served and the server's own log.
    // The requests part is empty if no request log has been stored.
    std::string why() const {
        const auto log = server.stored("requests.log");
        return "log:\n" + logged + "served:\n" + (log ? std::string(log->begin(), log->end()) : "") + "server:\n" +
               server.log();
    }
    std::shared_ptr<VQShareTwitterWindowController> open() {
        auto w = std::make_shared<VQShareTwitterWindowController>();
        // The picture need not exist, as these tests bind and unbind but never post.
        w->setImagePath("file:///nowhere/snap.jpg");
        w->showWindow();
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void; the window is
        // returned even if its loading failed.
        EXPECT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
        return w;
    }
    // Reads the raw file rather than asking the settings object, so a test sees what is really on
    // disk. Call flush() first; a file that cannot be opened gives an empty text.
    std::string settingsFile() const {
        std::ifstream f(fileDefaults->path());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    RunLoop& runLoop;
    std::unique_ptr<ui::Loop> loop;
    ui::Application model;
    vq::test::TempDir dir;
    vq::test::LighttpdPeer server;
    ui::Services services;
    std::shared_ptr<ui::FileUserDefaults> fileDefaults;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
    std::string logged;
};

TEST(ShareFlow, EachNetworkBindsThroughItsLogInAndTheNextWindowRestoresThemAll) {
    ShareFlowRig rig;
    ASSERT_TRUE(rig.server.running()) << rig.server.failure();
    {
        auto w = rig.open();
        for (Net n : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter})
            EXPECT_FALSE(w->isBound(n)) << n;
        // This array and those in the loop are indexed by the Net value, so their order has to
        // match the enumerators'.
        ui::Button* bind[] = {w->bindSinaWeiboButton, w->bindTXWeiboButton, w->bindFacebookButton,
                              w->bindTwitterButton};
        for (Net n : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter}) {
            bind[n]->performClick();
            // The click only starts the log-in; the redirects need the loop to run. One network is
            // finished before the next is clicked.
            ASSERT_TRUE(rig.runUntil([&] { return w->isBound(n); })) << n << "\n" << rig.why();
            EXPECT_TRUE(w->isSelected(n)) << n;
            // The bound look.
            ui::Button* box[] = {w->selectSinaWeiboButton, w->selectTXWeiboButton, w->selectFacebookButton,
                                 w->selectTwitterButton};
            ui::ImageView* logo[] = {w->sinaLogoView, w->TXLogoView, w->FacebookLogoView, w->TwitterLogoView};
            const char* bright[] = {"Sina_3", "Tencent_3", "Facebook_3", "Twitter_3"};
            EXPECT_EQ(bind[n]->title(), rig.services.strings->text("kIpcamCancelBindLabel")) << n;
            EXPECT_EQ(bind[n]->image(), "Unbind_1") << n;
            EXPECT_EQ(bind[n]->alternateImage(), "Unbind_2") << n;
            EXPECT_TRUE(box[n]->isEnabled() && box[n]->state() == ui::ButtonState::On) << n;
            EXPECT_EQ(logo[n]->imageName(), bright[n]) << n;
        }
        EXPECT_EQ(rig.app->attentionRequests().size(), 1u); // the Facebook client's window
        // The log-in windows are ordered out and gone.
        rig.runUntil([] { return false; }, 0.2);
        EXPECT_EQ(w->txWeiboWindow, nullptr);
        EXPECT_EQ(w->twitterWindow, nullptr);
        EXPECT_EQ(w->facebook->loginWindow(), nullptr);
        for (ui::Window* shown : rig.model.orderedWindows())
            EXPECT_EQ(shown, w->window()) << shown->name() << " is still shown";
        w->window()->performClose();
    }
    // What the store holds.
    auto& items = rig.store().items;
    EXPECT_EQ(std::get<ui::SecretDictionary>(items.at(e::kSina)).at(e::kSinaToken), "sina-token-dummy-93");
    EXPECT_EQ(std::get<ui::SecretDictionary>(items.at(e::kSina)).at(e::kSinaUser), "1900000002");
    const auto& tx = std::get<ui::SecretDictionary>(items.at(e::kTencent));
    EXPECT_EQ(tx.at(e::kTencentToken), "tx-token-dummy-21");
    EXPECT_EQ(tx.at(e::kTencentOpenKey), "tx-openkey-dummy-63");
    EXPECT_EQ(tx.at(e::kTencentLifetime), "604800");
    EXPECT_EQ(std::get<std::string>(items.at(e::kTwitterToken)), "tw-access-token-dummy-78");
    EXPECT_EQ(std::get<std::string>(items.at(e::kTwitterSecret)), "tw-access-secret-dummy-90");
    EXPECT_EQ(std::get<std::string>(items.at(kFacebookTokenEntry)), "fb-token-dummy-48");
    // Sina and Tencent keep one dictionary each, Twitter two plain strings and Facebook one: 1 + 1
    // + 2 + 1 = 5 entries.
    EXPECT_EQ(items.size(), 5u);

    // A window opened afterwards restores all four, bound and selected.
    auto w = rig.open();
    for (Net n : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter}) {
        EXPECT_TRUE(w->isBound(n)) << n;
        EXPECT_TRUE(w->isSelected(n)) << n;
    }
    EXPECT_EQ(w->TXWeiboAuthRecord->openkey, "tx-openkey-dummy-63");
    EXPECT_EQ(w->facebook->accessToken(), "fb-token-dummy-48");
    // Unbinding all leaves none of their entries.
    for (ui::Button* b : {w->bindSinaWeiboButton, w->bindTXWeiboButton, w->bindFacebookButton, w->bindTwitterButton})
        b->performClick();
    for (Net n : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter})
        EXPECT_FALSE(w->isBound(n)) << n;
    EXPECT_TRUE(items.empty());
    // Facebook's expiry lies in the settings, not the store, so the empty store above would not
    // reveal one left behind.
    EXPECT_FALSE(rig.services.defaults->text(social_keys::kFacebookTokenExpiry).has_value());

    // The fakes saw what they expect.
    const auto log = rig.server.stored("requests.log");
    ASSERT_TRUE(log);
    const std::string served(log->begin(), log->end());
    EXPECT_EQ(served.find("refused"), std::string::npos) << served;
    EXPECT_EQ(served.find("bad signature"), std::string::npos) << served;
    // Proves the log has content; the two searches before it would also pass on an empty one.
    EXPECT_NE(served.find("\"service\": \"facebook\""), std::string::npos) << served;

    // No token or secret in the settings file or the log.
    ASSERT_EQ(rig.fileDefaults->flush(), ui::DefaultsError::Ok);
    const std::string settings = rig.settingsFile();
    // Likewise proves that the settings were written and read back before their text is searched
    // for secrets.
    ASSERT_NE(settings.find(social_keys::kSinaAppKey), std::string::npos) << settings;
    for (const char* s : kSecrets) {
        // Compared as strings, because comparing the pointers would not compare the text. Three of
        // the 13 are skipped, leaving 10 to look for.
        if (std::string(s) == kTencentSecret || std::string(s) == "sina-secret-dummy-77" ||
            std::string(s) == "tw-consumer-secret-dummy-55")
            continue; // the application's own secrets are settings here (the test put them there)
        EXPECT_EQ(settings.find(s), std::string::npos) << s << " in the settings file";
    }
    // No exceptions here: the application's own secrets must stay out of the log as well.
    for (const char* s : kSecrets)
        EXPECT_EQ(rig.logged.find(s), std::string::npos) << s << " in:\n" << rig.logged;
}

TEST(ShareFlow, AFacebookRefusalLeavesItUnboundAndStoresNothing) {
    ShareFlowRig rig;
    // The rig's completed script was local to its constructor, so this starts from kScript again
    // and sets only Facebook's redirect address, the one network clicked here.
    nlohmann::json script = kScript;
    script["facebook"]["mode"] = "error";
    script["facebook"]["redirect_uri"] = rig.server.url("/web/app/callback");
    rig.server.putStored("config.json", script.dump());
    ASSERT_TRUE(rig.server.running()) << rig.server.failure();
    auto w = rig.open();
    w->bindFacebookButton->performClick();
    // Waits for the log-in window to go, as isBound() is not expected to turn true. It relies on
    // the click having opened that window before returning.
    ASSERT_TRUE(rig.runUntil([&] { return w->facebook->loginWindow() == nullptr; })) << rig.why();
    EXPECT_FALSE(w->isBound(Net::Facebook));
    EXPECT_FALSE(rig.store().items.count(kFacebookTokenEntry));
    EXPECT_FALSE(rig.services.defaults->text(social_keys::kFacebookTokenExpiry).has_value());
    const auto log = rig.server.stored("requests.log");
    ASSERT_TRUE(log);
    // Shows that the fake answered with the error, so the unbound state does not merely come from
    // a log-in that never reached it.
    EXPECT_NE(std::string(log->begin(), log->end()).find("ok error"), std::string::npos);
}

} // namespace
} // namespace vq::app
