// The sharing window's bindings on a virtual clock, the log-in windows' web views on a scripted
// engine: what a window restores from the credential store as a table, binding and unbinding
// each network, the log-in answers with their prompts, the select boxes, the close report and
// the teardown.
#include <gtest/gtest.h>

#include "AppRig.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {
namespace {

namespace e = share_entries;
using Net = VQShareTwitterWindowController::Network;
// The tests' fixed present in seconds. The literal times in the tables are set around it:
// "1800000050" is 50 s ahead and "1799999999" one second past.
constexpr int64_t kNow = 1'800'000'000;

// An engine the test drives: it remembers the loads and stops and tells the view what the test says.
struct ScriptedEngine : ui::WebEngine {
    // The test speaks through this pointer: calling engineWillSendRequest on it plays a page the
    // log-in view is about to visit.
    void setClient(ui::WebEngineClient* c) override { client = c; }
    // Nothing is fetched. The address is only noted, so no test here needs a network.
    void load(const std::string& url) override { loads.push_back(url); }
    void stop() override { ++stops; }
    bool isLoading() const override { return false; }
    ui::WebEngineClient* client = nullptr;
    std::vector<std::string> loads;
    int stops = 0;
};

// The engine made last, owned by its web view. A test that opens more than one log-in window must
// copy the pointer first, and it must not be used once the view is gone.
ScriptedEngine* lastEngine = nullptr;

// With answer set to false the delegate denies knowing the close message, which is how the test
// tells a delegate that answers from one that does not.
struct Reports : VQShareTwitterWindowControllerDelegate {
    bool answer = true;
    int closes = 0;
    bool respondsToSelector(ui::appkit::Selector s) const override { return answer && s == share_sel::kClose; }
    void onShareTwitterWindowClose(VQShareTwitterWindowController&) override { ++closes; }
};

// Prepares what the controller reads on opening: the scripted web view, the networks' settings and
// a log the test can search. The Twitter settings are left out on purpose, and tests further down
// count on that.
struct ShareRig : test::AppRig {
    ShareRig() {
        // Replaces the class that the interface files name "WebView", so each log-in window loaded
        // afterwards gets an engine of its own.
        ui::appkit::ClassRegistry::shared().registerView("WebView", [] {
            auto e = std::make_unique<ScriptedEngine>();
            // The raw pointer is taken before the engine is moved into the view; afterwards the
            // unique pointer here is empty.
            lastEngine = e.get();
            return std::make_shared<ui::WebView>("", ui::Rect{}, std::move(e));
        });
        // The addresses point to the local machine, and the scripted engine only records them. The
        // redirect addresses matter all the same, since the answers played by the tests must begin
        // with them to be recognised.
        auto& d = *services.defaults;
        d.setText(social_keys::kTencentAppKey, "801000001");
        d.setText(social_keys::kTencentAppSecret, "0123456789abcdef0123456789abcdef");
        d.setText(social_keys::kTencentRedirectUri, "http://127.0.0.1:9/site/");
        d.setText(social_keys::kTencentOAuthBase, "http://127.0.0.1:9/cgi-bin/oauth2/");
        d.setText(social_keys::kSinaAppKey, "3000000001");
        d.setText(social_keys::kSinaRedirectUri, "http://127.0.0.1:9/app/callback");
        d.setText(social_keys::kSinaOAuthBase, "http://127.0.0.1:9/sina/oauth2/");
        d.setText(social_keys::kFacebookAppId, "100000000000001");
        d.setText(social_keys::kFacebookRedirectUri, "http://127.0.0.1:9/fb/success");
        d.setText(social_keys::kFacebookDialogBase, "http://127.0.0.1:9/fb/dialog/");
        // Collects the log lines so that tests can show that no token was written to them.
        setSocialLog([this](const std::string& l) { logged += l + "\n"; });
    }
    ~ShareRig() {
        registerClasses(); // the navigator's web view again for the other tests
        // The log function holds a pointer to this rig, so it must be taken out before the rig
        // goes.
        setSocialLog(nullptr);
    }
    ui::MemoryCredentialStore& store() { return static_cast<ui::MemoryCredentialStore&>(*services.credentials); }
    ui::MemoryUserDefaults& defaults() { return static_cast<ui::MemoryUserDefaults&>(*services.defaults); }
    // Opens a sharing window as the application would. Clock, delegate and picture are set before
    // showWindow, because restoring the bindings compares stored expiry times with the clock.
    std::shared_ptr<VQShareTwitterWindowController> open() {
        auto w = std::make_shared<VQShareTwitterWindowController>();
        // The clock reads the rig's field at each call, so a test can move time on after the
        // window has opened.
        w->wallClock = [this] { return now; };
        w->setDelegate(&reports);
        // The file does not exist; the tests need only the location, with its %20 to be decoded.
        w->setImagePath("file:///nowhere/snap%201.jpg");
        w->showWindow();
        EXPECT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
        return w;
    }
    // Finds prompts by their "message" label among the visible windows. Each text goes in at the
    // front, which reverses the front-to-back window order, so the hindmost prompt comes first.
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        for (ui::Window* w : model.orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.insert(out.begin(), m->text());
        return out;
    }
    std::string text(const std::string& key) { return services.strings->text(key); }
    bool stored(const char* name) { return store().items.count(name) > 0; }
    // A missing entry gives an empty dictionary. An entry that holds a plain string makes std::get
    // throw, which fails the test.
    ui::SecretDictionary dictionary(const char* name) {
        auto it = store().items.find(name);
        return it == store().items.end() ? ui::SecretDictionary{} : std::get<ui::SecretDictionary>(it->second);
    }

    int64_t now = kNow;
    Reports reports;
    std::string logged;
};

// What a network's controls show.
struct Look {
    // Bound and selected are kept apart because a network can be bound while its box is off; only
    // a selected one shows the lit logo.
    bool bound, selected;
    std::string title, image, pressed, logo;
    bool boxOn, boxEnabled;
};

// Reads a network's state and controls in one go. The arrays are indexed by the Network value, so
// their order must stay that of the enumeration.
Look lookOf(VQShareTwitterWindowController& w, Net n) {
    ui::Button* bind[] = {w.bindSinaWeiboButton, w.bindTXWeiboButton, w.bindFacebookButton, w.bindTwitterButton};
    ui::Button* box[] = {w.selectSinaWeiboButton, w.selectTXWeiboButton, w.selectFacebookButton, w.selectTwitterButton};
    ui::ImageView* logo[] = {w.sinaLogoView, w.TXLogoView, w.FacebookLogoView, w.TwitterLogoView};
    return {w.isBound(n),
            w.isSelected(n),
            bind[n]->title(),
            bind[n]->image(),
            bind[n]->alternateImage(),
            logo[n]->imageName(),
            box[n]->state() == ui::ButtonState::On,
            box[n]->isEnabled()};
}

// Prefixes of the logo images: "_3" is added for a selected network and "_1" for one that is not.
const char* kLogo[] = {"Sina", "Tencent", "Facebook", "Twitter"};
const char* kNames[] = {"Sina", "Tencent", "Facebook", "Twitter"};

// Checks the complete look of a network that is bound and selected. The why text names the case,
// as the same checks run from many tests and tables.
void expectBound(ShareRig& rig, VQShareTwitterWindowController& w, Net n, const std::string& why) {
    const Look l = lookOf(w, n);
    EXPECT_TRUE(l.bound) << kNames[n] << " " << why;
    EXPECT_TRUE(l.selected) << kNames[n] << " " << why;
    EXPECT_EQ(l.title, rig.text("kIpcamCancelBindLabel")) << kNames[n] << " " << why;
    EXPECT_EQ(l.image, "Unbind_1") << kNames[n] << " " << why;
    EXPECT_EQ(l.pressed, "Unbind_2") << kNames[n] << " " << why;
    EXPECT_EQ(l.logo, std::string(kLogo[n]) + "_3") << kNames[n] << " " << why;
    EXPECT_TRUE(l.boxOn && l.boxEnabled) << kNames[n] << " " << why;
}

// fileLook: the bind button as the interface file draws it.
void expectUnbound(ShareRig& rig, VQShareTwitterWindowController& w, Net n, const std::string& why,
                   bool fileLook = false) {
    const Look l = lookOf(w, n);
    EXPECT_FALSE(l.bound) << kNames[n] << " " << why;
    EXPECT_FALSE(l.selected) << kNames[n] << " " << why;
    // The interface file carries the fixed title "Bind", while a button the controller has set
    // again shows the localised text. The title thus tells whether the controller touched the
    // button.
    EXPECT_EQ(l.title, fileLook ? "Bind" : rig.text("kIpcamBindLabel")) << kNames[n] << " " << why;
    EXPECT_EQ(l.image, "Bind_1") << kNames[n] << " " << why;
    EXPECT_EQ(l.pressed, "Bind_2") << kNames[n] << " " << why;
    EXPECT_EQ(l.logo, std::string(kLogo[n]) + "_1") << kNames[n] << " " << why;
    // Both must be off: an unbound network can neither be selected nor have its box pressed.
    EXPECT_FALSE(l.boxOn || l.boxEnabled) << kNames[n] << " " << why;
}

// A complete Sina entry. The expiry is an absolute time in seconds, stored as text.
ui::SecretDictionary sinaEntry(int64_t expiry) {
    return {{e::kSinaToken, "sina-token-x"}, {e::kSinaExpiry, std::to_string(expiry)}, {e::kSinaUser, "1900000002"}};
}

// A complete Tencent entry. Unlike Sina's, its end is worked out from two values: a log-in 100 s
// ago with a lifetime of 604800 s (seven days) leaves 604700 s to run.
ui::SecretDictionary tencentEntry() {
    return {{e::kTencentAppKey, "801000001"},
            {e::kTencentAppSecret, "0123456789abcdef0123456789abcdef"},
            {e::kTencentToken, "tx-token-x"},
            {e::kTencentOpenId, "tx-openid"},
            {e::kTencentLifetime, "604800"},
            {e::kTencentOpenKey, "tx-openkey-x"},
            {e::kTencentLoginTime, std::to_string(kNow - 100)}};
}

TEST(ShareWindow, RestoresEachNetworkAsTheTableSays) {
    // The function runs at once, so the changed copy can be kept as a constant.
    const ui::SecretDictionary noUser = [] {
        auto d = sinaEntry(kNow + 100);
        d.erase(e::kSinaUser);
        return d;
    }();
    // Starts from the complete entry, replaces values and then removes keys, so a key given in
    // both lists ends up missing.
    const auto tencentWith = [](std::initializer_list<std::pair<const char*, const char*>> change,
                                std::initializer_list<const char*> drop = {}) {
        auto d = tencentEntry();
        for (auto [k, v] : change)
            d[k] = v;
        for (const char* k : drop)
            d.erase(k);
        return d;
    };
    // Log-in time plus lifetime comes to exactly kNow, which already counts as run out. Sina
    // differs: an entry expiring at this very second is still bound.
    const std::string ranOut = std::to_string(kNow - 604800);
    // Each row fills the store, and for Facebook the expiry in the defaults, then names the
    // network to look at and the outcome. Facebook's rows store no token: the expiry alone decides
    // whether it opens bound.
    const struct {
        const char* why;
        std::map<std::string, ui::Secret> entries;
        const char* fbExpiry; // nullptr: none
        Net net;
        bool bound;
        // True in one row only: a Tencent entry without a lifetime leaves the button untouched,
        // while the other unbound cases set its title again.
        bool fileLook = false;
    } cases[] = {
        {"sina valid", {{e::kSina, sinaEntry(kNow + 100)}}, nullptr, Net::Sina, true},
        {"sina expiring now", {{e::kSina, sinaEntry(kNow)}}, nullptr, Net::Sina, true},
        {"sina expired", {{e::kSina, sinaEntry(kNow - 1)}}, nullptr, Net::Sina, false},
        {"sina without user id", {{e::kSina, noUser}}, nullptr, Net::Sina, false},
        {"sina none", {}, nullptr, Net::Sina, false},
        {"twitter both", {{e::kTwitterToken, "t"}, {e::kTwitterSecret, "s"}}, nullptr, Net::Twitter, true},
        {"twitter token alone", {{e::kTwitterToken, "t"}}, nullptr, Net::Twitter, false},
        {"twitter secret alone", {{e::kTwitterSecret, "s"}}, nullptr, Net::Twitter, false},
        {"facebook valid", {}, "1800000050", Net::Facebook, true},
        {"facebook expired", {}, "1799999999", Net::Facebook, false},
        {"facebook unreadable", {}, "tomorrow", Net::Facebook, false},
        {"facebook none", {}, nullptr, Net::Facebook, false},
        {"tencent running", {{e::kTencent, tencentEntry()}}, nullptr, Net::Tencent, true},
        {"tencent run out",
         {{e::kTencent, tencentWith({{e::kTencentLoginTime, ranOut.c_str()}})}},
         nullptr,
         Net::Tencent,
         false},
        {"tencent never expires",
         {{e::kTencent, tencentWith({{e::kTencentLoginTime, ranOut.c_str()}, {e::kTencentLifetime, "0"}})}},
         nullptr,
         Net::Tencent,
         true},
        {"tencent negative", {{e::kTencent, tencentWith({{e::kTencentLifetime, "-1"}})}}, nullptr, Net::Tencent, false},
        {"tencent no log-in time",
         {{e::kTencent, tencentWith({}, {e::kTencentLoginTime})}},
         nullptr,
         Net::Tencent,
         true},
        {"tencent unreadable lifetime",
         {{e::kTencent, tencentWith({{e::kTencentLifetime, "soon"}})}},
         nullptr,
         Net::Tencent,
         false},
        {"tencent no lifetime",
         {{e::kTencent, tencentWith({}, {e::kTencentLifetime})}},
         nullptr,
         Net::Tencent,
         false,
         true},
        {"tencent no open id", {{e::kTencent, tencentWith({}, {e::kTencentOpenId})}}, nullptr, Net::Tencent, false},
        {"tencent none", {}, nullptr, Net::Tencent, false},
    };
    for (const auto& c : cases) {
        // A fresh rig for each row, so that no entry or setting is carried over to the next.
        ShareRig rig;
        rig.store().items = c.entries;
        if (c.fbExpiry) rig.services.defaults->setText(social_keys::kFacebookTokenExpiry, c.fbExpiry);
        auto w = rig.open();
        if (c.bound)
            expectBound(rig, *w, c.net, c.why);
        else
            expectUnbound(rig, *w, c.net, c.why, c.fileLook);
        // The other networks must stay unbound, which shows that an entry affects its own network
        // and no other.
        for (Net other : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter})
            if (other != c.net) expectUnbound(rig, *w, other, c.why);
        // Nothing stored is touched by opening.
        EXPECT_EQ(rig.store().items.size(), c.entries.size()) << c.why;
    }
}

TEST(ShareWindow, LoadsInThePartsOrderWithTheCommentTheSnapshotAndTheRecords) {
    ShareRig rig;
    // The Sina entry gains a refresh token, which sinaEntry leaves out because it is not needed
    // for a binding.
    rig.store().items = {{e::kSina,
                          [] {
                              auto d = sinaEntry(kNow + 100);
                              d[e::kSinaRefresh] = "sina-refresh-x";
                              return d;
                          }()},
                         {e::kTencent, tencentEntry()}};
    auto w = rig.open();
    EXPECT_EQ(w->window()->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
    EXPECT_EQ(w->shareTwitterLabel->value(), rig.text("kIpcamShareLabel"));
    EXPECT_TRUE(w->shareTwitterLabel->isEditable());
    EXPECT_TRUE(w->progressIndicator->isHidden());
    // The view gets the decoded local path, while getImagePath gives back the location exactly as
    // it was set.
    EXPECT_EQ(w->imageView->imageName(), "/nowhere/snap 1.jpg");
    EXPECT_EQ(w->getImagePath(), "file:///nowhere/snap%201.jpg");
    // The Sina client holds the remembered log-in.
    EXPECT_EQ(w->sinaWeibo->accessToken(), "sina-token-x");
    EXPECT_EQ(w->sinaWeibo->userId(), "1900000002");
    // The stored text is turned back into a number, the same absolute time that went in.
    EXPECT_EQ(w->sinaWeibo->expirationDate(), kNow + 100);
    EXPECT_EQ(w->sinaWeibo->refreshToken(), "sina-refresh-x");
    // The Tencent record and API client, the open key the log-in received.
    ASSERT_NE(w->TXWeiboAuthRecord, nullptr);
    EXPECT_EQ(w->TXWeiboAuthRecord->loginType, 3);
    EXPECT_EQ(w->TXWeiboAuthRecord->accessToken, "tx-token-x");
    EXPECT_EQ(w->TXWeiboAuthRecord->openid, "tx-openid");
    EXPECT_EQ(w->TXWeiboAuthRecord->openkey, "tx-openkey-x");
    EXPECT_EQ(w->TXWeiboAuthRecord->expireIn.value_or(0), 604800);
    EXPECT_TRUE(w->TXWeiboAuthRecord->accessSecret.empty());
    ASSERT_NE(w->TXOpenApi, nullptr);
    EXPECT_EQ(w->TXOpenApi->appKey(), "801000001");
    EXPECT_EQ(w->TXOpenApi->appSecret(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(w->TXOpenApi->accessToken(), "tx-token-x");
    EXPECT_EQ(w->TXOpenApi->openid(), "tx-openid");
    EXPECT_EQ(w->TXOpenApi->loginType(), 3);
    ASSERT_NE(w->facebook, nullptr);
}

TEST(ShareWindow, AnEntryWithoutTheOpenKeyIsRestoredWithTheApplicationKeyInItsPlace) {
    ShareRig rig;
    auto d = tencentEntry();
    // Entries may lack this key and must still open bound. The record then carries 801000001, the
    // application key, as its open key.
    d.erase(e::kTencentOpenKey);
    rig.store().items = {{e::kTencent, d}};
    auto w = rig.open();
    EXPECT_EQ(w->TXWeiboAuthRecord->openkey, "801000001");
    EXPECT_TRUE(w->isBound(Net::Tencent));
}

TEST(FacebookReader, TheRedirectGivesAGrantOrARefusal) {
    // A row without a token expects a refusal, with an empty token and a lifetime of 0. Values are
    // percent-decoded, so T%2B1 gives "T+1". An error in the query beats a token in the fragment,
    // and its word loses the line break and the '<' before it may reach the log. A lifetime must
    // be a whole positive number: 99999999999 s is over 3000 years and is refused, and the longer
    // one does not even fit 64 bits.
    const struct {
        const char* url;
        const char* token; // nullptr: refused
        int64_t lifetime;
        const char* error;
    } cases[] = {
        {"http://cb/#access_token=T%2B1&expires_in=3600", "T+1", 3600, ""},
        {"http://cb/?x=1#expires_in=60&access_token=T", "T", 60, ""},
        {"http://cb/?access_token=Q&expires_in=5#access_token=F", "F", 5, ""}, // the fragment's wins
        {"http://cb/?error=access_denied&error_reason=user_denied", nullptr, 0, "access_denied"},
        {"http://cb/?error=a%0Ab%3Cc#access_token=T&expires_in=5", nullptr, 0, "abc"}, // a word for the log
        {"http://cb/?error=", nullptr, 0, "refused"},
        {"http://cb/#access_token=&expires_in=5", nullptr, 0, "malformed"},
        {"http://cb/#access_token=T", nullptr, 0, "malformed"},
        {"http://cb/#access_token=T&expires_in=0", nullptr, 0, "malformed"},
        {"http://cb/#access_token=T&expires_in=-5", nullptr, 0, "malformed"},
        {"http://cb/#access_token=T&expires_in=5s", nullptr, 0, "malformed"},
        {"http://cb/#access_token=T&expires_in=99999999999", nullptr, 0, "malformed"}, // beyond a century
        {"http://cb/#access_token=T&expires_in=99999999999999999999", nullptr, 0, "malformed"},
        {"", nullptr, 0, "malformed"},
    };
    for (const auto& c : cases) {
        const FacebookGrant g = readFacebookRedirect(c.url);
        // The table's null token stands for a refusal, so it is turned into false here and into an
        // empty string below.
        EXPECT_EQ(g.ok, c.token != nullptr) << c.url;
        EXPECT_EQ(g.accessToken, c.token ? c.token : "") << c.url;
        EXPECT_EQ(g.expiresIn, c.lifetime) << c.url;
        EXPECT_EQ(g.error, c.error) << c.url;
    }
}

TEST(ShareWindow, TencentTokenTestAsATable) {
    // The entry is valid while log-in time plus lifetime lies after kNow: 1799999901 + 100 is one
    // second past it, 1799999900 + 100 is equal and fails. Lifetime 0 never runs out, and a
    // negative, empty or unreadable one is refused. A log-in time that is missing or unreadable is
    // not held against the entry. The sum of the two 18-digit values still fits 64 bits, but the
    // largest 64-bit number plus 1 does not, and that row must come out invalid.
    const struct {
        const char* lifetime;
        const char* loginTime; // nullptr: none stored
        bool valid;
    } cases[] = {
        {"100", "1799999901", true},
        {"100", "1799999900", false},
        {"0", "0", true},
        {"-5", nullptr, false},
        {"5", nullptr, true},
        {"", nullptr, false},
        {"999999999999999999", "999999999999999999", true},
        {"9223372036854775807", "1", false},
        {"12x", "1799999999", false},
        {"100", "later", true},
    };
    // A null log-in time is passed as an empty optional and not as an empty string, since "none
    // stored" is a case of its own.
    for (const auto& c : cases)
        EXPECT_EQ(
            tencentTokenIsValid(c.lifetime, c.loginTime ? std::optional<std::string>(c.loginTime) : std::nullopt, kNow),
            c.valid)
            << c.lifetime << " " << (c.loginTime ? c.loginTime : "-");
}

TEST(ShareWindow, TencentBindOpensOneLogInWindowAndItsSuccessBinds) {
    ShareRig rig;
    auto w = rig.open();
    w->bindTXWeiboButton->performClick();
    // This second reference keeps the log-in window alive after the controller lets go of it, so
    // its visibility can still be checked.
    auto login = w->txWeiboWindow;
    ASSERT_NE(login, nullptr);
    ScriptedEngine* engine = lastEngine;
    ASSERT_EQ(engine->loads.size(), 1u);
    EXPECT_EQ(rig.model.keyWindow(), login->window());
    // A second press only brings the same window forward.
    w->window()->makeKeyAndOrderFront();
    w->bindTXWeiboButton->performClick();
    EXPECT_EQ(w->txWeiboWindow, login);
    EXPECT_EQ(engine->loads.size(), 1u);
    EXPECT_EQ(rig.model.keyWindow(), login->window());

    // Moves the clock between opening and answer. The stored log-in time must then be kNow + 7,
    // the moment of the answer.
    rig.now = kNow + 7;
    // Plays the redirect that ends a log-in: the configured address with the values in its
    // fragment.
    engine->client->engineWillSendRequest(
        "http://127.0.0.1:9/site/#access_token=tx-token-y&expires_in=604800&openid=tx-openid&openkey=tx-openkey-y", "");
    expectBound(rig, *w, Net::Tencent, "tencent success");
    EXPECT_EQ(w->txWeiboWindow, nullptr);
    EXPECT_FALSE(login->window()->isVisible());
    // The whole dictionary is compared, so an extra key would fail as well as a missing one.
    EXPECT_EQ(rig.dictionary(e::kTencent),
              (ui::SecretDictionary{{e::kTencentAppKey, "801000001"},
                                    {e::kTencentAppSecret, "0123456789abcdef0123456789abcdef"},
                                    {e::kTencentToken, "tx-token-y"},
                                    {e::kTencentOpenId, "tx-openid"},
                                    {e::kTencentLifetime, "604800"},
                                    {e::kTencentOpenKey, "tx-openkey-y"},
                                    {e::kTencentLoginTime, std::to_string(kNow + 7)}}));
    // The log-in must also have the defaults written out, at least once.
    EXPECT_GE(rig.defaults().flushes, 1);
    EXPECT_EQ(w->TXOpenApi->accessToken(), "tx-token-y");
    EXPECT_EQ(w->TXWeiboAuthRecord->openkey, "tx-openkey-y");
    // The log-in window goes in the next pass, once its view has returned.
    std::weak_ptr<VQTXWeiBoWindowController> gone = login;
    // The controller cannot free the window inside the answer, because that call comes from the
    // window's own web view. With the test's reference dropped, one run of the loop must release
    // it.
    login.reset();
    rig.loop->runForSec(0.1);
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(rig.prompts().empty());
    // The token may go into the store but must not appear in the log.
    EXPECT_EQ(rig.logged.find("tx-token-y"), std::string::npos) << rig.logged;
}

TEST(ShareWindow, TencentDictionaryEndsAtTheFirstMissingValue) {
    ShareRig rig;
    auto w = rig.open();
    w->bindTXWeiboButton->performClick();
    // No lifetime: key, secret, token and open id only.
    lastEngine->client->engineWillSendRequest("http://127.0.0.1:9/site/#access_token=T&openid=O&openkey=K", "");
    // The open key did arrive, but it comes after the lifetime in the order of storing, so it is
    // left out together with it.
    EXPECT_EQ(rig.dictionary(e::kTencent),
              (ui::SecretDictionary{{e::kTencentAppKey, "801000001"},
                                    {e::kTencentAppSecret, "0123456789abcdef0123456789abcdef"},
                                    {e::kTencentToken, "T"},
                                    {e::kTencentOpenId, "O"}}));
    // The running window is bound by the answer itself. Only a window that restores the entry
    // later misses the lifetime.
    EXPECT_TRUE(w->isBound(Net::Tencent));
    // Such an entry opens unbound, its button as the file draws it.
    auto w2 = rig.open();
    expectUnbound(rig, *w2, Net::Tencent, "no lifetime", true);
}

TEST(ShareWindow, TencentFailureShowsItsPromptAndKeepsTheBinding) {
    ShareRig rig;
    auto w = rig.open();
    w->bindTXWeiboButton->performClick();
    auto login = w->txWeiboWindow;
    // An empty open key makes the whole answer a failure, although token and open id are present.
    lastEngine->client->engineWillSendRequest("http://127.0.0.1:9/site/#access_token=T&openid=O&openkey=", "");
    EXPECT_EQ(rig.prompts(), std::vector<std::string>{rig.text("kIpcamTXWeiboLoginFail")});
    EXPECT_EQ(w->txWeiboWindow, nullptr);
    // The log-in window is already hidden here, with no pass of the loop in between.
    EXPECT_FALSE(login->window()->isVisible());
    expectUnbound(rig, *w, Net::Tencent, "tencent failure");
    EXPECT_FALSE(rig.stored(e::kTencent));
    // A closed log-in window is forgotten; the next press makes a new one.
    w->bindTXWeiboButton->performClick();
    auto second = w->txWeiboWindow;
    ASSERT_NE(second, nullptr);
    // Comparing pointers is sound because the first window is still held by login, so its address
    // cannot be used again.
    EXPECT_NE(second, login);
    // Closing by hand is no failure: the window is forgotten and the network stays as it was.
    second->window()->performClose();
    EXPECT_EQ(w->txWeiboWindow, nullptr);
    expectUnbound(rig, *w, Net::Tencent, "tencent closed");
}

TEST(ShareWindow, SinaBindsAtOnceWithAValidTokenElseOpensItsLogIn) {
    ShareRig rig;
    auto w = rig.open();
    // The client holds a valid log-in (as after a log-in in another window): bound at once.
    w->sinaWeibo->setAuthData("sina-token-z", kNow + 50, "1900000003");
    // The refresh token is set apart from the rest and must turn up in the stored entry below.
    w->sinaWeibo->setRefreshToken("sina-refresh-z");
    w->bindSinaWeiboButton->performClick();
    expectBound(rig, *w, Net::Sina, "sina at once");
    // A client that already holds a valid token needs no log-in window.
    EXPECT_EQ(w->sinaWeibo->authWindow(), nullptr);
    EXPECT_EQ(rig.dictionary(e::kSina), (ui::SecretDictionary{{e::kSinaToken, "sina-token-z"},
                                                              {e::kSinaExpiry, std::to_string(kNow + 50)},
                                                              {e::kSinaUser, "1900000003"},
                                                              {e::kSinaRefresh, "sina-refresh-z"}}));
    // Unbinding removes the entry and the client's token.
    w->bindSinaWeiboButton->performClick();
    // The same button unbinds when the network is bound, so the second press went the other way.
    expectUnbound(rig, *w, Net::Sina, "sina unbound");
    EXPECT_FALSE(rig.stored(e::kSina));
    EXPECT_TRUE(w->sinaWeibo->accessToken().empty());

    // An expired token is dropped and the log-in window opens on the authorise page.
    w->sinaWeibo->setAuthData("sina-token-old", kNow - 1, "1900000003");
    w->bindSinaWeiboButton->performClick();
    ASSERT_NE(w->sinaWeibo->authWindow(), nullptr);
    // The old token is removed as soon as the log-in starts, not when it succeeds, so a log-in
    // given up halfway leaves no expired token behind.
    EXPECT_TRUE(w->sinaWeibo->accessToken().empty());
    ASSERT_EQ(lastEngine->loads.size(), 1u);
    // Looking for the text at position 0 only makes this a test of the beginning; the query after
    // it is left open.
    EXPECT_EQ(lastEngine->loads[0].rfind("http://127.0.0.1:9/sina/oauth2/authorize?", 0), 0u) << lastEngine->loads[0];
    expectUnbound(rig, *w, Net::Sina, "sina log-in open");
}

// The answers are delivered by calling the delegate methods directly, as the client would after a
// request was refused.
TEST(ShareWindow, SinaTokenFoundInvalidRemovesTheEntryPromptsAndUnbinds) {
    ShareRig rig;
    // Twitter is bound as well, to show that the clean-up stays with Sina.
    rig.store().items = {{e::kSina, sinaEntry(kNow + 100)}, {e::kTwitterToken, "t"}, {e::kTwitterSecret, "s"}};
    auto w = rig.open();
    expectBound(rig, *w, Net::Sina, "before");
    w->sinaweiboAccessTokenInvalidOrExpired(*w->sinaWeibo, {{"error_code", "21327"}});
    EXPECT_FALSE(rig.stored(e::kSina));
    EXPECT_TRUE(w->sinaWeibo->accessToken().empty());
    EXPECT_EQ(rig.prompts(), std::vector<std::string>{rig.text("kIpcamShareSinaWeiboAccessTokenInvalidOrExpired")});
    expectUnbound(rig, *w, Net::Sina, "invalid");
    expectBound(rig, *w, Net::Twitter, "others stay");
    // A log-out answer removes the entry too; cancel and failure change nothing.
    rig.store().items[e::kSina] = sinaEntry(kNow + 100);
    // Neither answer says that the stored token is bad, so the entry must outlive both.
    w->sinaweiboLogInDidCancel(*w->sinaWeibo);
    w->sinaweiboLogInDidFail(*w->sinaWeibo, {{"error_code", "21330"}});
    EXPECT_TRUE(rig.stored(e::kSina));
    // Here the call goes to the client, which must report the log-out back to the controller for
    // the entry to disappear.
    w->sinaWeibo->logOut();
    EXPECT_FALSE(rig.stored(e::kSina));
}

TEST(ShareWindow, FacebookLogsInInItsOwnWindowAndKeepsTheTokenInTheStore) {
    ShareRig rig;
    auto w = rig.open();
    w->bindFacebookButton->performClick();
    // The attention request comes before the client's window shows.
    ASSERT_EQ(rig.app->attentionRequests().size(), 1u);
    EXPECT_EQ(rig.app->attentionRequests()[0].kind, ui::appkit::AttentionKind::Informational);
    auto login = w->facebook->loginWindow();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->window()->isVisible());
    // The pointer is copied because the test goes on using this engine for several pages.
    ScriptedEngine* engine = lastEngine;
    ASSERT_EQ(engine->loads.size(), 1u);
    // The redirect address is percent-encoded inside the query, and the commas between the scopes
    // become %2C. The full comparison also fixes the order of the parameters.
    EXPECT_EQ(engine->loads[0],
              "http://127.0.0.1:9/fb/dialog/oauth?client_id=100000000000001"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Ffb%2Fsuccess"
              "&scope=publish_stream%2Cread_stream%2Cexport_stream&response_type=token&display=popup");
    // Pages on the way do nothing.
    engine->client->engineWillSendRequest("http://127.0.0.1:9/fb/login.php?next=x", "");
    EXPECT_FALSE(w->isBound(Net::Facebook));
    // Only an address that matches the configured redirect is read as an answer; the log-in page
    // before it was passed over.
    engine->client->engineWillSendRequest("http://127.0.0.1:9/fb/success#access_token=fb-token-x&expires_in=3600", "");
    expectBound(rig, *w, Net::Facebook, "facebook success");
    // The secret token goes into the credential store, while the expiry, which is no secret, goes
    // into the defaults as an absolute time: kNow + 3600.
    EXPECT_EQ(std::get<std::string>(rig.store().items.at(kFacebookTokenEntry)), "fb-token-x");
    EXPECT_EQ(rig.services.defaults->text(social_keys::kFacebookTokenExpiry).value_or(""), std::to_string(kNow + 3600));
    EXPECT_EQ(w->facebook->accessToken(), "fb-token-x");
    EXPECT_FALSE(login->window()->isVisible());
    EXPECT_EQ(w->facebook->loginWindow(), nullptr);
    // Looks through each stored setting, so the token would be found under whatever key it had
    // been written.
    for (const auto& [k, v] : rig.defaults().values)
        EXPECT_EQ(v.find("fb-token-x"), std::string::npos) << k;

    // Unbinding drops the token and the expiry; the pressed image stays.
    w->bindFacebookButton->performClick();
    // The look is checked piece by piece because expectUnbound asks for "Bind_2" as the pressed
    // image, and Facebook keeps "Unbind_2" after unbinding.
    const Look l = lookOf(*w, Net::Facebook);
    EXPECT_FALSE(l.bound || l.selected || l.boxOn || l.boxEnabled);
    EXPECT_EQ(l.title, rig.text("kIpcamBindLabel"));
    EXPECT_EQ(l.image, "Bind_1");
    EXPECT_EQ(l.pressed, "Unbind_2");
    EXPECT_EQ(l.logo, "Facebook_1");
    EXPECT_FALSE(rig.stored(kFacebookTokenEntry));
    // Both halves must go. The expiry alone makes a window open bound, so one left behind would
    // bring the binding back at the next opening.
    EXPECT_FALSE(rig.services.defaults->text(social_keys::kFacebookTokenExpiry).has_value());
    EXPECT_EQ(rig.logged.find("fb-token-x"), std::string::npos) << rig.logged;
}

TEST(ShareWindow, FacebookRefusalsAndAClosedWindowLeaveItUnbound) {
    // Each answer lacks something a grant needs: consent, a token, or a lifetime that is present,
    // numeric, above 0 and within bounds.
    const char* refusals[] = {
        "http://127.0.0.1:9/fb/success?error=access_denied&error_reason=user_denied",
        "http://127.0.0.1:9/fb/success#access_token=&expires_in=3600",
        "http://127.0.0.1:9/fb/success#access_token=T&expires_in=0",
        "http://127.0.0.1:9/fb/success#access_token=T&expires_in=soon",
        "http://127.0.0.1:9/fb/success#access_token=T",
        "http://127.0.0.1:9/fb/success#access_token=T&expires_in=99999999999999",
        nullptr, // the user closes the window
    };
    for (const char* r : refusals) {
        ShareRig rig;
        auto w = rig.open();
        w->bindFacebookButton->performClick();
        // Held by the test, since the client forgets the window once it has its answer or is
        // closed.
        auto login = w->facebook->loginWindow();
        ASSERT_NE(login, nullptr);
        if (r)
            lastEngine->client->engineWillSendRequest(r, "");
        else
            login->window()->performClose();
        expectUnbound(rig, *w, Net::Facebook, r ? r : "closed");
        EXPECT_FALSE(rig.stored(kFacebookTokenEntry)) << (r ? r : "closed");
        EXPECT_FALSE(rig.services.defaults->text(social_keys::kFacebookTokenExpiry).has_value());
        EXPECT_FALSE(login->window()->isVisible());
        EXPECT_TRUE(rig.prompts().empty()); // Facebook's failures show nothing here
        // Lets the loop release the log-in window before the rig, and the web engine with it, is
        // taken down.
        rig.loop->runForSec(0.1);
    }
}

TEST(ShareWindow, TwitterFailureShowsItsPromptAndTurnsTheBoxOffButKeepsTheBinding) {
    ShareRig rig; // no Twitter settings: the engine fails as soon as the window loads
    rig.store().items = {{e::kTwitterToken, "t"}, {e::kTwitterSecret, "s"}};
    auto w = rig.open();
    expectBound(rig, *w, Net::Twitter, "before");
    // A null argument reports a log-in that brought no token. The stored entries are still there,
    // so the binding stays and only the selection is lost.
    w->onTwitterWindowAuthSuccess(nullptr);
    EXPECT_EQ(rig.prompts(), std::vector<std::string>{rig.text("kIpcamTwitterLoginFail")});
    Look l = lookOf(*w, Net::Twitter);
    EXPECT_TRUE(l.bound);
    EXPECT_EQ(l.title, rig.text("kIpcamCancelBindLabel"));
    // The box is disabled although the network is bound, a state that neither expectBound nor
    // expectUnbound describes.
    EXPECT_FALSE(l.selected || l.boxOn || l.boxEnabled);
    EXPECT_EQ(l.logo, "Twitter_1");
    // Three seconds on the virtual clock clear the first prompt, so the next check sees only the
    // one raised by the new failure.
    rig.loop->runForSec(3); // the prompt goes

    // Unbound: a press opens the log-in window, whose engine fails at once.
    w->bindTwitterButton->performClick();
    w->bindTwitterButton->performClick(); // now unbound: the log-in
    EXPECT_EQ(rig.prompts(), std::vector<std::string>{rig.text("kIpcamTwitterLoginFail")});
    // The engine has no settings and fails during the press itself, so the window is already
    // forgotten when performClick returns.
    EXPECT_EQ(w->twitterWindow, nullptr);
    expectUnbound(rig, *w, Net::Twitter, "failed log-in");
    // The first of the two presses removed both entries, and the failed log-in must not put
    // anything back.
    EXPECT_FALSE(rig.stored(e::kTwitterToken) || rig.stored(e::kTwitterSecret));
}

TEST(ShareWindow, AClosedTwitterLogInWindowStopsARunningPostTimer) {
    ShareRig rig;
    auto w = rig.open();
    // Made by hand with an empty configuration, because a window opened through the button would
    // fail and be gone at once.
    auto login = std::make_shared<VQTwitterWindowController>(TwitterOAuthEngine::Config{});
    // Shown before the delegate is set: the engine fails while the window loads, and the sharing
    // window must not hear of it, or it would drop the log-in under test.
    login->showWindow();
    login->setDelegate(w.get());
    w->twitterWindow = login;
    int fired = 0;
    // A repeating timer of one second stands in for a running post. After 1.5 s it has fired once,
    // which proves that it was running before the close.
    w->twitterTimer = ui::appkit::scheduleTimer(1.0, true, nullptr, [&](ui::appkit::ScheduledTimer&) { ++fired; });
    rig.loop->runForSec(1.5);
    EXPECT_EQ(fired, 1);
    login->window()->performClose();
    EXPECT_EQ(w->twitterWindow, nullptr);
    EXPECT_FALSE(w->twitterTimer.isValid());
    // Three more ticks would fall due in this time, so an unchanged count shows that the timer has
    // really stopped.
    rig.loop->runForSec(3);
    EXPECT_EQ(fired, 1);
}

TEST(ShareWindow, UnbindingEachNetworkRemovesItsEntries) {
    // Lists the store entries that belong to each network. Twitter has two, and both must go,
    // since a token without its secret cannot be used.
    const struct {
        Net net;
        std::vector<std::string> entries;
    } cases[] = {
        {Net::Sina, {e::kSina}},
        {Net::Tencent, {e::kTencent}},
        {Net::Facebook, {kFacebookTokenEntry}},
        {Net::Twitter, {e::kTwitterToken, e::kTwitterSecret}},
    };
    for (const auto& c : cases) {
        ShareRig rig;
        rig.store().items = {{e::kSina, sinaEntry(kNow + 100)},
                             {e::kTencent, tencentEntry()},
                             {kFacebookTokenEntry, "fb"},
                             {e::kTwitterToken, "t"},
                             {e::kTwitterSecret, "s"}};
        // Facebook's expiry lives in the defaults and not in the store. Without it the network
        // would open unbound and the check of all four would fail.
        rig.services.defaults->setText(social_keys::kFacebookTokenExpiry, std::to_string(kNow + 100));
        auto w = rig.open();
        for (Net n : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter})
            expectBound(rig, *w, n, "all bound");
        ui::Button* bind[] = {w->bindSinaWeiboButton, w->bindTXWeiboButton, w->bindFacebookButton,
                              w->bindTwitterButton};
        bind[c.net]->performClick();
        for (const auto& name : c.entries)
            EXPECT_FALSE(rig.stored(name.c_str())) << name;
        // Five entries are stored, so Twitter leaves three and each other network four. The count
        // shows that nothing else was removed.
        EXPECT_EQ(rig.store().items.size(), 5 - c.entries.size()) << kNames[c.net];
        // Facebook is left out because its pressed image stays "Unbind_2" after unbinding, which
        // expectUnbound would refuse.
        if (c.net != Net::Facebook) expectUnbound(rig, *w, c.net, "unbound");
        for (Net n : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter})
            if (n != c.net) expectBound(rig, *w, n, std::string("beside ") + kNames[c.net]);
        EXPECT_TRUE(rig.prompts().empty());
    }
}

TEST(ShareWindow, SelectBoxesSwitchSelectionAndLogoOnly) {
    ShareRig rig;
    rig.store().items = {{e::kTwitterToken, "t"}, {e::kTwitterSecret, "s"}, {e::kSina, sinaEntry(kNow + 100)}};
    auto w = rig.open();
    // The network starts bound and selected, so the first press turns the box off and the second
    // turns it on again.
    w->selectTwitterButton->performClick();
    Look l = lookOf(*w, Net::Twitter);
    EXPECT_TRUE(l.bound);
    EXPECT_FALSE(l.selected || l.boxOn);
    // The box stays enabled, unlike that of an unbound network, so the selection can be brought
    // back without a new log-in.
    EXPECT_TRUE(l.boxEnabled);
    EXPECT_EQ(l.logo, "Twitter_1");
    EXPECT_EQ(l.title, rig.text("kIpcamCancelBindLabel"));
    expectBound(rig, *w, Net::Sina, "the other box");
    w->selectTwitterButton->performClick();
    expectBound(rig, *w, Net::Twitter, "on again");
    // Selecting is a matter of the window alone: the two Twitter entries and the Sina entry are
    // all still stored.
    EXPECT_EQ(rig.store().items.size(), 3u);
}

TEST(ShareWindow, TheCloseIsReportedOnlyToADelegateThatAnswers) {
    ShareRig rig;
    auto w = rig.open();
    w->window()->performClose();
    EXPECT_EQ(rig.reports.closes, 1);
    // The second window reports to the same delegate, which now denies the selector, so the count
    // must stay at 1.
    rig.reports.answer = false;
    auto w2 = rig.open();
    w2->window()->performClose();
    EXPECT_EQ(rig.reports.closes, 1);
}

// Only weak pointers and a copy of the timer handle outlive the inner block, so they can tell
// whether the controller, its log-in window and its timer went with the last reference.
TEST(ShareWindow, TeardownWithALogInWindowAndATimerRunningLeavesNothing) {
    ShareRig rig;
    std::weak_ptr<VQShareTwitterWindowController> share;
    std::weak_ptr<VQTXWeiBoWindowController> login;
    ui::appkit::ScheduledTimer timer;
    int fired = 0;
    {
        auto w = rig.open();
        w->bindTXWeiboButton->performClick();
        w->bindFacebookButton->performClick();
        w->twitterTimer = ui::appkit::scheduleTimer(1.0, true, nullptr, [&](ui::appkit::ScheduledTimer&) { ++fired; });
        // The copy refers to the same timer, so after the controller has gone it still shows
        // whether that timer was cancelled.
        timer = w->twitterTimer;
        share = w;
        login = w->txWeiboWindow;
        ASSERT_FALSE(login.expired());
    }
    // Checked before the loop runs again: the controllers must go at the end of the block itself.
    // A reference cycle with a log-in window, or a callback holding the controller, would keep
    // them alive and fail here.
    EXPECT_TRUE(share.expired());
    EXPECT_TRUE(login.expired());
    EXPECT_FALSE(timer.isValid());
    // Two ticks would fall due in this time. The timer's function refers to a local variable, and
    // a tick after the teardown would raise its count.
    rig.loop->runForSec(2);
    EXPECT_EQ(fired, 0);
}

} // namespace
} // namespace vq::app
