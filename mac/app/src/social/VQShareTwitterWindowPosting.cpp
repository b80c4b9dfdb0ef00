// The sharing window's post: Tencent, then Sina, then Facebook, then Twitter, each step started by
// the end of the one before; every outcome is a prompt and the end of the Twitter step tells the
// delegate that the window is done.
#include <cinttypes>
#include <cstdio>

#include "app/prompt/VQPromptMessageWindowController.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::sendIfAnswers;
namespace e = share_entries;

namespace {

// Asked of the shared application at each call and not kept, so the helpers below see the services
// as they stand at that moment.
const ui::Services& services() {
    return ui::appkit::AppKitApplication::shared().services();
}

// Without a string service the key itself is the text, so a button still gets a title.
std::string localized(const char* key) {
    const auto& strings = services().strings;
    return strings ? strings->text(key) : std::string(key);
}

// Nothing comes back alike when there is no store, when loading fails and when the entry holds
// something other than text. The loaded secret is cleared here; the copy handed out is the
// caller's to clear.
std::optional<std::string> loadText(const char* name) {
    if (!services().credentials) return std::nullopt;
    ui::Secret secret;
    if (services().credentials->load(name, secret) != ui::CredentialError::Ok) return std::nullopt;
    std::optional<std::string> out;
    if (auto* t = std::get_if<std::string>(&secret)) out = *t;
    ui::ClearSecret(secret);
    return out;
}

// An empty dictionary stands for no store, a failed load or an entry of another kind, so the
// caller looks for the keys it needs instead of testing for an error. What it gets, it has to
// clear.
ui::SecretDictionary loadDictionary(const char* name) {
    ui::SecretDictionary out;
    if (!services().credentials) return out;
    ui::Secret secret;
    if (services().credentials->load(name, secret) != ui::CredentialError::Ok) return out;
    if (auto* d = std::get_if<ui::SecretDictionary>(&secret)) out = std::move(*d);
    ui::ClearSecret(secret);
    return out;
}

// A failed removal is logged and not returned, because the posting run goes on in either case.
void removeEntry(const char* name) {
    if (!services().credentials) return;
    const auto r = services().credentials->remove(name);
    if (r != ui::CredentialError::Ok) socialLog(std::string("share: ") + name + " not removed: " + ui::ErrorName(r));
}

// Both ends count: 200 and 299 pass, 199 and 300 do not. The 0 that the status fields start with,
// meaning no response yet, is refused too.
bool is2xx(long status) {
    return status >= 200 && status <= 299;
}

// The sizes are compared first because the subtraction is unsigned: with a tail longer than the
// text it would wrap round to a huge offset.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The picture at a location, or nothing when it cannot be read or decoded.
std::optional<ui::SharedPixels> loadImage(const std::string& location) {
    const auto bytes = readPictureFile(pathOfImageLocation(location));
    if (!bytes) return std::nullopt;
    ui::SharedPixels p = decodePicture(*bytes);
    if (!p.valid()) return std::nullopt;
    return p;
}

// Used to build the url in sinaShareImage and to recognise it again in the two Sina endings, so
// their prompts depend on both using this one constant.
constexpr const char* kSinaUploadPath = "statuses/upload.json";

} // namespace

// The request is handed on for a later release and not freed here, because this is called from
// inside the request's own answers, whose closures must outlive the call. A null request is
// accepted, so a step may drop twice.
void VQShareTwitterWindowController::dropRequest(std::shared_ptr<PostRequest>& request) {
    if (request) releaseInNextPass(std::move(request));
    // Set outright, so that the member is null whatever became of the moved pointer.
    request = nullptr;
}

// The common end of a run. With false the delegate hears nothing and the window stays open, which
// is how an expired Sina or Facebook login ends it.
void VQShareTwitterWindowController::endPosting(bool tellDelegate) {
    if (progressIndicator) {
        progressIndicator->stopAnimation();
        progressIndicator->setHidden(true);
    }
    // Cleared before the delegate is told, as nothing of the window should be needed once the
    // delegate has had its turn.
    posting_ = false;
    if (!tellDelegate) return;
    auto self = shared_from_this(); // the delegate releases this window
    sendIfAnswers(delegate_, share_sel::kDone, [&](auto& d) { d.onShareTwitterWindowDone(*this); });
}

// Starts the chain at Tencent. The spinner shown here is taken down by endPosting, which also
// frees posting_ for the next press.
void VQShareTwitterWindowController::shareImage(ui::View*) {
    // One post at a time: a second press while one runs would report done twice.
    if (posting_) return;
    posting_ = true;
    if (progressIndicator) {
        progressIndicator->setHidden(false);
        progressIndicator->startAnimation();
    }
    TXShareImage();
}

// ---- Tencent --------------------------------------------------------------------------------

void VQShareTwitterWindowController::TXShareImage() {
    ui::SecretDictionary tx = loadDictionary(e::kTencent);
    const auto lifetime = tx.find(e::kTencentLifetime);
    // A missing lifetime means there is no binding to use: the step is passed over without a
    // prompt, just as when Tencent is switched off.
    if (!isTXWeiboShouldShare || lifetime == tx.end()) {
        ui::ClearSecret(tx);
        return sinaShareImage();
    }
    const auto loginTime = tx.find(e::kTencentLoginTime);
    // A login time that was not stored is passed on as nothing, not as an empty text, and the
    // check decides what that means.
    const bool valid = tencentTokenIsValid(
        lifetime->second, loginTime == tx.end() ? std::nullopt : std::optional<std::string>(loginTime->second),
        wallClock());
    // Not earlier: lifetime and loginTime point into this dictionary and are no longer to be used
    // after it is cleared.
    ui::ClearSecret(tx);
    if (!valid) {
        // An expired token costs only this step. The entry and the window's binding are dropped,
        // the user is told, and the run goes on with Sina, whereas an expired Sina or Facebook
        // login ends the run.
        removeEntry(e::kTencent);
        setUnbound(Tencent);
        prompt("kIpcamTXTokenTimeout");
        return sinaShareImage();
    }

    TencentPicturePost post;
    post.picturePath = pathOfImageLocation(imagePath);
    post.content = shareTwitterLabel ? shareTwitterLabel->value() : std::string{};
    // The closure holds a bare this, so it tests this token before touching a member; the token
    // expires when alive_ goes.
    std::weak_ptr<char> alive = alive_;
    // No outcome at all is reported as an authorisation failure. A text other than "success" or
    // "fail" gives no prompt, but Sina is started in every case, so the chain does not stall on an
    // odd answer.
    auto done = [this, alive](const std::optional<std::string>& outcome) {
        if (alive.expired()) return;
        dropRequest(tencentRequest_);
        if (!outcome)
            prompt("kIpcamShareTXWeiboAuthFail");
        else if (*outcome == "success")
            prompt("kIpcamShareTXWeiboSuccess");
        else if (*outcome == "fail")
            prompt("kIpcamShareTXWeiboFail");
        sinaShareImage();
    };
    // Without the API object nothing is sent; the ending is run by hand with no outcome, which
    // gives the authorisation prompt and moves on to Sina.
    if (!TXOpenApi) {
        const std::optional<std::string> none;
        return done(none);
    }
    // The service is not waited for here: its answer runs the next step.
    tencentRequest_ =
        tencentPublishWithPicture(*TXOpenApi, post, socialSetting(social_keys::kTencentApiBase), postStarter, done);
}

// ---- Sina -----------------------------------------------------------------------------------

void VQShareTwitterWindowController::sinaShareImage() {
    // Switched off leads on to Facebook, but switched on without a login stops the run before
    // Facebook and Twitter are tried.
    if (!isSinaWeiboShouldShare) return postImage();
    if (!sinaWeibo || !sinaWeibo->isLoggedIn()) {
        isSinaWeiboLogin = false;
        removeAuthData();
        setUnbound(Sina);
        prompt("kIpcamSinaTokenTimeout");
        // The run ends here; the window stays open for another try.
        return endPosting(false);
    }
    // This url goes only to the two endings, which look at its tail to choose the prompt; the
    // upload itself is given the base.
    const std::string url = socialSetting(social_keys::kSinaApiBase) + kSinaUploadPath;
    const auto image = loadImage(imagePath);
    // Stays empty both when there is no picture and when encoding yields nothing, so the one test
    // below covers both.
    const std::string png = image ? pngDataOf(*image) : std::string{};
    if (png.empty()) {
        socialLog("share: the snapshot could not be read for Sina");
        // Uses the ending of a failed upload: prompt, then Facebook. No request exists at this
        // point, which dropRequest allows.
        return sinaRequestDidFail(url);
    }
    std::weak_ptr<char> alive = alive_;
    // Shared by two closures because finished is not told the status. It stays 0 if no response
    // came, and that counts as a refusal.
    auto status = std::make_shared<long>(0);
    PostAnswers a;
    a.response = [status](long s) { *status = s; };
    a.finished = [this, alive, url, status] {
        if (!alive.expired()) sinaRequestDidFinish(url, *status);
    };
    a.failed = [this, alive, url](UrlError, const std::string&) {
        if (!alive.expired()) sinaRequestDidFail(url);
    };
    const std::string comment = shareTwitterLabel ? shareTwitterLabel->value() : std::string{};
    sinaRequest_ = sinaUploadStatus(sinaWeibo->accessToken(), comment, png, socialSetting(social_keys::kSinaApiBase),
                                    postStarter, std::move(a));
}

void VQShareTwitterWindowController::sinaRequestDidFinish(const std::string& url, long status) {
    // Dropped before the status is judged; when a refusal goes on to sinaRequestDidFail, the
    // second drop finds null and does nothing.
    dropRequest(sinaRequest_);
    // A refusal is an answer too, but not a post.
    if (!is2xx(status)) return sinaRequestDidFail(url);
    if (endsWith(url, kSinaUploadPath)) prompt("kIpcamShareSinaWeiboSuccess");
    postImage();
}

void VQShareTwitterWindowController::sinaRequestDidFail(const std::string& url) {
    dropRequest(sinaRequest_);
    if (endsWith(url, kSinaUploadPath)) prompt("kIpcamShareSinaWeiboFail");
    // Facebook follows a failure as it follows a success, so one service's refusal does not keep
    // the others from being tried.
    postImage();
}

// ---- Facebook -------------------------------------------------------------------------------

void VQShareTwitterWindowController::postImage(ui::View*) {
    if (!isFacebookShouldShare) return twitterUploadImage();
    // Without the defaults service the expiry date cannot be read, and the login is then treated
    // as expired.
    const bool valid = services().defaults &&
                       expiryDateIsValid(services().defaults->text(social_keys::kFacebookTokenExpiry), wallClock());
    if (!valid || !facebook || facebook->accessToken().empty()) {
        if (facebook) facebook->invalidateCachedToken();
        if (bindFacebookButton) {
            // The present alternate image is read first and handed back, so that only the normal
            // image changes to Bind_1.
            const std::string pressed = bindFacebookButton->alternateImage();
            bindFacebookButton->setTitle(localized("kIpcamBindLabel"));
            bindFacebookButton->setImages("Bind_1", pressed);
        }
        isFacebookIsLogin = false;
        disableSelect(Facebook);
        prompt("kIpcamFacebookTokenTimeout");
        // Ends the run before Twitter and without telling the delegate, so the user can bind again
        // and press once more.
        return endPosting(false);
    }
    // The cached token holds: this answers at once.
    facebook->getAccessTokenForPermissions({"publish_stream", "read_stream", "export_stream"}, true);
    // Read after the permission call, so that it is the token which that call left in place.
    const std::string token = facebook->accessToken();
    std::weak_ptr<char> alive = alive_;
    // A status left from an earlier run, say 200, would let a request that finishes without a
    // response pass for a success.
    facebookStatus_ = 0;
    PostAnswers a;
    a.response = [this, alive](long s) {
        if (!alive.expired()) facebookStatus_ = s;
    };
    a.data = [this, alive](std::string_view d) {
        if (!alive.expired()) facebookRequestDidReceiveData(d);
    };
    a.finished = [this, alive] {
        if (!alive.expired()) facebookRequestDidFinish(facebookStatus_);
    };
    a.failed = [this, alive](UrlError, const std::string&) {
        if (!alive.expired()) facebookRequestDidFail();
    };
    const std::string comment = shareTwitterLabel ? shareTwitterLabel->value() : std::string{};
    facebookRequest_ = facebookUploadPhoto(token, pathOfImageLocation(imagePath), comment,
                                           socialSetting(social_keys::kFacebookGraphBase), postStarter, std::move(a));
}

void VQShareTwitterWindowController::facebookRequestDidReceiveData(std::string_view data) {
    if (!respondData) respondData.emplace();
    // Keeps at most 1 MiB of the answer. With 1,000,000 bytes held and 100,000 arriving, the first
    // 48,576 are taken and the rest dropped; at 1,048,576 nothing more is added.
    if (respondData->size() < (1u << 20)) respondData->append(data.substr(0, (1u << 20) - respondData->size()));
}

void VQShareTwitterWindowController::facebookRequestDidFinish(long status) {
    if (!is2xx(status)) return facebookRequestDidFail();
    dropRequest(facebookRequest_);
    prompt("kIpcamFacebookSuccess");
    respondData.reset();
    twitterUploadImage();
}

void VQShareTwitterWindowController::facebookRequestDidFail() {
    dropRequest(facebookRequest_);
    respondData.reset();
    prompt("kIpcamFacebookFail");
    twitterUploadImage();
}

// ---- Twitter --------------------------------------------------------------------------------

void VQShareTwitterWindowController::twitterUploadImage() {
    // The usual end of the chain when Twitter is off: the delegate is told, whatever the earlier
    // steps came to.
    if (!isTwitterShouldShare) return endPosting(true);
    // A picture that cannot be read does not stop this step, as it does for Sina: uploadImage then
    // sends the comment with an empty media field.
    uploadImage(loadImage(imagePath), shareTwitterLabel ? shareTwitterLabel->value() : std::string{});
}

std::string VQShareTwitterWindowController::image2data(const ui::SharedPixels& image) {
    return jpegDataAtLowestQuality(image);
}

// Each field opens with two dashes and the boundary, then its headers, an empty line, the value
// and a line end; the boundary with two more dashes closes the body. With boundary B and status
// "hi" the lines are --B, the disposition, an empty one, hi and --B--. A field with neither text
// nor picture has no headers.
std::string VQShareTwitterWindowController::generateFormData(const TwitterFormFields& fields,
                                                             const std::string& boundary) const {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\n";
        if (const auto* text = std::get_if<std::string>(&value)) {
            body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
            body += *text;
        } else if (const auto* image = std::get_if<ui::SharedPixels>(&value)) {
            // Longer text would be cut off by snprintf, not overflow. With the name "media[]" and
            // a ten-digit time the line is 75 characters. The cast matches PRId64 whatever type
            // the clock returns.
            char disposition[512];
            std::snprintf(disposition, sizeof disposition,
                          "Content-Disposition: form-data; name=\"%s\"; filename=\"%" PRId64 ".jpg\"\r\n", name.c_str(),
                          static_cast<int64_t>(wallClock()));
            body += disposition;
            body += "Content-Type: image/jpeg\r\n\r\n";
            body += image2data(*image);
        }
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

void VQShareTwitterWindowController::uploadImage(const std::optional<ui::SharedPixels>& image,
                                                 const std::string& comment) {
    auto token = loadText(e::kTwitterToken), secret = loadText(e::kTwitterSecret);
    if (!token || !secret) {
        // Nothing can be sent: the run ends as one without Twitter does.
        if (token) ui::ClearSecret(*token);
        if (secret) ui::ClearSecret(*secret);
        return endPosting(true);
    }
    twitterEngineToken = std::move(*token);
    twitterEngineSecret = std::move(*secret);

    const auto config = TwitterOAuthEngine::Config::fromSettings();
    UrlRequest r;
    r.method = "POST";
    r.url = config.apiBase + "1.1/statuses/update_with_media.json";
    r.answerChallenges = false; // a 401 is the service's answer
    r.idleTimeoutSec = 60;      // the window's own guard ends it sooner
    const oauth1::Credentials c{config.consumerKey, config.consumerSecret, twitterEngineToken, twitterEngineSecret};
    // Signed before the body is set: the signature covers no body parameter.
    const oauth1::SignedRequest signedRequest =
        oauth1::sign(c, r.method, r.url, {}, {}, oauth1::makeNonce(), wallClock());
    r.headers = {{"Authorization", signedRequest.authorization}};
    TwitterFormFields fields = {{"status", comment}};
    // The media field is added either way; std::monostate marks it as empty for generateFormData.
    if (image)
        fields.emplace_back("media[]", *image);
    else
        fields.emplace_back("media[]", std::monostate{});
    r.body = generateFormData(fields, kTwitterBoundary);
    // Must name the same boundary that generateFormData was given, or the service cannot split the
    // body.
    r.headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kTwitterBoundary);

    std::weak_ptr<char> alive = alive_;
    // Reset before the request starts, so that an answer arriving early is not wiped out. A
    // twitterAnswered_ left true by an earlier run would make the handlers ignore this one.
    twitterAnswered_ = false;
    twitterStatus_ = 0;
    twitterRespondData.reset();
    PostAnswers a;
    a.response = [this, alive](long s) {
        if (!alive.expired()) twitterDidReceiveResponse(s);
    };
    a.data = [this, alive](std::string_view d) {
        if (!alive.expired()) twitterDidReceiveData(d);
    };
    a.finished = [this, alive] {
        if (!alive.expired()) twitterDidFinishLoading();
    };
    a.failed = [this, alive](UrlError, const std::string&) {
        if (!alive.expired()) twitterDidFail();
    };
    twitterRequest_ = postStarter(std::move(r), std::move(a));

    // A guard left from an earlier upload would otherwise fire into this one.
    twitterTimer.invalidate();
    // The timer holds no reference to the window: a window released meanwhile is not kept for it.
    std::weak_ptr<char> guard = alive_;
    twitterTimer = ui::appkit::scheduleTimer(kTwitterUploadTimeoutSec, false, std::make_shared<char>(0),
                                             [this, guard](ui::appkit::ScheduledTimer& t) {
                                                 if (!guard.expired()) handleTwitterUploadTimeout(t);
                                             });
}

// The first response settles the guard. Only 200 waits for the rest of the answer; this is
// narrower than the 2xx test for Sina and Facebook, so a 201 is cancelled and reported as a
// failure.
void VQShareTwitterWindowController::twitterDidReceiveResponse(long status) {
    if (twitterAnswered_) return;
    twitterTimer.invalidate();
    twitterTimer = {};
    twitterStatus_ = status;
    if (status == 200) return;
    // Set before the cancel, so that an answer caused by cancelling finds the upload settled and
    // cannot prompt or end the run a second time.
    twitterAnswered_ = true;
    if (twitterRequest_) twitterRequest_->cancel();
    dropRequest(twitterRequest_);
    prompt("kIpcamTwitterFail");
    endPosting(true);
}

void VQShareTwitterWindowController::twitterDidReceiveData(std::string_view data) {
    if (twitterAnswered_) return;
    if (!twitterRespondData) twitterRespondData.emplace();
    if (twitterRespondData->size() < (1u << 20))
        twitterRespondData->append(data.substr(0, (1u << 20) - twitterRespondData->size()));
}

void VQShareTwitterWindowController::twitterDidFinishLoading() {
    // Success needs both a 200 and the complete answer; a finish without that status is passed
    // over.
    if (twitterAnswered_ || twitterStatus_ != 200) return;
    twitterAnswered_ = true;
    twitterTimer.invalidate();
    twitterTimer = {};
    dropRequest(twitterRequest_);
    prompt("kIpcamTwitterSuccess");
    twitterRespondData.reset();
    endPosting(true);
}

void VQShareTwitterWindowController::twitterDidFail() {
    // A connection that fails before any response is left to the guard, as the time-out reports it.
    if (twitterAnswered_) return;
    // With twitterAnswered_ left false, a guard still running gives the prompt and the end, and
    // skips its cancel because the request is null.
    dropRequest(twitterRequest_);
}

void VQShareTwitterWindowController::handleTwitterUploadTimeout(ui::appkit::ScheduledTimer&) {
    twitterTimer = {};
    if (twitterAnswered_) return;
    // Marked first for the same reason as in twitterDidReceiveResponse: whatever the cancel brings
    // must find the upload settled.
    twitterAnswered_ = true;
    // An answer after this would report into a window its delegate has already let go.
    if (twitterRequest_) twitterRequest_->cancel();
    dropRequest(twitterRequest_);
    twitterRespondData.reset();
    prompt("kIpcamTwitterFail");
    endPosting(true);
}

} // namespace vq::app
