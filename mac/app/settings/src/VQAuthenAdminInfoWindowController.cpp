/*
 * Asks for a camera's administrator name and password and, once they are accepted, stores them on
 * the camera object for later requests. authentication() first tries a remembered entry without
 * showing the window; done() handles what the person types. Both use the same client, so
 * isUserDefaults_ records which of them the next answer belongs to. The silent path falls back to
 * the window on timeout, failure or wrong credentials. Success ends in succeed(), which hands the
 * delegate the action that was waiting for the login.
 */
#include "settings/VQAuthenAdminInfoWindowController.h"

#include "app/prompt/VQPromptMessageWindowController.h"
#include "settings/VQLocalProtertySettingWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using C = VQAuthenAdminInfoWindowController;
using Kind = LocalReply::Kind;

C::VQAuthenAdminInfoWindowController() : WindowController(kAuthenAdminInfoNib) {
    localSetting_ = makeAdminLocalSetting();
    // The pointer shares ownership with replyToken_ but points at this object. weak_from_this()
    // cannot serve here, as no shared pointer owns the controller during its constructor.
    localSetting_->setDelegate(
        std::shared_ptr<lan::LocalSettingDelegate>(replyToken_, static_cast<lan::LocalSettingDelegate*>(this)));
}

C::~VQAuthenAdminInfoWindowController() {
    localSetting_->setDelegate(nullptr); // an answer still under way reaches nobody
}

const ClassTable& C::table() {
    static const ClassTable t = ClassTableOf<C>("VQAuthenAdminInfoWindowController", &WindowController::table())
                                    .outlet("adminName", &C::adminName)
                                    .outlet("adminPassword", &C::adminPassword)
                                    .outlet("isRememberButton", &C::isRememberButton)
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
        strings ? strings->text("kIpcamAuthenWindowTitle") : std::string("kIpcamAuthenWindowTitle");
    // The serial goes in front of the title, except when it is empty or is the placeholder serial
    // of a camera watched by address; then the title stands alone.
    window_->setTitle(!number.empty() && number != sdk::kManualWatchSerial ? number + titleText : titleText);
    adminName->setValue("");
    adminPassword->setValue("");
    std::weak_ptr<WindowController> self = weak_from_this();
    adminPassword->setReturnAction([self](ui::TextField& field) {
        if (auto c = std::static_pointer_cast<C>(self.lock())) c->done(&field);
    });
    // Loading the window means the person is being asked, so answers from here on go to
    // shownAnswer.
    isUserDefaults_ = false;
}

void C::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    if (auto d = delegate_.lock()) d->onAuthenAdminInfoWindowClose(*this);
}

void C::show(const std::string& key) {
    showPromptMessage(key, kPromptDefaultShowSec);
}

bool C::judgeWhetherHaProhibitCharacter(const std::string& text) {
    return VQLocalProtertySettingWindowController::judgeWhetherHaProhibitCharacter(text);
}

// The code is not used: whatever stopped the request from starting, the same message appears.
void C::handleLocalSettingError(sdk::SdkError) {
    show("kIPCAMErrorInvalidParam");
}

void C::showLoginWindow() {
    // window() loads the nib on first use, and windowDidLoad empties both fields. On later calls
    // the fields keep their text, so the flag is cleared here as well.
    ui::Window* w = window(); // the first load turns silent mode off
    isUserDefaults_ = false;
    if (w) w->makeKeyAndOrderFront();
}

// Returns with the window still hidden only if a remembered entry exists and its request has
// started. With no entry, or after a refused start, the window is shown at once.
void C::authentication() {
    const sdk::TermDeviceRef device = getTermDevice();
    if (std::optional<AdminPair> entry = loadAdminEntry(deviceNumberOf(device))) {
        sdk::SdkError error = 0;
        if (localSetting_->authenAdminInfo(device, entry->username, entry->password, kAdminRequestTimeoutSec, &error)) {
            isUserDefaults_ = true;
            return;
        }
        handleLocalSettingError(error);
    }
    showLoginWindow();
}

void C::done(ui::View*) {
    // The checks run in order and only the first failure is reported, the name before the
    // password. Lengths count code points, and both limits are themselves allowed.
    AdminPair typed{adminName->value(), adminPassword->value()};
    const char* refused = nullptr;
    const size_t nameLength = ui::metrics::codePoints(typed.username);
    const size_t passwordLength = ui::metrics::codePoints(typed.password);
    if (typed.username.empty())
        refused = "kIpcamAdminUsernameIsEmpty";
    else if (nameLength < kAdminFieldMinLength || nameLength > kAdminFieldMaxLength)
        refused = "kIpcamAdminNameIsInvalid";
    else if (judgeWhetherHaProhibitCharacter(typed.username))
        refused = "kIpcamAdminNameProbitCharacter";
    else if (typed.password.empty())
        refused = "kIpcamAdminPasswordIsEmpty";
    else if (passwordLength < kAdminFieldMinLength || passwordLength > kAdminFieldMaxLength)
        refused = "kIpcamAdminPasswordIsInvalid";
    else if (judgeWhetherHaProhibitCharacter(typed.password))
        refused = "kIpcamAdminPasswordProbitCharacter";
    if (refused) {
        show(refused);
        return;
    }
    const sdk::TermDeviceRef device = getTermDevice();
    if (isManualAddressCamera(device)) {
        // A camera added by its address is not asked; nothing is remembered for it.
        device->localUsername = typed.username;
        device->localPassword = typed.password;
        // Reports success straight away, without a request, so no answer will follow.
        succeed();
        return;
    }
    sdk::SdkError error = 0;
    // Keeps the pair that was really sent. The person may edit the fields before the answer comes,
    // and shownAnswer must store what the camera accepted, not what the fields hold by then.
    if (localSetting_->authenAdminInfo(device, typed.username, typed.password, kAdminRequestTimeoutSec, &error))
        sent_ = std::move(typed);
    else
        handleLocalSettingError(error);
}

void C::cancel(ui::View*) {
    if (window_) window_->orderOut();
    if (auto d = delegate_.lock()) d->onAuthenAdminInfoWindowCancel(*this);
}

void C::succeed() {
    if (auto d = delegate_.lock()) d->onAuthenAdminInfoSuccess(*this, nextActionDict_);
}

void C::onAuthAdminInfoFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock(); // the delegate may drop its reference
    // Ignores answers from any client but this window's own.
    if (&sender != localSetting_.get()) return;
    if (isUserDefaults_)
        silentAnswer(result);
    else
        shownAnswer(result);
}

void C::silentAnswer(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Success: {
        const sdk::TermDeviceRef device = getTermDevice();
        // The entry is read again instead of being carried over from authentication(), so one
        // deleted while the request was under way is not used.
        std::optional<AdminPair> entry = loadAdminEntry(deviceNumberOf(device));
        if (!entry || !device) { // removed meanwhile
            showLoginWindow();
            return;
        }
        device->localUsername = entry->username;
        device->localPassword = entry->password;
        succeed();
        return;
    }
    case Kind::Timeout:
    case Kind::Failure:
    case Kind::WrongAdmin:
        // The remembered entry stays as it was; the person is asked.
        showLoginWindow();
        return;
    case Kind::Other:
        return;
    }
}

void C::shownAnswer(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        return;
    case Kind::Success: {
        const sdk::TermDeviceRef device = getTermDevice();
        // Without a camera, or without a pair waiting, there is nothing to store and the answer is
        // dropped.
        if (!device || !sent_) return;
        device->localUsername = sent_->username;
        device->localPassword = sent_->password;
        const std::string number = deviceNumberOf(device);
        // An unticked box does more than skip saving: it also removes an entry remembered earlier
        // for this camera.
        if (isRememberButton->state() == ui::ButtonState::On)
            storeAdminEntry(number, *sent_);
        else
            removeAdminEntry(number);
        // Cleared before the delegate is told, so a second success answer finds no pair and does
        // nothing.
        sent_.reset();
        succeed();
        return;
    }
    case Kind::Failure:
        show("kIpcamAdminFail");
        return;
    case Kind::WrongAdmin:
        show("kIpcamAdminPasswordIsWrong");
        return;
    case Kind::Other:
        return;
    }
}

} // namespace vq::app
