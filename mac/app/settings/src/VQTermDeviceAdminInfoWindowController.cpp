/*
 * Changes the administrator name and password of a device. done() checks the three fields and
 * sends the new pair along with the login the device object currently holds. The pair waits in
 * sent_ until onSetAdminInfoFinished() reports the outcome, and only a success saves it as the
 * stored entry for that device number. Replies arrive through localSetting_, which the constructor
 * connects to this controller and the destructor disconnects.
 */
#include "settings/VQTermDeviceAdminInfoWindowController.h"

#include "app/prompt/VQPromptMessageWindowController.h"
#include "settings/VQAuthenAdminInfoWindowController.h" // the field lengths
#include "settings/VQLocalProtertySettingWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using C = VQTermDeviceAdminInfoWindowController;
using Kind = LocalReply::Kind;

C::VQTermDeviceAdminInfoWindowController() : WindowController(kTermDeviceAdminInfoNib) {
    localSetting_ = makeAdminLocalSetting();
    // Shares the lifetime of replyToken_ while pointing at this, so the reply connection does not
    // own the controller.
    localSetting_->setDelegate(
        std::shared_ptr<lan::LocalSettingDelegate>(replyToken_, static_cast<lan::LocalSettingDelegate*>(this)));
}

C::~VQTermDeviceAdminInfoWindowController() {
    // Cuts the reply path before the members are destroyed, as localSetting_ must not call into a
    // dead controller.
    localSetting_->setDelegate(nullptr);
}

const ClassTable& C::table() {
    static const ClassTable t = ClassTableOf<C>("VQTermDeviceAdminInfoWindowController", &WindowController::table())
                                    .outlet("username", &C::username)
                                    .outlet("newPassword", &C::newPassword)
                                    .outlet("VerifyPassword", &C::VerifyPassword)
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
        strings ? strings->text("kIpcamAdminInfoWindowTitle") : std::string("kIpcamAdminInfoWindowTitle");
    // Without a device number the title stands alone, with no leading space. Without a string
    // table the key itself is shown.
    window_->setTitle(number.empty() ? titleText : number + " " + titleText);
    std::weak_ptr<WindowController> self = weak_from_this();
    VerifyPassword->setReturnAction([self](ui::TextField& field) {
        if (auto c = std::static_pointer_cast<C>(self.lock())) c->done(&field);
    });
}

void C::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    if (auto d = delegate_.lock()) d->onTermDeviceAdminInfoWindowClose(*this);
}

void C::show(const std::string& key) {
    showPromptMessage(key, kPromptDefaultShowSec);
}

bool C::judgeWhetherHaProhibitCharacter(const std::string& text) {
    return VQLocalProtertySettingWindowController::judgeWhetherHaProhibitCharacter(text);
}

void C::handleLocalSettingError(sdk::SdkError) {
    show("kIPCAMErrorInvalidParam");
}

void C::closeWindow() {
    if (window_) window_->close();
}

void C::done(ui::View*) {
    AdminPair pair{username->value(), newPassword->value()};
    std::string verify = VerifyPassword->value();
    // Both limits are themselves allowed lengths.
    const auto outOfRange = [](const std::string& s) {
        const size_t n = ui::metrics::codePoints(s);
        return n < kAdminFieldMinLength || n > kAdminFieldMaxLength;
    };
    // One rule of the form: whether it failed, the message to show and the field to focus.
    struct Check {
        bool failed;
        const char* key;
        ui::TextField* field;
    };
    // In this order; the first that fails is the one shown.
    const Check checks[] = {
        {pair.username.empty(), "kIpcamAdminInfoUsernameIsEmpty", username},
        {outOfRange(pair.username), "kIpcamAdminInfoUsernameIsWrong", username},
        {judgeWhetherHaProhibitCharacter(pair.username), "kIpcamAdminInfoUsernameProbitCharacter", username},
        {pair.password.empty(), "kIpcamAdminInfoPasswordIsEmpty", newPassword},
        {outOfRange(pair.password), "kIpcamAdminInfoPasswordIsWrong", newPassword},
        {!isAsciiAlphanumeric(pair.password), "kIpcamAdminInfoPasswordIsWrong", newPassword},
        {verify.empty(), "kIpcamAdminInfoVerifyPasswordEmpty", VerifyPassword},
        {outOfRange(verify), "kIpcamAdminInfoVerifyPasswordIsEmpty", VerifyPassword},
        {pair.password != verify, "kIpcamAdminInfoPasswordIsNotSame", newPassword},
    };
    // The rules were all evaluated when the array was built and keep only their results, so the
    // confirmation can be wiped before the loop. A new rule that reads verify has to go into the
    // array above.
    ui::ClearSecret(verify);
    for (const Check& c : checks) {
        if (!c.failed) continue;
        show(c.key);
        window_->makeFirstResponder(c.field);
        return;
    }
    const sdk::TermDeviceRef device = getTermDevice();
    // The login the device object holds now, sent beside the new one. With no device both parts
    // are nullopt.
    const lan::Text current = device ? device->localUsername : std::nullopt;
    lan::Text currentPassword = device ? device->localPassword : std::nullopt;
    const lan::LanDict config{{"adminname", pair.username}, {"password", pair.password}, {"security", "0"}};
    sdk::SdkError error = 0;
    // The pair is kept only when the request was accepted for sending. The reply handler then
    // saves what was really sent, even if the fields have been edited since. A request refused at
    // once leaves sent_ as it was and shows the error.
    if (localSetting_->setAdminInfo(device, current, currentPassword, config, kAdminRequestTimeoutSec, &error))
        sent_ = std::move(pair);
    else
        handleLocalSettingError(error);
    // Wiped only after the call above has used it.
    if (currentPassword) ui::ClearSecret(*currentPassword);
}

// Does not call the delegate itself; windowWillClose() is where it is told of the closing.
void C::cancel(ui::View*) {
    closeWindow();
}

void C::onSetAdminInfoFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock(); // the delegate may drop its reference
    // Replies from another LocalSetting object are ignored, so they cannot save or clear the pair
    // held here.
    if (&sender != localSetting_.get()) return;
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        return;
    case Kind::Success:
        show("kIpcamSetAdminInfoSuccess");
        // The next login's silent attempt takes the new pair, whether or not the old one was
        // remembered.
        if (sent_) storeAdminEntry(deviceNumberOf(getTermDevice()), *sent_);
        // Dropped once saved, so a repeated success reply would not store the pair again.
        sent_.reset();
        if (auto d = delegate_.lock()) d->onTermDeviceAdminInfoWindowSuccess(*this);
        return;
    case Kind::Failure:
        show("kIpcanSetAdminInfoFail");
        return;
    // Shows the same text as a plain failure, but a plain failure leaves the window open for
    // another try.
    case Kind::WrongAdmin:
        show("kIpcanSetAdminInfoFail");
        closeWindow(); // the credentials it was sent with were refused
        return;
    case Kind::Other:
        return;
    }
}

} // namespace vq::app
