/*
 * Takes a new video password typed twice and sends it to a device under the "rtpkey" entry. done()
 * checks both fields and passes the request to localSetting_, and the outcome comes back through
 * onSetVideoRtpKeyFinished(), which shows a message and reports success to the delegate. The
 * constructor registers the controller for those replies and the destructor withdraws it. The
 * device number in the title is read once, when the window loads.
 */
#include "settings/VQSetAdminPasswordWindowController.h"

#include "app/prompt/VQPromptMessageWindowController.h"
#include "settings/VQLocalProtertySettingWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using C = VQSetAdminPasswordWindowController;
using Kind = LocalReply::Kind;

C::VQSetAdminPasswordWindowController() : WindowController(kSetAdminPasswordNib) {
    localSetting_ = makeAdminLocalSetting();
    // The pointer shares ownership of replyToken_ but points at this, so holding it does not keep
    // the controller alive. shared_from_this() could not be used here, since no shared_ptr owns
    // the object during construction.
    localSetting_->setDelegate(
        std::shared_ptr<lan::LocalSettingDelegate>(replyToken_, static_cast<lan::LocalSettingDelegate*>(this)));
}

C::~VQSetAdminPasswordWindowController() {
    // Runs while localSetting_ still exists, so it is not left pointing at a destroyed controller.
    localSetting_->setDelegate(nullptr);
}

const ClassTable& C::table() {
    static const ClassTable t = ClassTableOf<C>("VQSetAdminPasswordWindowController", &WindowController::table())
                                    .outlet("newPassword", &C::newPassword)
                                    .outlet("verifyPassword", &C::verifyPassword)
                                    .action("done:", &C::done)
                                    .action("cancel:", &C::cancel);
    return t;
}

void C::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->contentView().setColour({230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0});
    const std::string number = deviceNumberOf(getTermDevice());
    const auto& strings = ui::appkit::AppKitApplication::shared().services().strings;
    const std::string titleText =
        strings ? strings->text("kIpcamVideoPasswordWindowTitle") : std::string("kIpcamVideoPasswordWindowTitle");
    window_->setTitle(number.empty() ? titleText : number + " " + titleText);
    // A weak reference, so the field's handler does not keep its own controller alive.
    std::weak_ptr<WindowController> self = weak_from_this();
    verifyPassword->setReturnAction([self](ui::TextField& field) {
        if (auto c = std::static_pointer_cast<C>(self.lock())) c->done(&field);
    });
}

void C::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    if (auto d = delegate_.lock()) d->onSetAdminPasswordWindowClose(*this);
}

void C::show(const std::string& key) {
    showPromptMessage(key, kPromptDefaultShowSec);
}

void C::handleLocalSettingError(sdk::SdkError) {
    show("kIPCAMErrorInvalidParam");
}

// The first rule that fails decides the message and the field that gets focus. With "abc" and an
// empty confirmation, focus moves to verifyPassword. With an empty password and "abc" as
// confirmation, the middle two rules are skipped and the mismatch is reported on newPassword.
void C::done(ui::View*) {
    std::string key = newPassword->value();
    std::string verify = verifyPassword->value();
    const char* refused = nullptr;
    ui::TextField* focus = newPassword;
    // The length first: a too long password is refused before its characters are looked at.
    if (ui::metrics::codePoints(key) > kVideoPasswordMaxLength) {
        refused = "kIpcamVideoPasswordLength64";
    } else if (!key.empty() && !isAsciiAlphanumeric(key)) {
        refused = "kIpcamNewVideoPasswordIsWrongFormat";
    } else if (!key.empty() && verify.empty()) {
        refused = "kIpcamVerifyVideoPasswordIsEmpty";
        focus = verifyPassword;
    } else if (key != verify) {
        refused = "kIpcamPasswordIsNotTheSame";
    }
    ui::ClearSecret(verify);
    if (refused) {
        ui::ClearSecret(key);
        show(refused);
        window_->makeFirstResponder(focus);
        return;
    }
    // An empty password with an empty confirmation sends the empty key.
    const lan::LanDict config{{"rtpkey", key}};
    // Must follow the building of config, or a wiped password would be sent.
    ui::ClearSecret(key);
    sdk::SdkError error = 0;
    if (!localSetting_->setVideoKey(getTermDevice(), config, kAdminRequestTimeoutSec, &error))
        handleLocalSettingError(error);
}

void C::cancel(ui::View*) {
    if (auto d = delegate_.lock()) d->onSetAdminPasswordoWindowCancel(*this);
}

void C::onSetVideoRtpKeyFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock(); // the delegate may drop its reference
    if (&sender != localSetting_.get()) return;
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        return;
    case Kind::Success:
        show("kIpcamSetPasswordSuccess");
        if (auto d = delegate_.lock()) d->onSetAdminPasswordSuccess(*this);
        return;
    case Kind::Failure:
        show("kIpcamSetPasswordFail");
        return;
    // Unlike a plain failure, which leaves the window open for another try, this reply closes it.
    case Kind::WrongAdmin:
        show("kIpcamVideoPasswordAdminPasswordIsWrong");
        if (window_) window_->close();
        return;
    case Kind::Other:
        return;
    }
}

} // namespace vq::app
