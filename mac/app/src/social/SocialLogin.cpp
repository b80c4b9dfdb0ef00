/*
 * Logs the user in to Sina Weibo, Tencent and Twitter by showing the service's page in a web view
 * and watching the addresses it moves to. Sina's page yields a code that SinaWeiboClient trades
 * for a token, Tencent's address already carries the token, and TwitterOAuthEngine makes a signed
 * request before the page and another after it. Results reach the owner through delegates, or a
 * completion inside the Twitter engine. Window, connection and engine hold bare pointers to their
 * delegates, so an owner must cancel or detach them before it goes. Settings are read as text,
 * with empty meaning missing.
 */
#include "app/social/SocialLogin.h"

#include <chrono>
#include <cstdio>

#include "ui/appkit/Application.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using ui::appkit::sendIfAnswers;

namespace {

// The one sink shared by setSocialLog and socialLog. Being a local static, it is built on first
// use, so logging works even while other statics are still being set up. Until it is replaced,
// lines go to stderr.
SocialLog& logSink() {
    static SocialLog sink = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return sink;
}

int64_t systemUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool startsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

} // namespace

// A missing defaults store and a missing key both read as empty, so callers need just one test for
// an absent setting.
std::string socialSetting(const char* key) {
    const auto& defaults = ui::appkit::AppKitApplication::shared().services().defaults;
    if (!defaults) return {};
    return defaults->text(key).value_or("");
}

// Hands the reference to a zero-delay timer whose body does nothing, so the object outlives the
// call that is running now. That lets an object be given up from inside one of its own callbacks.
// Without a current application there is no timer, and the reference is dropped on return.
void releaseInNextPass(std::shared_ptr<void> object) {
    if (!object || !ui::appkit::AppKitApplication::current()) return;
    ui::appkit::scheduleTimer(0, false, std::move(object), [](ui::appkit::ScheduledTimer&) {});
}

void setSocialLog(SocialLog log) {
    logSink() = std::move(log);
}

// Setting an empty function turns logging off, hence the test before the call.
void socialLog(const std::string& line) {
    if (logSink()) logSink()(line);
}

// ---- weiboAuthWindowController ----------------------------------------------------------------

weiboAuthWindowController::weiboAuthWindowController() : WindowController(kWeiboAuthWindowNib) {}

const ClassTable& weiboAuthWindowController::table() {
    static const ClassTable t =
        ClassTableOf<weiboAuthWindowController>("weiboAuthWindowController", &WindowController::table())
            .outlet("myWebView", &weiboAuthWindowController::myWebView)
            .outlet("progressIndicator", &weiboAuthWindowController::progressIndicator);
    return t;
}

// Must run before load(), which builds the page address from these values. The redirect address is
// also kept apart for willSendRequest; without one, that method ignores each address it sees.
void weiboAuthWindowController::setAuthParams(const std::map<std::string, std::string>& params) {
    authParams_ = params;
    auto it = params.find("redirect_uri");
    appRedirectURI_ = it == params.end() ? std::string{} : it->second;
}

void weiboAuthWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    if (myWebView) myWebView->setDelegate(this);
}

void weiboAuthWindowController::load() {
    // Does nothing until the window and its web view exist, so the window has to be loaded before
    // this is called.
    if (!window() || !myWebView) return;
    oauth1::Params q(authParams_.begin(), authParams_.end());
    const std::string url = oauthBase_ + "authorize?" + oauth1::formEncode(q);
    socialLog("sina: authorise page " + loggableAddress(url));
    myWebView->load(url);
    if (progressIndicator) {
        progressIndicator->setHidden(false);
        progressIndicator->startAnimation();
    }
}

void weiboAuthWindowController::hide() {
    // Loading is stopped first, so a page that is no longer on show does not go on moving to new
    // addresses.
    if (myWebView) myWebView->stop();
    _hide();
}

// The log-in ends when the page heads for the redirect address. A registered address that is only
// a relative path turns up appended to the service's base, so both spellings are accepted. Other
// addresses are normal steps of the page and pass by.
void weiboAuthWindowController::willSendRequest(ui::WebView&, const std::string& url, const std::string&) {
    if (appRedirectURI_.empty()) return;
    if (!startsWith(url, appRedirectURI_) && !startsWith(url, oauthBase_ + appRedirectURI_)) return;
    // Keep this controller alive through the reports: the delegate may drop it.
    auto self = shared_from_this();
    // The error is tested first, so an address carrying both an error and a code counts as a
    // failure. An address with neither leaves the window open and waiting.
    if (sinaParameter(url, "error_code")) {
        const auto error = sinaErrorDictionary(url);
        hide();
        if (auto* d = delegate_.get()) d->authorizeWindowDidFail(*this, error);
    } else if (auto code = sinaParameter(url, "code")) {
        close();
        if (auto* d = delegate_.get()) d->authorizeWindowDidReceiveCode(*this, *code);
    }
}

void weiboAuthWindowController::didFinishLoad(ui::WebView&, long) {
    if (progressIndicator) {
        progressIndicator->stopAnimation();
        progressIndicator->setHidden(true);
    }
}

// ---- SinaWeiboClient --------------------------------------------------------------------------

SinaWeiboClient::Config SinaWeiboClient::Config::fromSettings() {
    using namespace social_keys;
    // The values fill Config by position, so this order has to follow the order of its fields.
    return {socialSetting(kSinaAppKey), socialSetting(kSinaAppSecret), socialSetting(kSinaRedirectUri),
            socialSetting(kSinaOAuthBase)};
}

// Expiry is reckoned through wallClock and not the system clock directly, so replacing this one
// member moves all the time checks in the class.
SinaWeiboClient::SinaWeiboClient(Config config) : wallClock(systemUnixSeconds), config_(std::move(config)) {}

// Both the exchange and the window point back at this client. The window is shared and may live
// on, so it is told to forget its delegate.
SinaWeiboClient::~SinaWeiboClient() {
    if (exchange_) exchange_->cancel();
    if (window_) window_->setDelegate(nullptr);
}

// Needs a token, a user and an expiry, where 0 means none was set. The last second still counts:
// with an expiry of 1000 the session holds at 1000 and is over at 1001.
bool SinaWeiboClient::isLoggedIn() const {
    return !accessToken_.empty() && !userId_.empty() && expiresAt_ != 0 && wallClock() <= expiresAt_;
}

// Takes the expiry as a moment in Unix seconds, not as a lifetime; a bare 3600 would read as long
// past. The refresh token is left as it was.
void SinaWeiboClient::setAuthData(std::string token, int64_t expiry, std::string user) {
    accessToken_ = std::move(token);
    expiresAt_ = expiry;
    userId_ = std::move(user);
}

void SinaWeiboClient::removeAccessToken() {
    // ClearSecret gets the strings while they still have their length; clear() alone resets the
    // length and need not touch the characters.
    ui::ClearSecret(accessToken_);
    ui::ClearSecret(refreshToken_);
    accessToken_.clear();
    refreshToken_.clear();
    userId_.clear();
    expiresAt_ = 0;
}

// Forgets the session on this side only; no request goes to the service. The delegate is told even
// if nobody was logged in.
void SinaWeiboClient::logOut() {
    removeAccessToken();
    sendIfAnswers(delegate_, ui::appkit::sel("sinaweiboDidLogOut:"), [&](auto& d) { d.sinaweiboDidLogOut(*this); });
}

// A session that still holds is reported at once, without a window. Otherwise what is left of an
// old one is wiped first, so a failed or abandoned log-in leaves the client logged out.
void SinaWeiboClient::logIn() {
    if (isLoggedIn()) {
        sendIfAnswers(delegate_, ui::appkit::sel("sinaweiboDidLogIn:"), [&](auto& d) { d.sinaweiboDidLogIn(*this); });
        return;
    }
    removeAccessToken();
    if (config_.appKey.empty() || config_.redirectUri.empty() || config_.oauthBase.empty()) {
        fail({{"error_code", "settings"}, {"error", "the Sina Weibo application settings are missing"}});
        return;
    }
    window_ = std::make_shared<weiboAuthWindowController>();
    window_->setOAuthBase(config_.oauthBase);
    window_->setDelegate(this);
    // Base address, delegate and parameters are all in place before the window is shown, since
    // loading the page needs them.
    window_->setAuthParams({{"client_id", config_.appKey},
                            {"response_type", "code"},
                            {"redirect_uri", config_.redirectUri},
                            {"display", "client"}});
    window_->showWindow();
    window_->show();
}

void SinaWeiboClient::cancel() {
    // Worked out before anything is cancelled, because the lines below clear the very state it
    // looks at. The delegate hears of a cancel only if an exchange was running or the window was
    // visible.
    const bool pending = exchange_ || (window_ && window_->window() && window_->window()->isVisible());
    if (exchange_) exchange_->cancel();
    exchange_.reset();
    if (window_) window_->hide();
    if (pending)
        sendIfAnswers(delegate_, ui::appkit::sel("sinaweiboLogInDidCancel:"),
                      [&](auto& d) { d.sinaweiboLogInDidCancel(*this); });
}

// The second half of the log-in: the code from the page is traded for a token with the application
// secret. OAuth 2 requires the redirect address to be the same one the page was given, so both are
// taken from config_.
void SinaWeiboClient::authorizeWindowDidReceiveCode(weiboAuthWindowController&, const std::string& code) {
    UrlRequest req;
    req.method = "POST";
    req.url = config_.oauthBase + "access_token";
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = oauth1::formEncode({{"client_id", config_.appKey},
                                   {"client_secret", config_.appSecret},
                                   {"grant_type", "authorization_code"},
                                   {"code", code},
                                   {"redirect_uri", config_.redirectUri}});
    req.idleTimeoutSec = 30;
    socialLog("sina: trading the code at " + loggableAddress(req.url));
    exchange_ = UrlConnection::start(std::move(req), this, RunLoop::current());
}

void SinaWeiboClient::authorizeWindowDidFail(weiboAuthWindowController&,
                                             const std::map<std::string, std::string>& error) {
    fail(error);
}

// The map is taken by value because operator[] cannot be used on a const one. The count test keeps
// the lookup from adding an empty error code to what the delegate receives.
void SinaWeiboClient::fail(std::map<std::string, std::string> error) {
    socialLog("sina: log-in failed" + (error.count("error_code") ? ", error code " + error["error_code"] : ""));
    sendIfAnswers(delegate_, ui::appkit::sel("sinaweiboLogInDidFail:"),
                  [&](auto& d) { d.sinaweiboLogInDidFail(*this, error); });
}

void SinaWeiboClient::connectionDidFinishLoading(UrlConnection&, const std::string& body) {
    // Dropped before anyone is told, so a delegate that calls cancel() or logIn() from its
    // callback does not find the finished exchange still pending.
    exchange_.reset();
    const SinaTokenAnswer a = readSinaTokenAnswer(body);
    if (!a.ok) return fail(a.error);
    accessToken_ = a.accessToken;
    // The service sends a lifetime, which is turned into a moment here: 3600 received at 1,000,000
    // is stored as 1,003,600. isLoggedIn compares against that.
    expiresAt_ = wallClock() + a.expiresIn;
    userId_ = a.uid;
    refreshToken_ = a.refreshToken;
    socialLog("sina: logged in, user " + userId_);
    sendIfAnswers(delegate_, ui::appkit::sel("sinaweiboDidLogIn:"), [&](auto& d) { d.sinaweiboDidLogIn(*this); });
}

void SinaWeiboClient::connectionDidFailWithError(UrlConnection&, UrlError e, const std::string&) {
    exchange_.reset();
    fail({{"error_code", urlErrorName(e)}});
}

// ---- Tencent ---------------------------------------------------------------------------------

TencentAuthRecord::TencentAuthRecord(std::string key, std::string secret)
    : appKey(std::move(key)), appSecret(std::move(secret)), redirectURI(TencentWeiboSettings::redirectUri()) {}

// Asking for response_type "token" makes the service put the token into the redirect address
// itself, so no second request follows as it does for Sina.
void TencentAuthRecord::startWebViewAuth(ui::WebView& view, const std::string& oauthBase) {
    const std::string url =
        oauthBase + "authorize?" +
        oauth1::formEncode({{"client_id", appKey}, {"response_type", "token"}, {"redirect_uri", redirectURI}});
    socialLog("tencent: authorise page " + loggableAddress(url));
    view.load(url);
}

// Unlike Sina's expiry, the lifetime is stored as received and not added to the clock; it is empty
// when the address gave no readable number.
void TencentAuthRecord::fill(std::string token, std::string openId, std::string openKey,
                             std::optional<int64_t> lifetime) {
    accessToken = std::move(token);
    accessSecret.clear();
    openid = std::move(openId);
    openkey = std::move(openKey);
    expireIn = lifetime;
}

VQTXWeiBoWindowController::VQTXWeiBoWindowController() : WindowController(kTXWeiBoWindowNib) {}

const ClassTable& VQTXWeiBoWindowController::table() {
    static const ClassTable t =
        ClassTableOf<VQTXWeiBoWindowController>("VQTXWeiBoWindowController", &WindowController::table())
            .outlet("webView", &VQTXWeiBoWindowController::webView)
            .outlet("progressIndicator", &VQTXWeiBoWindowController::progressIndicator);
    return t;
}

void VQTXWeiBoWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    // The delegate has to be set before the page starts to load, or the first addresses would go
    // by unseen.
    if (webView) webView->setDelegate(this);
    testLoginWithMicroblogAccount();
    if (progressIndicator) {
        progressIndicator->setHidden(false);
        progressIndicator->startAnimation();
    }
}

// Each attempt gets a fresh record, so nothing of an earlier token or failure carries over.
void VQTXWeiBoWindowController::testLoginWithMicroblogAccount() {
    record_ = std::make_unique<TencentAuthRecord>(TencentWeiboSettings::appKey(), TencentWeiboSettings::appSecret());
    record_->loginType = 3;
    if (webView) record_->startWebViewAuth(*webView, socialSetting(social_keys::kTencentOAuthBase));
}

void VQTXWeiBoWindowController::willSendRequest(ui::WebView&, const std::string& url, const std::string&) {
    if (!record_ || record_->failed) return; // no success after a failure
    // Addresses without a token are steps along the way. One that holds "code=" is passed to the
    // record as a possible refusal, and the rest are ignored.
    if (url.find("access_token=") == std::string::npos) {
        if (url.find("code=") != std::string::npos) record_->checkRefusal(url);
        return;
    }
    auto token = tencentParameter(url, "access_token=");
    auto openid = tencentParameter(url, "openid=");
    auto openkey = tencentParameter(url, "openkey=");
    auto expires = tencentParameter(url, "expires_in=");
    // Holds the controller until the method ends, since the delegate may give it up when it hears
    // the result.
    auto self = shared_from_this();
    // Token, open id and open key must all be there and not empty, otherwise the log-in fails. The
    // lifetime is optional and its absence does not stop a success.
    if (token && !token->empty() && openid && !openid->empty() && openkey && !openkey->empty()) {
        std::optional<int64_t> lifetime;
        if (expires) {
            char* end = nullptr;
            const long long v = std::strtoll(expires->c_str(), &end, 10);
            // The number counts only if the whole text was used: "7200" gives 7200, "7200s" gives
            // none. For an empty text strtoll also stops at the end mark, so emptiness needs its
            // own test.
            if (end && *end == '\0' && !expires->empty()) lifetime = v;
        }
        record_->fill(*token, *openid, *openkey, lifetime);
        socialLog("tencent: logged in, open id " + *openid);
        sendIfAnswers(delegate_, social_sel::kTXSuccess, [&](auto& d) { d.onTXWeiBoWindowAuthSuccess(*record_); });
    } else {
        record_->authFailed();
        socialLog("tencent: log-in failed at " + loggableAddress(url));
        sendIfAnswers(delegate_, social_sel::kTXFail, [&](auto& d) { d.onTXWeiBoWindowAuthFail(); });
    }
}

void VQTXWeiBoWindowController::didFinishLoad(ui::WebView&, long) {
    if (progressIndicator) {
        progressIndicator->stopAnimation();
        progressIndicator->setHidden(true);
    }
}

void VQTXWeiBoWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    // The delegate is told last, after the base class has done its part, and nothing here touches
    // the controller after that.
    sendIfAnswers(delegate_, social_sel::kTXClose, [&](auto& d) { d.onTXWeiBoWindowClose(*this); });
}

// ---- Twitter ---------------------------------------------------------------------------------

TwitterOAuthEngine::Config TwitterOAuthEngine::Config::fromSettings() {
    using namespace social_keys;
    return {socialSetting(kTwitterConsumerKey), socialSetting(kTwitterConsumerSecret), socialSetting(kTwitterApiBase),
            socialSetting(kTwitterCallbackScheme)};
}

TwitterOAuthEngine::TwitterOAuthEngine(Config config, TwitterOAuthEngineDelegate* delegate)
    : wallClock(systemUnixSeconds), config_(std::move(config)), delegate_(delegate) {
    // The signer works from credentials_, so the application's key and secret are copied there
    // once; the token pair beside them changes as the log-in moves on.
    credentials_.consumerKey = config_.consumerKey;
    credentials_.consumerSecret = config_.consumerSecret;
}

TwitterOAuthEngine::~TwitterOAuthEngine() {
    *alive_ = false;
    if (connection_) connection_->cancel();
}

// Starts the flow from the beginning, whatever state it was in. A new call takes the place of the
// old completion, which is then not called. With settings missing, the completion runs before this
// method returns.
void TwitterOAuthEngine::authenticate(Completion done) {
    done_ = std::move(done);
    if (connection_) connection_->cancel();
    // The first request has to be signed with the application's secret alone; a token left from an
    // earlier log-in would go into the signature.
    credentials_.token.clear();
    credentials_.tokenSecret.clear();
    if (config_.consumerKey.empty() || config_.consumerSecret.empty() || config_.apiBase.empty() ||
        config_.callbackScheme.empty())
        return finish("the Twitter application settings are missing");
    state_ = State::RequestToken;
    post("oauth/request_token", {{"oauth_callback", config_.callbackScheme + "://callback"}});
}

// Signs and sends one step of the flow. The signature covers the method, address, nonce and time,
// so the address must be sent exactly as signed and each call makes a new nonce. The extra values
// travel in the Authorization header and the body stays empty.
void TwitterOAuthEngine::post(const std::string& path, const oauth1::Params& extraOauth) {
    UrlRequest req;
    req.method = "POST";
    req.url = config_.apiBase + path;
    const auto s = oauth1::sign(credentials_, "POST", req.url, {}, extraOauth, oauth1::makeNonce(), wallClock());
    req.headers = {{"Authorization", s.authorization}, {"Content-Type", "application/x-www-form-urlencoded"}};
    req.answerChallenges = false;
    req.idleTimeoutSec = 30;
    status_ = 0;
    socialLog("twitter: " + loggableAddress(req.url));
    connection_ = UrlConnection::start(std::move(req), this, RunLoop::current());
}

// Returns whether the address belonged to this flow, not whether the log-in worked: a refusal or a
// bad callback is used up too and gives true, with the error going to the completion. False means
// a foreign address or one that came at the wrong moment.
bool TwitterOAuthEngine::resumeAuthenticationFlow(const std::string& callbackUrl) {
    if (state_ != State::Authorising || !startsWith(callbackUrl, config_.callbackScheme + ":")) return false;
    const size_t q = callbackUrl.find('?');
    oauth1::Params params;
    if (q != std::string::npos) {
        // Takes the text between "?" and "#". With them at 12 and 16 the length is 3. Without a
        // "#", npos leaves a huge length, which substr cuts to what is there.
        const std::string query = callbackUrl.substr(q + 1, callbackUrl.find('#', q) - q - 1);
        params = oauth1::parseForm(query);
    }
    std::string token, verifier, denied;
    for (const auto& [k, v] : params) {
        if (k == "oauth_token") token = v;
        if (k == "oauth_verifier") verifier = v;
        if (k == "denied") denied = v;
    }
    // Refusal is tested first, because such a callback has no verifier and would otherwise be
    // reported as a bad one. The comma returns true after the void call.
    if (!denied.empty()) return finish("the user refused the authorisation"), true;
    // The token must be the one handed out for this flow, so a callback left over from an earlier
    // attempt cannot complete this one.
    if (token != credentials_.token || verifier.empty()) return finish("the callback does not carry our token"), true;
    state_ = State::AccessToken;
    post("oauth/access_token", {{"oauth_verifier", verifier}});
    return true;
}

// The one exit of the flow; an empty error means success. On failure the token pair is wiped, so
// half-finished credentials are not left for later signing.
void TwitterOAuthEngine::finish(const std::string& error) {
    state_ = error.empty() ? State::Done : State::Idle;
    if (!error.empty()) {
        credentials_.token.clear();
        credentials_.tokenSecret.clear();
        socialLog("twitter: log-in failed: " + error);
    } else {
        socialLog("twitter: logged in, user " + userId_);
    }
    // The completion is taken out of the member before it is called, so it runs once and may
    // itself call authenticate() without having its new completion erased.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(error);
}

void TwitterOAuthEngine::connectionDidFinishLoading(UrlConnection& c, const std::string& body) {
    (void)c;
    connection_.reset();
    std::map<std::string, std::string> answer;
    // Repeated names keep the last value, and lookups of missing names give an empty string, which
    // the checks below treat as refused.
    for (auto& [k, v] : oauth1::parseForm(body))
        answer[k] = v;
    const std::string token = answer["oauth_token"], secret = answer["oauth_token_secret"];
    if (token.empty() || secret.empty()) return finish("the service refused the request");
    // Serves both requests, told apart by state_. The first answer brings a temporary pair for the
    // page, which must come with OAuth 1.0a's confirmation of the callback; the second brings the
    // lasting pair and the user.
    if (state_ == State::RequestToken) {
        if (answer["oauth_callback_confirmed"] != "true") return finish("the service did not confirm the callback");
        credentials_.token = token;
        credentials_.tokenSecret = secret;
        // Set before the page is opened, since resumeAuthenticationFlow turns down callbacks in
        // any other state.
        state_ = State::Authorising;
        const std::string page = config_.apiBase + "oauth/authorize?oauth_token=" + oauth1::percentEncode(token);
        sendIfAnswers(delegate_, social_sel::kEngineOpenURL, [&](auto& d) { d.twitterEngineOpenURL(*this, page); });
        return;
    }
    if (state_ == State::AccessToken) {
        // Replaces the temporary pair, which was needed until now to sign the access token
        // request.
        credentials_.token = token;
        credentials_.tokenSecret = secret;
        userId_ = answer["user_id"];
        screenName_ = answer["screen_name"];
        finish({});
    }
}

void TwitterOAuthEngine::connectionDidFailWithError(UrlConnection&, UrlError e, const std::string&) {
    connection_.reset();
    finish(std::string("the request failed: ") + urlErrorName(e));
}

VQTwitterWindowController::VQTwitterWindowController()
    : VQTwitterWindowController(TwitterOAuthEngine::Config::fromSettings()) {}

// The engine is owned here and gets this controller as its delegate, so it cannot outlive the
// object it reports to.
VQTwitterWindowController::VQTwitterWindowController(TwitterOAuthEngine::Config config)
    : WindowController(kTwitterWindowNib), engine_(std::make_unique<TwitterOAuthEngine>(std::move(config), this)) {}

const ClassTable& VQTwitterWindowController::table() {
    static const ClassTable t =
        ClassTableOf<VQTwitterWindowController>("VQTwitterWindowController", &WindowController::table())
            .outlet("authView", &VQTwitterWindowController::authView)
            .outlet("progressIndicator", &VQTwitterWindowController::progressIndicator)
            .action("login:", &VQTwitterWindowController::login);
    return t;
}

bool VQTwitterWindowController::respondsToSelector(ui::appkit::Selector s) const {
    return among(s, {social_sel::kEngineOpenURL, social_sel::kEngineStatus});
}

void VQTwitterWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    if (authView) authView->setDelegate(this);
    if (progressIndicator) {
        progressIndicator->setHidden(false);
        progressIndicator->startAnimation();
    }
    // Comes last because it leads to the page being loaded into authView, which needs its delegate
    // by then.
    login(nullptr);
}

void VQTwitterWindowController::login(ui::View*) {
    // The engine belongs to this controller and stores the completion, so a strong pointer in it
    // would keep both alive for good. Locking the weak one keeps the controller in place while the
    // delegate is told, and skips the report if it is already gone.
    std::weak_ptr<WindowController> self = weak_from_this();
    engine_->authenticate([this, self](const std::string& error) {
        auto keep = self.lock();
        if (!keep) return;
        VQTwitterWindowController* me = this;
        // One message serves both outcomes: the delegate gets the engine on success and null on
        // failure, so it must test the pointer before using it.
        sendIfAnswers(me->delegate_, social_sel::kTwitterSuccess,
                      [&](auto& d) { d.onTwitterWindowAuthSuccess(error.empty() ? me->engine_.get() : nullptr); });
    });
}

void VQTwitterWindowController::twitterEngineOpenURL(TwitterOAuthEngine&, const std::string& url) {
    if (authView) authView->load(url);
}

// The callback uses the application's own scheme, which is no page to load, so it is caught as a
// redirect. The whole scheme must match: with "abc" configured, "abcd:" is left alone.
void VQTwitterWindowController::willPerformClientRedirect(ui::WebView& view, const std::string& url, double) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || engine_->callbackScheme().empty() ||
        url.substr(0, colon) != engine_->callbackScheme())
        return;
    // The view is stopped before the engine goes on, so it does not try to open the callback
    // address itself.
    view.stop();
    engine_->resumeAuthenticationFlow(url);
}

void VQTwitterWindowController::didFinishLoad(ui::WebView&, long) {
    if (progressIndicator) {
        progressIndicator->stopAnimation();
        progressIndicator->setHidden(true);
    }
}

void VQTwitterWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    // As in the Tencent window, the delegate hears of the close after the base class has handled
    // it.
    sendIfAnswers(delegate_, social_sel::kTwitterClose, [&](auto& d) { d.onTwitterWindowClose(*this); });
}

} // namespace vq::app
