#pragma once
// The sharing window: one snapshot and a comment for Tencent Weibo, Sina Weibo, Facebook and
// Twitter. Each network has a bind button, a select box and a logo; a network is bound while the
// program holds a usable token for it and selected while the next post goes to it.
//
// Every token, secret and copy of an application key is an entry of the credential store (the
// entry names below); only Facebook's expiry is a user default. None of them is logged.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/social/FacebookClient.h"
#include "app/social/SharePosting.h"
#include "app/social/SocialLogin.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/Timers.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kShareTwitterWindowNib = "VQShareTwitterWindowController";

// The credential-store entries of the remembered log-ins, and their keys.
namespace share_entries {
inline constexpr const char* kSina = "SinaWeiboAuthData";
inline constexpr const char* kSinaToken = "AccessTokenKey";
inline constexpr const char* kSinaExpiry = "ExpirationDateKey"; // Unix seconds
inline constexpr const char* kSinaUser = "UserIDKey";
inline constexpr const char* kSinaRefresh = "refresh_token";
inline constexpr const char* kTencent = "TXWeiboAuthData";
inline constexpr const char* kTencentAppKey = "TXWeiboAppkey";
inline constexpr const char* kTencentAppSecret = "TXWeiboAppSecret";
inline constexpr const char* kTencentToken = "TXWeiboAccessToken";
inline constexpr const char* kTencentOpenId = "TXWeiboOpenID";
inline constexpr const char* kTencentLifetime = "TXWeiboExpireIn"; // seconds, as the log-in gave it
inline constexpr const char* kTencentOpenKey = "TXWeiboOpenKey";
inline constexpr const char* kTencentLoginTime = "TXWeiboLoginTime"; // Unix seconds
inline constexpr const char* kTwitterToken = "twitterEngineToken";
inline constexpr const char* kTwitterSecret = "twitterEngineTokenSecret";
} // namespace share_entries

class VQShareTwitterWindowController;

class VQShareTwitterWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void onShareTwitterWindowClose(VQShareTwitterWindowController&) {}
    virtual void onShareTwitterWindowDone(VQShareTwitterWindowController&) {}
};

namespace share_sel {
inline constexpr ui::appkit::Selector kClose = ui::appkit::sel("onShareTwitterWindowClose:");
inline constexpr ui::appkit::Selector kDone = ui::appkit::sel("onShareTwitterWindowDone:");
} // namespace share_sel

// The Tencent token test: the lifetime runs from the stored log-in time (0 never expires, a
// negative one always has); without that time a token has expired only when its lifetime is
// negative. An unreadable lifetime has expired.
bool tencentTokenIsValid(const std::string& lifetime, const std::optional<std::string>& loginTime, int64_t now);

class VQShareTwitterWindowController : public ui::appkit::WindowController,
                                       public VQTXWeiBoWindowDelegate,
                                       public VQTwitterWindowDelegate,
                                       public SinaWeiboClientDelegate,
                                       public FacebookClientDelegate {
public:
    enum Network { Sina, Tencent, Facebook, Twitter };
    static constexpr int kNetworks = 4;

    VQShareTwitterWindowController();
    ~VQShareTwitterWindowController() override;
    const char* className() const override { return "VQShareTwitterWindowController"; }

    void setDelegate(VQShareTwitterWindowControllerDelegate* d) { delegate_.reset(d); }
    void setImagePath(const std::string& path) { imagePath = path; }
    const std::string& getImagePath() const { return imagePath; }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;
    bool respondsToSelector(ui::appkit::Selector s) const override;

    // The bind buttons: bind when unbound, unbind when bound.
    void showTXWeiboWindow(ui::View* sender);
    void showSinaWeiboWindow(ui::View* sender);
    void showFacebookWindow(ui::View* sender);
    void showTwitterWindow(ui::View* sender);
    // The select boxes.
    void selectTXWeibo(ui::View* sender);
    void selectSinaWeibo(ui::View* sender);
    void selectFacebook(ui::View* sender);
    void selectTwitter(ui::View* sender);

    void decideSelectButton();
    void storeAuthData();
    void removeAuthData();

    // The log-in windows' answers.
    void onTXWeiBoWindowAuthSuccess(TencentAuthRecord& record) override;
    void onTXWeiBoWindowAuthFail() override;
    void onTXWeiBoWindowClose(VQTXWeiBoWindowController& w) override;
    void onTwitterWindowAuthSuccess(TwitterOAuthEngine* engine) override;
    void onTwitterWindowClose(VQTwitterWindowController& w) override;
    // The Sina client's.
    void sinaweiboDidLogIn(SinaWeiboClient&) override;
    void sinaweiboDidLogOut(SinaWeiboClient&) override;
    void sinaweiboLogInDidCancel(SinaWeiboClient&) override {}
    void sinaweiboLogInDidFail(SinaWeiboClient&, const std::map<std::string, std::string>&) override {}
    void sinaweiboAccessTokenInvalidOrExpired(SinaWeiboClient&, const std::map<std::string, std::string>&) override;
    // The Facebook client's.
    void facebookTokenResult(FacebookClient&, const std::map<std::string, bool>& result) override;
    void facebookRequestResult(FacebookClient&, const std::string&) override {}
    void facebookWillShowLoginWindow(FacebookClient&) override;

    bool isBound(Network n) const { return *state(n).login; }
    bool isSelected(Network n) const { return *state(n).share; }

    // Outlets.
    ui::ImageView* imageView = nullptr;
    ui::TextField* shareTwitterLabel = nullptr;
    ui::Spinner* progressIndicator = nullptr;
    ui::Button* bindSinaWeiboButton = nullptr;
    ui::Button* bindTXWeiboButton = nullptr;
    ui::Button* bindFacebookButton = nullptr;
    ui::Button* bindTwitterButton = nullptr;
    ui::Button* selectSinaWeiboButton = nullptr;
    ui::Button* selectTXWeiboButton = nullptr;
    ui::Button* selectFacebookButton = nullptr;
    ui::Button* selectTwitterButton = nullptr;
    ui::ImageView* sinaLogoView = nullptr;
    ui::ImageView* TXLogoView = nullptr;
    ui::ImageView* FacebookLogoView = nullptr;
    ui::ImageView* TwitterLogoView = nullptr;

    std::string imagePath; // file URL text
    bool isSinaWeiboLogin = false, isTXWeiboLogin = false, isFacebookIsLogin = false, isTwitterLogin = false;
    bool isSinaWeiboShouldShare = false, isTXWeiboShouldShare = false, isFacebookShouldShare = false,
         isTwitterShouldShare = false;
    std::unique_ptr<SinaWeiboClient> sinaWeibo;
    std::unique_ptr<TencentAuthRecord> TXWeiboAuthRecord;
    std::unique_ptr<TencentOpenApi> TXOpenApi;
    std::unique_ptr<FacebookClient> facebook;
    std::shared_ptr<VQTXWeiBoWindowController> txWeiboWindow;
    std::shared_ptr<VQTwitterWindowController> twitterWindow;
    ui::appkit::ScheduledTimer twitterTimer; // a running Twitter post's

    // The time the validity tests read (Unix seconds); the clients get it when they are made.
    std::function<int64_t()> wallClock;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

    // ---- Posting: the snapshot and the comment to each selected network in turn ----------------

    // A value of the Twitter form: a text, a picture (sent as JPEG), or anything else (no part).
    using TwitterFormValue = std::variant<std::string, ui::SharedPixels, std::monostate>;
    using TwitterFormFields = std::vector<std::pair<std::string, TwitterFormValue>>;
    static constexpr const char* kTwitterBoundary = "___boundary___";
    static constexpr double kTwitterUploadTimeoutSec = 15.0;

    // The share button.
    void shareImage(ui::View* sender);
    // The four steps, each run by the one before.
    void TXShareImage();
    void sinaShareImage();
    void postImage(ui::View* sender = nullptr);
    void twitterUploadImage();
    void uploadImage(const std::optional<ui::SharedPixels>& image, const std::string& comment);
    // The Twitter upload's body; the picture's file name is the clock's whole seconds.
    std::string generateFormData(const TwitterFormFields& fields, const std::string& boundary) const;
    static std::string image2data(const ui::SharedPixels& image);
    void handleTwitterUploadTimeout(ui::appkit::ScheduledTimer& timer);
    // Whether a post is under way (from the share button to its end).
    bool isPosting() const { return posting_; }

    // The answers of the Sina upload, the Facebook upload and the Twitter connection.
    void sinaRequestDidFinish(const std::string& url, long status);
    void sinaRequestDidFail(const std::string& url);
    void facebookRequestDidReceiveData(std::string_view data);
    void facebookRequestDidFinish(long status);
    void facebookRequestDidFail();
    void twitterDidReceiveResponse(long status);
    void twitterDidReceiveData(std::string_view data);
    void twitterDidFinishLoading();
    void twitterDidFail();

    std::optional<std::string> respondData;        // the Facebook answer's body
    std::optional<std::string> twitterRespondData; // the Twitter answer's body
    std::string twitterEngineToken, twitterEngineSecret;
    // How the posting requests start: the URL loader unless a test puts a recorder here.
    PostStarter postStarter = urlLoaderStarter();

private:
    // Stops and hides the indicator; with tellDelegate, ends the run and reports done.
    void endPosting(bool tellDelegate);
    // A request goes once its own report has returned.
    static void dropRequest(std::shared_ptr<PostRequest>& request);
    std::shared_ptr<PostRequest> tencentRequest_, sinaRequest_, facebookRequest_, twitterRequest_;
    long facebookStatus_ = 0, twitterStatus_ = 0;
    bool posting_ = false;
    bool twitterAnswered_ = false; // a final Twitter outcome was reported: nothing more of it counts
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);

private:
    struct Controls {
        ui::Button* bind;
        ui::Button* select;
        ui::ImageView* logo;
        bool* login;
        bool* share;
        const char* dim;
        const char* bright;
    };
    Controls state(Network n) const;
    void setBindLook(Network n, bool bound);
    void setBound(Network n);   // bound and selected, with its look
    void setUnbound(Network n); // unbound, with its look
    void setSelected(Network n, bool on);
    void disableSelect(Network n);
    void prompt(const char* key);

    ui::appkit::Weak<VQShareTwitterWindowControllerDelegate> delegate_;
};

} // namespace vq::app
