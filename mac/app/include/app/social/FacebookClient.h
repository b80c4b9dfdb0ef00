#pragma once
// Our Facebook client: the log-in runs in a window of its own, a web view on the service's OAuth 2
// dialog (implicit grant) whose redirect carries the token and its lifetime. The token is an
// entry of the credential store; only its expiry is a user default (FBStoreTokenExpiry, Unix
// seconds), which the sharing window reads to tell whether the token still holds.
//
// The application id, the redirect address and the dialog's address are settings with no
// built-in value. No token is logged.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/social/SocialReaders.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"
#include "ui/controls/WebView.h"

namespace vq::app {

namespace social_keys {
inline constexpr const char* kFacebookAppId = "FacebookAppID";
inline constexpr const char* kFacebookRedirectUri = "FacebookRedirectURI";
inline constexpr const char* kFacebookDialogBase = "FacebookDialogBaseURL"; // ends in "/dialog/"
// The token's expiry, written by the client (Unix seconds as text).
inline constexpr const char* kFacebookTokenExpiry = "FBStoreTokenExpiry";
} // namespace social_keys

// The credential-store entry of the token.
inline constexpr const char* kFacebookTokenEntry = "FBAccessToken";

class FacebookClient;

class FacebookClientDelegate : public ui::appkit::Answering {
public:
    // "valid": whether a token is now held.
    virtual void facebookTokenResult(FacebookClient&, const std::map<std::string, bool>& /*result*/) {}
    virtual void facebookRequestResult(FacebookClient&, const std::string& /*result*/) {}
    // The client is about to show its log-in window.
    virtual void facebookWillShowLoginWindow(FacebookClient&) {}
};

namespace facebook_sel {
inline constexpr ui::appkit::Selector kTokenResult = ui::appkit::sel("facebookTokenResult:");
inline constexpr ui::appkit::Selector kRequestResult = ui::appkit::sel("facebookRequestResult:");
inline constexpr ui::appkit::Selector kWillShowLogin = ui::appkit::sel("facebookWillShowLoginWindow:");
} // namespace facebook_sel

inline constexpr const char* kFacebookLoginWindowNib = "FacebookLoginWindow";

// The client's log-in window: the dialog in a web view, a spinner until it first loaded.
class FacebookLoginWindowController : public ui::appkit::WindowController, private ui::WebViewDelegate {
public:
    FacebookLoginWindowController();
    const char* className() const override { return "FacebookLoginWindowController"; }
    // What the window reports: the redirect's grant or refusal, or a close.
    std::function<void(const FacebookGrant&)> onRedirect;
    std::function<void()> onClose;
    void setRedirectUri(std::string r) { redirectUri_ = std::move(r); }
    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;

    ui::WebView* webView = nullptr;
    ui::Spinner* progressIndicator = nullptr;
    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void willSendRequest(ui::WebView&, const std::string& url, const std::string& redirectFrom) override;
    void didFinishLoad(ui::WebView&, long status) override;
    std::string redirectUri_;
};

class FacebookClient {
public:
    struct Config {
        std::string appId, redirectUri, dialogBase;
        static Config fromSettings();
    };
    FacebookClient(std::string appId, FacebookClientDelegate* delegate);
    ~FacebookClient();
    FacebookClient(const FacebookClient&) = delete;
    FacebookClient& operator=(const FacebookClient&) = delete;

    // Answers with the token result: at once when cached tokens are allowed and one holds,
    // otherwise after the log-in window.
    void getAccessTokenForPermissions(const std::vector<std::string>& permissions, bool cached);
    // The held token; empty when none.
    std::string accessToken() const;
    // Forgets the token and its expiry.
    void invalidateCachedToken();
    // Whether the stored expiry is now or later.
    bool tokenIsValid() const;
    std::shared_ptr<FacebookLoginWindowController> loginWindow() const { return window_; }
    std::function<int64_t()> wallClock; // Unix seconds

private:
    void redirected(const FacebookGrant& grant);
    void answer(bool valid);
    void endWindow();
    Config config_;
    ui::appkit::Weak<FacebookClientDelegate> delegate_;
    std::shared_ptr<FacebookLoginWindowController> window_;
};

// The expiry date test of the sharing window: a date is valid when it is now or later; a missing
// or unreadable one is not.
bool expiryDateIsValid(const std::optional<std::string>& unixSecondsText, int64_t now);

} // namespace vq::app
