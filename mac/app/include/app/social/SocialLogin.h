#pragma once
// Logging in to the social networks: the three log-in windows (each a web view and a spinner
// that catch the grant a network's log-in page hands back), the log-in side of the network
// clients behind them, and the settings they read.
//
// Every application key, secret, redirect address, service address and callback scheme is a
// setting of the program with no built-in value (the user defaults keys below). Tokens, codes,
// verifiers and secrets are never logged: a logged address is cut at "?" and "#".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/social/OAuth1.h"
#include "app/social/SocialReaders.h"
#include "foundation/UrlLoader.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"
#include "ui/controls/WebView.h"

namespace vq::app {

// ---- Settings -------------------------------------------------------------------------------

// The user defaults keys of the networks' application settings.
namespace social_keys {
inline constexpr const char* kSinaAppKey = "SinaWeiboAppKey";
inline constexpr const char* kSinaAppSecret = "SinaWeiboAppSecret";
inline constexpr const char* kSinaRedirectUri = "SinaWeiboRedirectURI";
inline constexpr const char* kSinaOAuthBase = "SinaWeiboOAuthBaseURL"; // ends in "/oauth2/"
inline constexpr const char* kTencentAppKey = "TencentWeiboAppKey";
inline constexpr const char* kTencentAppSecret = "TencentWeiboAppSecret";
inline constexpr const char* kTencentRedirectUri = "TencentWeiboRedirectURI";
inline constexpr const char* kTencentOAuthBase = "TencentWeiboOAuthBaseURL"; // ends in "/cgi-bin/oauth2/"
inline constexpr const char* kTwitterConsumerKey = "TwitterConsumerKey";
inline constexpr const char* kTwitterConsumerSecret = "TwitterConsumerSecret";
inline constexpr const char* kTwitterApiBase = "TwitterAPIBaseURL"; // ends in "/"
inline constexpr const char* kTwitterCallbackScheme = "TwitterCallbackScheme";
} // namespace social_keys

// A setting of the running application, empty when unset.
std::string socialSetting(const char* key);

// Keeps object until the next pass of the loop: a log-in window that reports from inside its web
// view's callbacks or its close goes once those have returned (an application that ends lets it
// go then).
void releaseInNextPass(std::shared_ptr<void> object);

// Where the clients write what they do (never a secret); stderr unless replaced.
using SocialLog = std::function<void(const std::string&)>;
void setSocialLog(SocialLog log);
void socialLog(const std::string& line);

class TencentWeiboSettings {
public:
    static std::string clientIp() { return "127.0.0.1"; }
    static std::string appKey() { return socialSetting(social_keys::kTencentAppKey); }
    static std::string appSecret() { return socialSetting(social_keys::kTencentAppSecret); }
    static std::string redirectUri() { return socialSetting(social_keys::kTencentRedirectUri); }
};

// ---- Sina Weibo -----------------------------------------------------------------------------

class weiboAuthWindowController;

class WeiboAuthWindowDelegate : public ui::appkit::Answering {
public:
    virtual void authorizeWindowDidReceiveCode(weiboAuthWindowController&, const std::string& /*code*/) {}
    virtual void authorizeWindowDidFail(weiboAuthWindowController&, const std::map<std::string, std::string>&) {}
};

inline constexpr const char* kWeiboAuthWindowNib = "weiboAuthWindow";

class weiboAuthWindowController : public ui::appkit::WindowController, private ui::WebViewDelegate {
public:
    weiboAuthWindowController();
    const char* className() const override { return "weiboAuthWindowController"; }
    // The Sina service's OAuth base address (ending in "/oauth2/").
    void setOAuthBase(std::string base) { oauthBase_ = std::move(base); }
    void setDelegate(WeiboAuthWindowDelegate* d) { delegate_.reset(d); }
    WeiboAuthWindowDelegate* delegate() const { return delegate_.get(); }
    void setAuthParams(const std::map<std::string, std::string>& params);
    const std::map<std::string, std::string>& authParams() const { return authParams_; }
    const std::string& appRedirectURI() const { return appRedirectURI_; }

    void windowDidLoad() override;
    void show() { load(); }
    void load();
    void hide(); // stops the main frame, then closes
    void _hide() { close(); }

    ui::WebView* myWebView = nullptr;
    ui::Spinner* progressIndicator = nullptr;
    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void willSendRequest(ui::WebView&, const std::string& url, const std::string& redirectFrom) override;
    void didFinishLoad(ui::WebView&, long status) override;
    std::map<std::string, std::string> authParams_;
    std::string appRedirectURI_, oauthBase_;
    ui::appkit::Weak<WeiboAuthWindowDelegate> delegate_;
};

class SinaWeiboClient;

class SinaWeiboClientDelegate : public ui::appkit::Answering {
public:
    virtual void sinaweiboDidLogIn(SinaWeiboClient&) {}
    virtual void sinaweiboLogInDidCancel(SinaWeiboClient&) {}
    // error holds "error_code" and what else the service said; the log-in window's dictionary
    // when the page refused.
    virtual void sinaweiboLogInDidFail(SinaWeiboClient&, const std::map<std::string, std::string>& /*error*/) {}
    virtual void sinaweiboDidLogOut(SinaWeiboClient&) {}
    // A request was refused for its token (the request answers report it).
    virtual void sinaweiboAccessTokenInvalidOrExpired(SinaWeiboClient&,
                                                      const std::map<std::string, std::string>& /*error*/) {}
};

// The Sina client's log-in: the authorise page in its window, then the code traded for a token
// at "oauth2/access_token" (a JSON answer).
class SinaWeiboClient : public WeiboAuthWindowDelegate, private UrlConnectionDelegate {
public:
    struct Config {
        std::string appKey, appSecret, redirectUri, oauthBase;
        static Config fromSettings();
    };
    explicit SinaWeiboClient(Config config);
    ~SinaWeiboClient() override;
    void setDelegate(SinaWeiboClientDelegate* d) { delegate_.reset(d); }

    // Reports a log-in at once when a valid token is held; otherwise drops what it holds and
    // shows the log-in window.
    void logIn();
    // Ends a pending exchange or window; reports the cancel when there was one.
    void cancel();
    // Drops the token and reports the log-out.
    void logOut();
    // User id, token and expiry all held and the expiry not past.
    bool isLoggedIn() const;
    const std::string& accessToken() const { return accessToken_; }
    int64_t expirationDate() const { return expiresAt_; } // Unix seconds; 0 when unknown
    const std::string& userId() const { return userId_; }
    const std::string& refreshToken() const { return refreshToken_; }
    // A remembered log-in given back (expiry in Unix seconds).
    void setAuthData(std::string accessToken, int64_t expirationDate, std::string userId);
    void setRefreshToken(std::string t) { refreshToken_ = std::move(t); }
    void removeAccessToken();
    std::shared_ptr<weiboAuthWindowController> authWindow() const { return window_; }
    std::function<int64_t()> wallClock; // Unix seconds

    void authorizeWindowDidReceiveCode(weiboAuthWindowController&, const std::string& code) override;
    void authorizeWindowDidFail(weiboAuthWindowController&, const std::map<std::string, std::string>& error) override;

private:
    void connectionDidFinishLoading(UrlConnection& c, const std::string& body) override;
    void connectionDidFailWithError(UrlConnection& c, UrlError e, const std::string& detail) override;
    void fail(std::map<std::string, std::string> error);
    Config config_;
    ui::appkit::Weak<SinaWeiboClientDelegate> delegate_;
    std::shared_ptr<weiboAuthWindowController> window_;
    std::shared_ptr<UrlConnection> exchange_;
    std::string accessToken_, userId_, refreshToken_;
    int64_t expiresAt_ = 0;
};

// ---- Tencent Weibo --------------------------------------------------------------------------

// The Tencent log-in record and its web-view authorisation (implicit grant).
class TencentAuthRecord {
public:
    TencentAuthRecord(std::string appKey, std::string appSecret);
    std::string appKey, appSecret, redirectURI;
    std::string accessToken, accessSecret, openid, openkey;
    std::optional<int64_t> expireIn; // seconds
    int loginType = 0;
    bool failed = false;
    // Loads the service's "authorize" page in view (the OAuth base from the settings).
    void startWebViewAuth(ui::WebView& view, const std::string& oauthBase);
    void fill(std::string token, std::string openId, std::string openKey, std::optional<int64_t> lifetime);
    void authFailed() { failed = true; }
    // A refusal page asks for a code: nothing the user sees.
    void checkRefusal(const std::string&) {}
};

// The Tencent API client, made from a log-in's values; its calls sign with them.
class TencentOpenApi {
public:
    TencentOpenApi(std::string appKey, std::string appSecret, std::string accessToken, std::string accessSecret,
                   std::string openid, int loginType)
        : appKey_(std::move(appKey)), appSecret_(std::move(appSecret)), accessToken_(std::move(accessToken)),
          accessSecret_(std::move(accessSecret)), openid_(std::move(openid)), loginType_(loginType) {}
    const std::string& appKey() const { return appKey_; }
    const std::string& appSecret() const { return appSecret_; }
    const std::string& accessToken() const { return accessToken_; }
    const std::string& accessSecret() const { return accessSecret_; }
    const std::string& openid() const { return openid_; }
    int loginType() const { return loginType_; }

private:
    std::string appKey_, appSecret_, accessToken_, accessSecret_, openid_;
    int loginType_;
};

class VQTXWeiBoWindowController;

class VQTXWeiBoWindowDelegate : public ui::appkit::Answering {
public:
    virtual void onTXWeiBoWindowAuthSuccess(TencentAuthRecord&) {}
    virtual void onTXWeiBoWindowAuthFail() {}
    virtual void onTXWeiBoWindowClose(VQTXWeiBoWindowController&) {}
};

inline constexpr const char* kTXWeiBoWindowNib = "VQTXWeiBoWindowController";

class VQTXWeiBoWindowController : public ui::appkit::WindowController, private ui::WebViewDelegate {
public:
    VQTXWeiBoWindowController();
    const char* className() const override { return "VQTXWeiBoWindowController"; }
    void setDelegate(VQTXWeiBoWindowDelegate* d) { delegate_.reset(d); }
    void windowDidLoad() override;
    void awakeFromNib() override {}
    void testLoginWithMicroblogAccount();
    void windowWillClose(ui::Window& w) override;
    TencentAuthRecord* _TXAuthRecord() const { return record_.get(); }
    void set_TXAuthRecord(std::unique_ptr<TencentAuthRecord> r) { record_ = std::move(r); }

    ui::WebView* webView = nullptr;
    ui::Spinner* progressIndicator = nullptr;
    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void willSendRequest(ui::WebView&, const std::string& url, const std::string& redirectFrom) override;
    void didFinishLoad(ui::WebView&, long status) override;
    std::unique_ptr<TencentAuthRecord> record_;
    ui::appkit::Weak<VQTXWeiBoWindowDelegate> delegate_;
};

// ---- Twitter --------------------------------------------------------------------------------

class TwitterOAuthEngine;

class TwitterOAuthEngineDelegate : public ui::appkit::Answering {
public:
    virtual void twitterEngineOpenURL(TwitterOAuthEngine&, const std::string& /*url*/) {}
    virtual void twitterEngineStatusUpdate(TwitterOAuthEngine&, const std::string& /*status*/) {}
};

// The OAuth 1.0a log-in: a request token with our callback scheme, the authorise page, and the
// verifier traded for the access token, every request signed.
class TwitterOAuthEngine : private UrlConnectionDelegate {
public:
    struct Config {
        std::string consumerKey, consumerSecret, apiBase, callbackScheme;
        static Config fromSettings();
    };
    using Completion = std::function<void(const std::string& error)>; // empty: logged in
    TwitterOAuthEngine(Config config, TwitterOAuthEngineDelegate* delegate);
    ~TwitterOAuthEngine() override;
    void authenticate(Completion done);
    // The client redirect to the callback scheme; false when it is not ours.
    bool resumeAuthenticationFlow(const std::string& callbackUrl);
    const std::string& callbackScheme() const { return config_.callbackScheme; }
    bool isAuthenticated() const { return !credentials_.token.empty() && state_ == State::Done; }
    const std::string& userId() const { return userId_; }
    const std::string& screenName() const { return screenName_; }
    const oauth1::Credentials& credentials() const { return credentials_; }
    std::function<int64_t()> wallClock; // Unix seconds

private:
    enum class State { Idle, RequestToken, Authorising, AccessToken, Done };
    void post(const std::string& path, const oauth1::Params& extraOauth);
    void finish(const std::string& error);
    void connectionDidFinishLoading(UrlConnection& c, const std::string& body) override;
    void connectionDidFailWithError(UrlConnection& c, UrlError e, const std::string& detail) override;
    Config config_;
    ui::appkit::Weak<TwitterOAuthEngineDelegate> delegate_;
    Completion done_;
    State state_ = State::Idle;
    oauth1::Credentials credentials_;
    std::shared_ptr<UrlConnection> connection_;
    long status_ = 0;
    std::string userId_, screenName_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class VQTwitterWindowController;

class VQTwitterWindowDelegate : public ui::appkit::Answering {
public:
    virtual void onTwitterWindowAuthSuccess(TwitterOAuthEngine*) {}
    virtual void onTwitterWindowClose(VQTwitterWindowController&) {}
};

inline constexpr const char* kTwitterWindowNib = "VQTwitterWindowController";

class VQTwitterWindowController : public ui::appkit::WindowController,
                                  public TwitterOAuthEngineDelegate,
                                  private ui::WebViewDelegate {
public:
    VQTwitterWindowController(); // initWithWindow: the engine from the settings
    explicit VQTwitterWindowController(TwitterOAuthEngine::Config config);
    const char* className() const override { return "VQTwitterWindowController"; }
    void setDelegate(VQTwitterWindowDelegate* d) { delegate_.reset(d); }
    void windowDidLoad() override;
    void login(ui::View* sender);
    void windowWillClose(ui::Window& w) override;
    TwitterOAuthEngine& twitterEngine() { return *engine_; }
    // webView:identifierForInitialRequest:fromDataSource:
    const void* identifierForInitialRequest() const { return this; }

    void twitterEngineOpenURL(TwitterOAuthEngine&, const std::string& url) override;
    void twitterEngineStatusUpdate(TwitterOAuthEngine&, const std::string&) override {}
    bool respondsToSelector(ui::appkit::Selector s) const override;

    ui::WebView* authView = nullptr;
    ui::Spinner* progressIndicator = nullptr;
    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void willPerformClientRedirect(ui::WebView&, const std::string& url, double delaySec) override;
    void didFinishLoad(ui::WebView&, long status) override;
    std::unique_ptr<TwitterOAuthEngine> engine_;
    ui::appkit::Weak<VQTwitterWindowDelegate> delegate_;
};

// Selectors of the optional reports.
namespace social_sel {
inline constexpr ui::appkit::Selector kTXSuccess = ui::appkit::sel("onTXWeiBoWindowAuthSuccess:");
inline constexpr ui::appkit::Selector kTXFail = ui::appkit::sel("onTXWeiBoWindowAuthFail");
inline constexpr ui::appkit::Selector kTXClose = ui::appkit::sel("onTXWeiBoWindowClose:");
inline constexpr ui::appkit::Selector kTwitterSuccess = ui::appkit::sel("onTwitterWindowAuthSuccess:");
inline constexpr ui::appkit::Selector kTwitterClose = ui::appkit::sel("onTwitterWindowClose:");
inline constexpr ui::appkit::Selector kEngineOpenURL = ui::appkit::sel("twitterEngine:openURL:");
inline constexpr ui::appkit::Selector kEngineStatus = ui::appkit::sel("twitterEngine:statusUpdate:");
} // namespace social_sel

} // namespace vq::app
