/*
 * Obtains a Facebook access token through a log-in page in a web window and reports the outcome to
 * a delegate. A request is answered from the stored token when that is allowed and still valid;
 * otherwise the window loads the dialog address and watches each request for the redirect address.
 * The grant read from that redirect goes back to the client, which drops the window, stores the
 * token and its expiry, and then answers. The token lives in the credential store and the expiry
 * in the user defaults, and both are needed for a cached token to count.
 */
#include "app/social/FacebookClient.h"

#include <chrono>
#include <cstdlib>

#include "app/social/OAuth1.h"
#include "app/social/SocialLogin.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using ui::appkit::sendIfAnswers;

namespace {

// Null when no application is running or it has no such service, so callers test the pointer
// before use.
ui::UserDefaults* defaults() {
    auto* app = ui::appkit::AppKitApplication::current();
    return app ? app->services().defaults.get() : nullptr;
}

ui::CredentialStore* credentials() {
    auto* app = ui::appkit::AppKitApplication::current();
    return app ? app->services().credentials.get() : nullptr;
}

} // namespace

// A missing or unreadable date counts as expired. The comparison includes the last second: with a
// stored 4600, a clock at 4600 still passes and 4601 does not.
bool expiryDateIsValid(const std::optional<std::string>& text, int64_t now) {
    if (!text) return false;
    const auto date = readWholeNumber(*text);
    return date && *date >= now;
}

// ---- FacebookLoginWindowController ------------------------------------------------------------

FacebookLoginWindowController::FacebookLoginWindowController() : WindowController(kFacebookLoginWindowNib) {}

const ClassTable& FacebookLoginWindowController::table() {
    static const ClassTable t =
        ClassTableOf<FacebookLoginWindowController>("FacebookLoginWindowController", &WindowController::table())
            .outlet("webView", &FacebookLoginWindowController::webView)
            .outlet("progressIndicator", &FacebookLoginWindowController::progressIndicator);
    return t;
}

// The delegate has to be set before the client loads the dialog address, or the redirect would go
// unnoticed.
void FacebookLoginWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    if (webView) webView->setDelegate(this);
    if (progressIndicator) {
        progressIndicator->setHidden(false);
        progressIndicator->startAnimation();
    }
}

// Matches by prefix because the grant or error follows the redirect address in the same URL. An
// empty redirect address would be a prefix of every URL, so it is ruled out first. Loading stops
// before the report, as the redirect page itself is not needed, only its address.
void FacebookLoginWindowController::willSendRequest(ui::WebView& view, const std::string& url, const std::string&) {
    if (redirectUri_.empty() || url.compare(0, redirectUri_.size(), redirectUri_) != 0) return;
    view.stop();
    auto self = shared_from_this(); // the report may drop this window
    if (onRedirect) onRedirect(readFacebookRedirect(url));
}

// The indicator is started only in windowDidLoad, so it covers the first page and stays hidden for
// later ones.
void FacebookLoginWindowController::didFinishLoad(ui::WebView&, long) {
    if (progressIndicator) {
        progressIndicator->stopAnimation();
        progressIndicator->setHidden(true);
    }
}

void FacebookLoginWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    // The handler makes the client give up its reference, so this one keeps the object alive until
    // the call returns.
    auto self = shared_from_this();
    if (onClose) onClose();
}

// ---- FacebookClient ---------------------------------------------------------------------------

FacebookClient::Config FacebookClient::Config::fromSettings() {
    using namespace social_keys;
    return {socialSetting(kFacebookAppId), socialSetting(kFacebookRedirectUri), socialSetting(kFacebookDialogBase)};
}

FacebookClient::FacebookClient(std::string appId, FacebookClientDelegate* delegate)
    : wallClock([] {
          return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      }),
      config_(Config::fromSettings()), delegate_(delegate) {
    // The argument replaces the application id from the settings, even when it is empty; a log-in
    // then ends with an invalid answer.
    config_.appId = std::move(appId);
}

FacebookClient::~FacebookClient() {
    endWindow();
}

// Moving window_ out first leaves the client without a log-in at once, so a nested call returns at
// the top. The handlers are cleared before the page is stopped and the window hidden, so neither
// step can report back to the client.
void FacebookClient::endWindow() {
    if (!window_) return;
    auto w = std::move(window_);
    w->onRedirect = nullptr;
    w->onClose = nullptr;
    if (w->isWindowLoaded() && w->window()) {
        if (w->webView) w->webView->stop();
        w->window()->orderOut();
    }
    // It may be reporting from inside its web view's callbacks: it goes in the next pass.
    releaseInNextPass(std::move(w));
}

// Empty stands for every failure: no store, a failed load, or a secret of a kind other than text.
std::string FacebookClient::accessToken() const {
    auto* store = credentials();
    if (!store) return {};
    ui::Secret secret;
    if (store->load(kFacebookTokenEntry, secret) != ui::CredentialError::Ok) return {};
    if (auto* text = std::get_if<std::string>(&secret)) return *text;
    return {};
}

// The date is checked first, so the credential store is read only when the expiry still holds.
bool FacebookClient::tokenIsValid() const {
    auto* d = defaults();
    return d && expiryDateIsValid(d->text(social_keys::kFacebookTokenExpiry), wallClock()) && !accessToken().empty();
}

void FacebookClient::invalidateCachedToken() {
    if (auto* store = credentials()) store->remove(kFacebookTokenEntry);
    if (auto* d = defaults()) {
        d->remove(social_keys::kFacebookTokenExpiry);
        d->flush();
    }
}

// With cached set, a valid token is answered before this returns, without a window. While a log-in
// is running, a second call only raises its window: its permissions are not used, and the one
// answer comes when that log-in ends.
void FacebookClient::getAccessTokenForPermissions(const std::vector<std::string>& permissions, bool cached) {
    if (cached && tokenIsValid()) return answer(true);
    if (window_) { // a log-in runs: bring it forward
        if (auto* w = window_->window()) w->makeKeyAndOrderFront();
        return;
    }
    if (config_.appId.empty() || config_.redirectUri.empty() || config_.dialogBase.empty()) {
        socialLog("facebook: the application settings are missing");
        return answer(false);
    }
    // Permissions are joined with commas, and formEncode then escapes them: "email" and
    // "user_photos" become "email,user_photos", sent as email%2Cuser_photos.
    std::string scope;
    for (const auto& p : permissions)
        scope += (scope.empty() ? "" : ",") + p;
    // "oauth?" is appended directly, so the configured base has to bring its own trailing slash.
    const std::string url = config_.dialogBase + "oauth?" +
                            oauth1::formEncode({{"client_id", config_.appId},
                                                {"redirect_uri", config_.redirectUri},
                                                {"scope", scope},
                                                {"response_type", "token"},
                                                {"display", "popup"}});
    sendIfAnswers(delegate_, facebook_sel::kWillShowLogin, [&](auto& d) { d.facebookWillShowLoginWindow(*this); });
    window_ = std::make_shared<FacebookLoginWindowController>();
    window_->setRedirectUri(config_.redirectUri);
    window_->onRedirect = [this](const FacebookGrant& g) { redirected(g); };
    window_->onClose = [this] {
        endWindow();
        socialLog("facebook: log-in window closed");
        answer(false);
    };
    window_->showWindow();
    // The outlet is tested after showWindow, since it is filled in when the nib loads.
    if (!window_->webView) {
        socialLog("facebook: the log-in window did not load");
        endWindow();
        return answer(false);
    }
    socialLog("facebook: log-in dialog " + loggableAddress(url));
    window_->webView->load(url);
}

void FacebookClient::redirected(const FacebookGrant& grant) {
    // The window goes first, so a delegate that asks again from within its answer starts a new
    // log-in instead of raising the finished one.
    endWindow();
    if (!grant.ok) {
        socialLog("facebook: log-in failed, " + grant.error);
        return answer(false);
    }
    auto* store = credentials();
    auto* d = defaults();
    // A missing store is treated like a failed write, so both take the same exit below.
    const ui::CredentialError stored =
        store ? store->store(kFacebookTokenEntry, grant.accessToken) : ui::CredentialError::NoService;
    if (stored != ui::CredentialError::Ok || !d) {
        socialLog(std::string("facebook: the token could not be kept: ") + ui::ErrorName(stored));
        return answer(false);
    }
    // The grant gives a lifetime in seconds, stored here as an absolute time: a clock of 1000 and
    // a lifetime of 3600 give "4600". It is written only after the token was stored, so a failed
    // write never extends the validity of an older token.
    d->setText(social_keys::kFacebookTokenExpiry, std::to_string(wallClock() + grant.expiresIn));
    d->flush();
    socialLog("facebook: logged in");
    answer(true);
}

void FacebookClient::answer(bool valid) {
    const std::map<std::string, bool> result = {{"valid", valid}};
    sendIfAnswers(delegate_, facebook_sel::kTokenResult, [&](auto& d) { d.facebookTokenResult(*this, result); });
}

} // namespace vq::app
