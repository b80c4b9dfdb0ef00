/*
 * Runs the window where the user binds Sina, Tencent, Facebook and Twitter accounts and ticks
 * which of them to share to. Loading the window creates the Sina and Facebook clients and turns
 * stored credentials and settings into one log-in flag per network, so the bind actions need a
 * loaded window. A bind button either drops an existing binding or starts a log-in, whose outcome
 * arrives later through the delegate callbacks. Those callbacks bring flags, stored entries and
 * controls up to date. One lookup by network supplies the controls and flags, which lets the same
 * helpers serve all four.
 */
#include "app/social/VQShareTwitterWindowController.h"

#include <chrono>
#include <cstdlib>

#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Controls.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using ui::appkit::sel;
using ui::appkit::sendIfAnswers;
namespace e = share_entries;

namespace {

const char* const kBindImage = "Bind_1";
const char* const kBindPressedImage = "Bind_2";
const char* const kUnbindImage = "Unbind_1";
const char* const kUnbindPressedImage = "Unbind_2";

const ui::Services& services() {
    return ui::appkit::AppKitApplication::shared().services();
}

// Without a string table the key itself is shown.
std::string localized(const char* key) {
    const auto& strings = services().strings;
    return strings ? strings->text(key) : std::string(key);
}

// A stored entry; an empty dictionary when there is none or it is not a dictionary.
ui::SecretDictionary loadDictionary(const char* name) {
    ui::SecretDictionary out;
    if (!services().credentials) return out;
    ui::Secret secret;
    if (services().credentials->load(name, secret) != ui::CredentialError::Ok) return out;
    if (auto* d = std::get_if<ui::SecretDictionary>(&secret)) out = std::move(*d);
    // Wipes what is left in the loaded secret. The returned dictionary is the caller's to wipe, as
    // windowDidLoad does.
    ui::ClearSecret(secret);
    return out;
}

// Gives nothing when there is no credential service, when the load fails, or when the entry is not
// plain text. The text is copied out, so the caller has its own copy to clear.
std::optional<std::string> loadText(const char* name) {
    if (!services().credentials) return std::nullopt;
    ui::Secret secret;
    if (services().credentials->load(name, secret) != ui::CredentialError::Ok) return std::nullopt;
    std::optional<std::string> out;
    if (auto* t = std::get_if<std::string>(&secret)) out = *t;
    ui::ClearSecret(secret);
    return out;
}

// A failed store is only logged, and the caller is not told: the network stays bound for this
// session but may be unbound after the next load. The log line carries the entry's name and the
// error, not the value.
void storeEntry(const char* name, const ui::Secret& secret) {
    if (!services().credentials) return;
    const auto r = services().credentials->store(name, secret);
    if (r != ui::CredentialError::Ok) socialLog(std::string("share: ") + name + " not kept: " + ui::ErrorName(r));
}

void removeEntry(const char* name) {
    if (!services().credentials) return;
    const auto r = services().credentials->remove(name);
    if (r != ui::CredentialError::Ok) socialLog(std::string("share: ") + name + " not removed: " + ui::ErrorName(r));
}

void flushDefaults() {
    if (services().defaults) services().defaults->flush();
}

// A log-in window reports from inside its web view's callbacks: it is ordered out now and goes in
// the next pass, once its view's engine has returned.
void orderOutAndRelease(std::shared_ptr<ui::appkit::WindowController> w) {
    if (ui::Window* win = w->window()) win->orderOut();
    // The caller moved its member into w, so that member is already null and the next click on the
    // bind button creates a new log-in window.
    releaseInNextPass(std::move(w));
}

// The pointer refers into the dictionary itself and must not be used once that is cleared or
// changed.
const std::string* find(const ui::SecretDictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

} // namespace

// Lifetime and log-in time are seconds kept as text. A lifetime of 0 means no expiry, while a
// negative or unreadable one is invalid. With a log-in at 1000 and a lifetime of 600 the token is
// valid at 1599 and no longer at 1600.
bool tencentTokenIsValid(const std::string& lifetimeText, const std::optional<std::string>& loginTimeText,
                         int64_t now) {
    const auto lifetime = readWholeNumber(lifetimeText);
    if (!lifetime || *lifetime < 0) return false;
    if (*lifetime == 0) return true;
    const auto loggedIn = loginTimeText ? readWholeNumber(*loginTimeText) : std::nullopt;
    if (!loggedIn) return true; // measured from now: it has not run
    // Both have at most 18 digits: the sum cannot overflow.
    return now < *loggedIn + *lifetime;
}

// wallClock gives seconds since the epoch and can be replaced. windowDidLoad hands it to the Sina
// and Facebook clients, so a replacement has to be set before the window loads to reach them.
VQShareTwitterWindowController::VQShareTwitterWindowController()
    : WindowController(kShareTwitterWindowNib), wallClock([] {
          return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      }) {}

VQShareTwitterWindowController::~VQShareTwitterWindowController() {
    // The log-in windows and clients go with this window; none of them reports into it again.
    if (txWeiboWindow) txWeiboWindow->setDelegate(nullptr);
    if (twitterWindow) twitterWindow->setDelegate(nullptr);
    if (sinaWeibo) sinaWeibo->setDelegate(nullptr);
    // The timer is stopped before the objects go, so it cannot fire into a half-destroyed window.
    twitterTimer.invalidate();
    txWeiboWindow.reset();
    twitterWindow.reset();
    facebook.reset();
    sinaWeibo.reset();
    TXOpenApi.reset();
    TXWeiboAuthRecord.reset();
}

const ClassTable& VQShareTwitterWindowController::table() {
    using C = VQShareTwitterWindowController;
    // Built once on first use and linked to the base class's table. The strings pair outlet and
    // action names with members, so a new control or action needs an entry here as well as a
    // member.
    static const ClassTable t = ClassTableOf<C>("VQShareTwitterWindowController", &WindowController::table())
                                    .outlet("imageView", &C::imageView)
                                    .outlet("shareTwitterLabel", &C::shareTwitterLabel)
                                    .outlet("progressIndicator", &C::progressIndicator)
                                    .outlet("bindSinaWeiboButton", &C::bindSinaWeiboButton)
                                    .outlet("bindTXWeiboButton", &C::bindTXWeiboButton)
                                    .outlet("bindFacebookButton", &C::bindFacebookButton)
                                    .outlet("bindTwitterButton", &C::bindTwitterButton)
                                    .outlet("selectSinaWeiboButton", &C::selectSinaWeiboButton)
                                    .outlet("selectTXWeiboButton", &C::selectTXWeiboButton)
                                    .outlet("selectFacebookButton", &C::selectFacebookButton)
                                    .outlet("selectTwitterButton", &C::selectTwitterButton)
                                    .outlet("sinaLogoView", &C::sinaLogoView)
                                    .outlet("TXLogoView", &C::TXLogoView)
                                    .outlet("FacebookLogoView", &C::FacebookLogoView)
                                    .outlet("TwitterLogoView", &C::TwitterLogoView)
                                    .action("showTXWeiboWindow:", &C::showTXWeiboWindow)
                                    .action("showSinaWeiboWindow:", &C::showSinaWeiboWindow)
                                    .action("showFacebookWindow:", &C::showFacebookWindow)
                                    .action("showTwitterWindow:", &C::showTwitterWindow)
                                    .action("selectTXWeibo:", &C::selectTXWeibo)
                                    .action("selectSinaWeibo:", &C::selectSinaWeibo)
                                    .action("selectFacebook:", &C::selectFacebook)
                                    .action("selectTwitter:", &C::selectTwitter)
                                    .action("shareImage:", &C::shareImage);
    return t;
}

// Names the delegate messages this window says it answers. A callback added to the class needs its
// selector here too, or the window goes on denying it to whoever asks first.
bool VQShareTwitterWindowController::respondsToSelector(ui::appkit::Selector s) const {
    return among(s, {social_sel::kTXSuccess, social_sel::kTXFail, social_sel::kTXClose, social_sel::kTwitterSuccess,
                     social_sel::kTwitterClose, sel("sinaweiboDidLogIn:"), sel("sinaweiboDidLogOut:"),
                     sel("sinaweiboLogInDidCancel:"), sel("sinaweiboLogInDidFail:"),
                     sel("sinaweiboAccessTokenInvalidOrExpired:"), facebook_sel::kTokenResult,
                     facebook_sel::kRequestResult, facebook_sel::kWillShowLogin});
}

// Gathers what belongs to one network: its bind button, select box, logo, the two flags and the
// logo's image names. The control pointers may be null when an outlet is not connected, so users
// of the result test them; the flag pointers point at members and are not null.
VQShareTwitterWindowController::Controls VQShareTwitterWindowController::state(Network n) const {
    // The method is const but hands out writable pointers to the flags, through which setSelected,
    // setBound and setUnbound change them.
    auto* self = const_cast<VQShareTwitterWindowController*>(this);
    switch (n) {
    case Sina:
        return {bindSinaWeiboButton,
                selectSinaWeiboButton,
                sinaLogoView,
                &self->isSinaWeiboLogin,
                &self->isSinaWeiboShouldShare,
                "Sina_1",
                "Sina_3"};
    case Tencent:
        return {bindTXWeiboButton,           selectTXWeiboButton, TXLogoView, &self->isTXWeiboLogin,
                &self->isTXWeiboShouldShare, "Tencent_1",         "Tencent_3"};
    case Facebook:
        return {bindFacebookButton,           selectFacebookButton, FacebookLogoView, &self->isFacebookIsLogin,
                &self->isFacebookShouldShare, "Facebook_1",         "Facebook_3"};
    case Twitter:
        // Twitter leaves the switch for the return below it, so each path through the function
        // yields a value.
        break;
    }
    return {bindTwitterButton,           selectTwitterButton, TwitterLogoView, &self->isTwitterLogin,
            &self->isTwitterShouldShare, "Twitter_1",         "Twitter_3"};
}

// Changes only the title and images of the button. The log-in flag is left to the caller, which
// lets windowDidLoad set the two separately.
void VQShareTwitterWindowController::setBindLook(Network n, bool bound) {
    ui::Button* b = state(n).bind;
    if (!b) return;
    b->setTitle(localized(bound ? "kIpcamCancelBindLabel" : "kIpcamBindLabel"));
    b->setImages(bound ? kUnbindImage : kBindImage, bound ? kUnbindPressedImage : kBindPressedImage);
}

// The share flag is set even when there is no logo to show it; the logo is bright exactly when the
// network will be shared to.
void VQShareTwitterWindowController::setSelected(Network n, bool on) {
    const Controls c = state(n);
    *c.share = on;
    if (c.logo) c.logo->setImageNamed(on ? c.bright : c.dim);
}

// An unbound network cannot be shared to: box, share flag and logo are all switched off together,
// so none of them still shows an earlier choice.
void VQShareTwitterWindowController::disableSelect(Network n) {
    const Controls c = state(n);
    if (c.select) {
        c.select->setState(ui::ButtonState::Off);
        c.select->setEnabled(false);
    }
    setSelected(n, false);
}

// A fresh binding is also ticked for sharing at once; the user has to untick it to leave it out.
void VQShareTwitterWindowController::setBound(Network n) {
    const Controls c = state(n);
    setBindLook(n, true);
    *c.login = true;
    if (c.select) {
        c.select->setEnabled(true);
        c.select->setState(ui::ButtonState::On);
    }
    setSelected(n, true);
}

// Affects the flags and controls only. Removing the stored entry is the caller's part, and if it
// is left out the binding can return at the next load.
void VQShareTwitterWindowController::setUnbound(Network n) {
    setBindLook(n, false);
    *state(n).login = false;
    disableSelect(n);
}

void VQShareTwitterWindowController::prompt(const char* key) {
    showPromptMessage(key, kPromptDefaultShowSec);
}

// ---- Loading --------------------------------------------------------------------------------

void VQShareTwitterWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->contentView().setColour({230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0});

    // The client comes first because the stored log-in below is handed straight to it.
    sinaWeibo = std::make_unique<SinaWeiboClient>(SinaWeiboClient::Config::fromSettings());
    sinaWeibo->wallClock = wallClock;
    sinaWeibo->setDelegate(this);

    {
        ui::SecretDictionary sina = loadDictionary(e::kSina);
        const std::string *token = find(sina, e::kSinaToken), *expiry = find(sina, e::kSinaExpiry),
                          *user = find(sina, e::kSinaUser);
        bool bound = false;
        // Token, expiry and user are needed together; if one is missing the client gets nothing
        // and Sina counts as unbound.
        if (token && expiry && user) {
            const auto date = readWholeNumber(*expiry);
            sinaWeibo->setAuthData(*token, date.value_or(0), *user);
            if (const std::string* refresh = find(sina, e::kSinaRefresh)) sinaWeibo->setRefreshToken(*refresh);
            // The stored expiry is a point in time, not a duration: an expiry of 1000 still counts
            // as bound at 1000 but not at 1001. An expired log-in is handed to the client all the
            // same, and only the flag tells them apart.
            bound = date && *date >= wallClock();
        }
        isSinaWeiboLogin = bound;
        setBindLook(Sina, bound);
        ui::ClearSecret(sina);
    }

    {
        ui::SecretDictionary tx = loadDictionary(e::kTencent);
        const std::string *key = find(tx, e::kTencentAppKey), *secret = find(tx, e::kTencentAppSecret),
                          *token = find(tx, e::kTencentToken), *openid = find(tx, e::kTencentOpenId);
        // These four values are required to rebuild the Tencent record and client. Lifetime, open
        // key and log-in time may be absent and are handled one by one below.
        if (key && secret && token && openid) {
            const std::string* lifetime = find(tx, e::kTencentLifetime);
            const std::string* openkey = find(tx, e::kTencentOpenKey);
            TXWeiboAuthRecord =
                std::make_unique<TencentAuthRecord>(TencentWeiboSettings::appKey(), TencentWeiboSettings::appSecret());
            TXWeiboAuthRecord->loginType = 3;
            // An entry from before the open key was kept holds the application key in its place.
            TXWeiboAuthRecord->fill(*token, *openid, openkey ? *openkey : *key,
                                    lifetime ? readWholeNumber(*lifetime) : std::nullopt);
            TXOpenApi = std::make_unique<TencentOpenApi>(*key, *secret, *token, std::string{}, *openid,
                                                         TXWeiboAuthRecord->loginType);
            // Without a lifetime the token cannot be judged, so the network counts as unbound even
            // though the record and client now exist.
            if (lifetime) {
                const std::string* loginTime = find(tx, e::kTencentLoginTime);
                isTXWeiboLogin = tencentTokenIsValid(
                    *lifetime, loginTime ? std::optional<std::string>(*loginTime) : std::nullopt, wallClock());
                setBindLook(Tencent, isTXWeiboLogin);
            } else {
                isTXWeiboLogin = false; // the bind button keeps the interface file's look
            }
        } else {
            isTXWeiboLogin = false;
            setBindLook(Tencent, false);
        }
        // Wiped only here, since the pointers taken from find above refer into this dictionary.
        ui::ClearSecret(tx);
    }

    if (progressIndicator) {
        progressIndicator->stopAnimation();
        progressIndicator->setHidden(true);
    }
    if (imageView && !imagePath.empty()) ui::appkit::setImage(*imageView, ui::appkit::AppImage::fileURL(imagePath));

    if (shareTwitterLabel) shareTwitterLabel->setValue(localized("kIpcamShareLabel"));

    facebook = std::make_unique<FacebookClient>(socialSetting(social_keys::kFacebookAppId), this);
    facebook->wallClock = wallClock;
    // Facebook is judged by an expiry date in the user defaults rather than by a stored
    // credential. Without a defaults service it counts as unbound.
    isFacebookIsLogin = services().defaults &&
                        expiryDateIsValid(services().defaults->text(social_keys::kFacebookTokenExpiry), wallClock());
    setBindLook(Facebook, isFacebookIsLogin);

    {
        // Only the presence of both entries matters here, so their texts are wiped again at once.
        // No expiry is checked for Twitter.
        auto token = loadText(e::kTwitterToken), secret = loadText(e::kTwitterSecret);
        isTwitterLogin = token.has_value() && secret.has_value();
        if (token) ui::ClearSecret(*token);
        if (secret) ui::ClearSecret(*secret);
    }
    setBindLook(Twitter, isTwitterLogin);

    // Has to come last: it derives boxes, share flags and logos from the four log-in flags set
    // above.
    decideSelectButton();
}

// Every bound network starts out ticked and every unbound one disabled, whatever was ticked the
// last time the window was used.
void VQShareTwitterWindowController::decideSelectButton() {
    for (Network n : {Sina, Tencent, Facebook, Twitter}) {
        const Controls c = state(n);
        if (*c.login) {
            if (c.select) {
                c.select->setEnabled(true);
                c.select->setState(ui::ButtonState::On);
            }
            setSelected(n, true);
        } else {
            disableSelect(n);
        }
    }
}

void VQShareTwitterWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    auto self = shared_from_this(); // the delegate drops this window
    sendIfAnswers(delegate_, share_sel::kClose, [&](auto& d) { d.onShareTwitterWindowClose(*this); });
}

// ---- Select boxes ---------------------------------------------------------------------------

namespace {
// A null sender, or one that is not a button, counts as off.
bool isOn(ui::View* sender) {
    auto* b = dynamic_cast<ui::Button*>(sender);
    return b && ui::appkit::stateOf(*b) == ui::appkit::ControlState::On;
}
} // namespace

// This and the three actions below it follow the box: they change the share flag and the logo and
// leave the binding alone.
void VQShareTwitterWindowController::selectTXWeibo(ui::View* sender) {
    setSelected(Tencent, isOn(sender));
}
void VQShareTwitterWindowController::selectSinaWeibo(ui::View* sender) {
    setSelected(Sina, isOn(sender));
}
void VQShareTwitterWindowController::selectFacebook(ui::View* sender) {
    setSelected(Facebook, isOn(sender));
}
void VQShareTwitterWindowController::selectTwitter(ui::View* sender) {
    setSelected(Twitter, isOn(sender));
}

// ---- Bind buttons ---------------------------------------------------------------------------

void VQShareTwitterWindowController::showTXWeiboWindow(ui::View*) {
    // The same button binds and unbinds, and the flag decides which. Unbinding removes the stored
    // entry as well, so that the next load does not bring the account back.
    if (isTXWeiboLogin) {
        removeEntry(e::kTencent);
        setUnbound(Tencent);
        return;
    }
    // A log-in window that is already there is reused, so a second click brings it forward instead
    // of starting another log-in.
    if (!txWeiboWindow) {
        txWeiboWindow = std::make_shared<VQTXWeiBoWindowController>();
        txWeiboWindow->setDelegate(this);
    }
    // Its load may already have answered (and let it go): only a window still ours comes forward.
    auto w = txWeiboWindow;
    // Asking for the window can load it and run the log-in callbacks, which clear the member. The
    // local w keeps the controller alive through the call, and the comparison below then fails, so
    // a finished window is not shown again.
    ui::Window* win = w->window();
    if (win && txWeiboWindow == w) win->makeKeyAndOrderFront();
}

void VQShareTwitterWindowController::showSinaWeiboWindow(ui::View*) {
    if (isSinaWeiboLogin) {
        removeAuthData();
        setUnbound(Sina);
        return;
    }
    // Nothing changes on screen yet; sinaweiboDidLogIn sets the bound look and stores the log-in
    // once it has succeeded.
    sinaWeibo->logIn();
}

void VQShareTwitterWindowController::showFacebookWindow(ui::View*) {
    if (isFacebookIsLogin) {
        // Done by hand instead of through setUnbound, which would replace the pressed image as
        // well.
        facebook->invalidateCachedToken();
        // The unbound title and image; the pressed image stays as it was.
        if (bindFacebookButton) {
            const std::string pressed = bindFacebookButton->alternateImage();
            bindFacebookButton->setTitle(localized("kIpcamBindLabel"));
            bindFacebookButton->setImages(kBindImage, pressed);
        }
        isFacebookIsLogin = false;
        disableSelect(Facebook);
        return;
    }
    // The outcome is taken up in facebookTokenResult, which sets the bound or unbound look.
    facebook->getAccessTokenForPermissions({"publish_stream", "read_stream", "export_stream"}, false);
}

void VQShareTwitterWindowController::showTwitterWindow(ui::View*) {
    if (isTwitterLogin) {
        // Token and secret are separate entries. Loading needs both, so a single one left behind
        // still reads as unbound.
        removeEntry(e::kTwitterToken);
        removeEntry(e::kTwitterSecret);
        setUnbound(Twitter);
        return;
    }
    if (!twitterWindow) {
        twitterWindow = std::make_shared<VQTwitterWindowController>();
        twitterWindow->setDelegate(this);
    }
    // A log-in that fails at once has answered (and let the window go) inside the load.
    auto w = twitterWindow;
    // As with the Tencent window, w keeps the controller alive while its load may clear the
    // member.
    ui::Window* win = w->window();
    if (win && twitterWindow == w) win->makeKeyAndOrderFront();
}

// ---- Remembered Sina log-in -----------------------------------------------------------------

void VQShareTwitterWindowController::storeAuthData() {
    // The expiry is written as decimal text, which windowDidLoad reads back with readWholeNumber.
    // Everything comes from the client, so it must already hold the new log-in when this is
    // called.
    ui::SecretDictionary d = {{e::kSinaToken, sinaWeibo->accessToken()},
                              {e::kSinaExpiry, std::to_string(sinaWeibo->expirationDate())},
                              {e::kSinaUser, sinaWeibo->userId()}};
    // Left out when empty, so that loading does not hand an empty refresh token to the client.
    if (!sinaWeibo->refreshToken().empty()) d[e::kSinaRefresh] = sinaWeibo->refreshToken();
    storeEntry(e::kSina, d);
    ui::ClearSecret(d);
    flushDefaults();
}

// Forgets the log-in both in the credential store and in the client. The controls are not touched:
// showSinaWeiboWindow and the expiry callback call setUnbound afterwards.
void VQShareTwitterWindowController::removeAuthData() {
    removeEntry(e::kSina);
    sinaWeibo->removeAccessToken();
    flushDefaults();
}

// ---- Log-in answers -------------------------------------------------------------------------

void VQShareTwitterWindowController::onTXWeiBoWindowAuthSuccess(TencentAuthRecord& record) {
    // The record is copied before the log-in window is released, so r below refers to this
    // window's own copy and does not depend on the sender.
    TXWeiboAuthRecord = std::make_unique<TencentAuthRecord>(record);
    const TencentAuthRecord& r = *TXWeiboAuthRecord;
    TXOpenApi =
        std::make_unique<TencentOpenApi>(r.appKey, r.appSecret, r.accessToken, r.accessSecret, r.openid, r.loginType);
    // Built in this order and ended at the first value missing.
    ui::SecretDictionary d;
    const std::pair<const char*, std::optional<std::string>> values[] = {
        {e::kTencentAppKey, r.appKey.empty() ? std::nullopt : std::optional<std::string>(r.appKey)},
        {e::kTencentAppSecret, r.appSecret.empty() ? std::nullopt : std::optional<std::string>(r.appSecret)},
        {e::kTencentToken, r.accessToken.empty() ? std::nullopt : std::optional<std::string>(r.accessToken)},
        {e::kTencentOpenId, r.openid.empty() ? std::nullopt : std::optional<std::string>(r.openid)},
        {e::kTencentLifetime, r.expireIn ? std::optional<std::string>(std::to_string(*r.expireIn)) : std::nullopt},
        {e::kTencentOpenKey, r.openkey.empty() ? std::nullopt : std::optional<std::string>(r.openkey)},
        {e::kTencentLoginTime, std::to_string(wallClock())},
    };
    // The order matters on loading. If the lifetime is missing, the entry ends after the open id,
    // without open key or log-in time, and windowDidLoad then treats Tencent as unbound.
    for (const auto& [key, value] : values) {
        if (!value) break;
        d[key] = *value;
    }
    storeEntry(e::kTencent, d);
    ui::ClearSecret(d);
    flushDefaults();
    setBound(Tencent);
    if (txWeiboWindow) {
        // The delegate is cut first, so that ordering the window out sends no close message back
        // here.
        txWeiboWindow->setDelegate(nullptr);
        orderOutAndRelease(std::move(txWeiboWindow));
    }
}

// Only tells the user and lets the log-in window go. Flags, controls and any stored entry stay as
// they were, and the next click starts a new attempt.
void VQShareTwitterWindowController::onTXWeiBoWindowAuthFail() {
    prompt("kIpcamTXWeiboLoginFail");
    if (txWeiboWindow) {
        txWeiboWindow->setDelegate(nullptr);
        orderOutAndRelease(std::move(txWeiboWindow));
    }
}

void VQShareTwitterWindowController::onTXWeiBoWindowClose(VQTXWeiBoWindowController& w) {
    // A close from a window that is no longer the current one is ignored, so it cannot take down
    // its successor.
    if (txWeiboWindow.get() != &w) return;
    releaseInNextPass(std::move(txWeiboWindow)); // it is still closing
}

void VQShareTwitterWindowController::onTwitterWindowAuthSuccess(TwitterOAuthEngine* engine) {
    // A null engine is how a failed log-in is reported. The box and share flag are switched off,
    // and nothing is written to the credential store.
    if (!engine) {
        prompt("kIpcamTwitterLoginFail");
        if (twitterWindow) {
            twitterWindow->setDelegate(nullptr);
            orderOutAndRelease(std::move(twitterWindow));
        }
        disableSelect(Twitter);
        return;
    }
    setBound(Twitter);
    // Both values are read from the engine before the log-in window is let go, so the pointer is
    // not used after that release. They are kept as two text entries, the form loadText expects.
    storeEntry(e::kTwitterToken, engine->credentials().token);
    storeEntry(e::kTwitterSecret, engine->credentials().tokenSecret);
    if (twitterWindow) {
        twitterWindow->setDelegate(nullptr);
        orderOutAndRelease(std::move(twitterWindow));
    }
}

void VQShareTwitterWindowController::onTwitterWindowClose(VQTwitterWindowController& w) {
    if (twitterWindow.get() == &w) releaseInNextPass(std::move(twitterWindow));
    // The timer is stopped whichever window closed, and the handle is emptied so that no later
    // check finds it valid.
    if (twitterTimer.isValid()) twitterTimer.invalidate();
    twitterTimer = {};
}

void VQShareTwitterWindowController::sinaweiboDidLogIn(SinaWeiboClient&) {
    setBound(Sina);
    // Stored at once, so that the log-in survives a restart and not just this session.
    storeAuthData();
}

void VQShareTwitterWindowController::sinaweiboDidLogOut(SinaWeiboClient&) {
    removeAuthData();
}

void VQShareTwitterWindowController::sinaweiboAccessTokenInvalidOrExpired(SinaWeiboClient&,
                                                                          const std::map<std::string, std::string>&) {
    // The stored log-in goes before the message is shown, so the rejected token is already
    // forgotten by then. The details passed with the callback are not used.
    removeAuthData();
    prompt("kIpcamShareSinaWeiboAccessTokenInvalidOrExpired");
    setUnbound(Sina);
}

void VQShareTwitterWindowController::facebookTokenResult(FacebookClient&, const std::map<std::string, bool>& result) {
    // Only an entry "valid" that is true binds; a result without that entry is treated like a
    // refusal and unbinds.
    auto it = result.find("valid");
    if (it != result.end() && it->second)
        setBound(Facebook);
    else
        setUnbound(Facebook);
}

void VQShareTwitterWindowController::facebookWillShowLoginWindow(FacebookClient&) {
    ui::appkit::AppKitApplication::shared().requestUserAttention(ui::appkit::AttentionKind::Informational);
}

} // namespace vq::app
