/*
 * Drives the account panel: an accordion of log-in, register, password-claim and reset forms, a
 * logged-in face, and a device outline. The panel loads from its nib on first use, and
 * awakeFromNib takes the views apart, keeps them in kept_, and lets pressHeader and showFace put
 * them back as needed. A form's OK handler reads its fields, checks them, and asks camConnection_
 * to start a request; a check that fails or a request that cannot start shows a message at once.
 * The outcome of a started request comes back later through the ...Success methods, which tidy the
 * forms and refresh the device list. Settings live in the user defaults, the password in the
 * credential store, and any of these services may be absent.
 */
#include "app/account/VQUserViewController.h"

#include <cwctype>
#include <variant>

#include "app/outline/VQOutlineView.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "session/CamConnection.h"
#include "ui/appkit/Application.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/UserDefaults.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using C = VQUserViewController;

namespace {

// The limits of the register and reset forms, in UTF-16 units.
constexpr size_t kSerialMaxLength = 64;
// The length limits are inclusive: a 15-unit name or password passes and a 16-unit one is refused,
// just as a 4-unit password passes and a 3-unit one does not.
constexpr size_t kUsernameMaxLength = 15;
constexpr size_t kPasswordMinLength = 4;
constexpr size_t kPasswordMaxLength = 15;

// Decodes UTF-8 leniently: a broken sequence counts as one character that is no letter.
std::vector<char32_t> codePointsOf(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2,
        // 1110xxxx is 3, 11110xxx is 4. Anything else, such as a stray continuation byte, gives 0.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // This test keeps the inner loop from reading past the end when the text stops in the
        // middle of a sequence.
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Masks off the length bits of the lead byte: 0x7F >> 2 is 0x1F, 0x7F >> 3 is 0x0F. For C3
        // A9 this leaves 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            // Continuation bytes must look like 10xxxxxx. A mismatch only clears the flag, because
            // the index has to be corrected after the loop.
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        // After a broken sequence only the lead byte is skipped, so a good character behind it is
        // not swallowed: E2 41 41 gives U+FFFD, 'A', 'A'.
        i += ok ? n : 1;
    }
    return out;
}

// Counts as UTF-16 does: a code point above U+FFFF takes a surrogate pair and so two units. Eight
// such characters measure 16 and exceed a limit of 15, although they are only eight characters.
size_t utf16Length(const std::string& s) {
    size_t n = 0;
    for (char32_t c : codePointsOf(s))
        n += c > 0xFFFF ? 2 : 1;
    return n;
}

bool isLetterOrDigit(char32_t c) {
    // ASCII is decided by hand, so its result does not depend on the C locale; iswalnum, used for
    // the rest, does.
    if (c < 128) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // U+FFFD marks undecodable input, so broken UTF-8 fails the letters-and-digits rule whatever
    // the locale says.
    if (c == 0xFFFD) return false;
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

// True for an empty text, so the forms need their own check for empty or too short input ahead of
// this one.
bool onlyLettersAndDigits(const std::string& s) {
    for (char32_t c : codePointsOf(s))
        if (!isLetterOrDigit(c)) return false;
    return true;
}

// A field that the nib did not connect reads as empty, which makes the forms' "is empty" checks
// refuse it instead of crashing.
std::string textOf(const ui::TextField* f) {
    return f ? f->value() : std::string();
}

// Null fields are skipped, so callers can list a form's fields without testing each outlet.
void empty(std::initializer_list<ui::TextField*> fields) {
    for (ui::TextField* f : fields)
        if (f) f->setValue("");
}

void setImage(ui::Button* b, const char* image) {
    if (b) b->setImages(image);
}

// A missing check box counts as not ticked, so nothing is remembered without the user's explicit
// choice.
bool ticked(const ui::Button* b) {
    return b && b->state() == ui::ButtonState::On;
}

// One row of a check table: the first failing row is shown and its field focused.
struct Check {
    // Computed when the row is built, so it stays valid after the texts it was computed from are
    // wiped.
    bool failed;
    const char* key;
    // May be null when the outlet is not connected; refuse() then shows the message without moving
    // the focus.
    ui::TextField* focus;
};

// The order of the rows is the priority of the messages. The result points into the given vector,
// which must outlive it, so callers keep their table in a local variable instead of passing a
// temporary.
const Check* firstFailure(const std::vector<Check>& rows) {
    for (const Check& r : rows)
        if (r.failed) return &r;
    return nullptr;
}

// The single services inside can be null, which is why callers test resources, defaults, strings
// and credentials before use.
const ui::Services& services() {
    return ui::appkit::AppKitApplication::shared().services();
}

} // namespace

// Maps a connection error to the key of its message. Codes without a case, such as 0, -14 or -38,
// give nullptr, and the caller must test for that before showing anything.
const char* comConnectionErrorKey(long code) {
    switch (code) {
    case -1:
        return "kIPCAMErrorTimeout";
    case -2:
        return "kIPCAMErrorInvalidParam";
    case -3:
        return "kIPCAMErrorRegisterInvalidRequestParam";
    case -4:
        return "kIPCAMErrorRegisterSerialNoExist";
    case -5:
        return "kIPCAMErrorRegisterSerialNoInUse";
    case -6:
        return "kIPCAMErrorRegisterUserExist";
    case -7:
        return "kIPCAMErrorRegisterSystem";
    case -8:
        return "kIPCAMErrorRegisterInvalidSerialNoOrVerNo";
    case -9:
        return "kIPCAMErrorLoginUserLocked";
    case -10:
        return "kIPCAMErrorLoginPassword";
    case -11:
        return "kIPCAMErrorLoginUserNotExist";
    case -12:
        return "kIPCAMErrorLoginAuth";
    case -13:
        return "kIPCAMErrorRefreshNetDeviceListAuth";
    case -15:
        return "kIPCAMErrorAddDeviceAuth";
    case -16:
        return "kIPCAMErrorAddDeviceInUse";
    case -17:
        return "kIPCAMErrorAddDeviceNotExist";
    case -18:
        return "kIPCAMErrorAddDeviceSystem";
    case -19:
        return "kIPCAMErrorRemoveDeviceAuth";
    case -20:
        return "kIPCAMErrorRemoveDeviceNotBinded";
    case -21:
        return "kIPCAMErrorRemoveDeviceSystem";
    case -22:
        return "kIPCAMErrorPasswordClaimAuth";
    case -23:
        return "kIPCAMErrorPasswordClaimExcceedLimit";
    case -24:
        return "kIPCAMErrorPasswordClaimSendMail";
    case -25:
        return "kIPCAMErrorPasswordClaimSystem";
    case -26:
        return "kIPCAMErrorModifyUserInfoAuth";
    case -27:
        return "kIPCAMErrorModifyUserInfoInvalidUserOrPassword";
    case -28:
        return "kIPCAMErrorModifyUserInfoModify";
    case -29:
        return "kIPCAMErrorModifyUserInfoSystem";
    case -33:
        return "kIPCAMErrorQueryDeviceInfoAuth";
    case -34:
        return "kIPCAMErrorQueryDeviceInfoNotBind";
    case -35:
        return "kIPCAMErrorConfigureDeviceInfoAuth";
    case -36:
        return "kIPCAMErrorConfigureDeviceInfoNotBind";
    case -37:
        return "kIPCAMErrorConfigureDeviceInfoSystem";
    case -39:
        return "kIPCAMErrorOperationInProgress";
    case -40:
        return "kIPCAMErrorAlreadyLoggedIn";
    case -41:
        return "kIPCAMErrorNotLoggedIn";
    case -42:
        return "kIPCAMErrorUnknown";
    default:
        return nullptr;
    }
}

C::VQUserViewController() = default;
C::~VQUserViewController() = default;

// Binds outlet and action names to members so the nib can connect them. The strings have to match
// the names stored in the nib exactly, including case (GetPwdView but getPwdViewDone:) and the
// colon that ends an action. Renaming a member here therefore must not change its string.
const ClassTable& C::table() {
    // Built once on the first call and shared by later ones; it extends the entries of
    // outlineTable().
    static const ClassTable t =
        ClassTableOf<C>("VQUserViewController", &C::outlineTable())
            .outlet("userLoginView", &C::userLoginView)
            .outlet("userLogonView", &C::userLogonView)
            .outlet("deviceView", &C::deviceView)
            .outlet("deviceViewOutlineView", &C::deviceViewOutlineView)
            .outlet("userViewTargetView", &C::userViewTargetView)
            .outlet("userLoginViewLoginButton", &C::userLoginViewLoginButton)
            .outlet("userLoginViewRegisterButton", &C::userLoginViewRegisterButton)
            .outlet("userLoginViewGetPwdButton", &C::userLoginViewGetPwdButton)
            .outlet("userLoginViewResetButton", &C::userLoginViewResetButton)
            .outlet("loginView", &C::loginView)
            .outlet("registerView", &C::registerView)
            .outlet("GetPwdView", &C::GetPwdView)
            .outlet("resetAccountView", &C::resetAccountView)
            .outlet("loginViewUsername", &C::loginViewUsername)
            .outlet("loginViewPassword", &C::loginViewPassword)
            .outlet("loginViewUserImage", &C::loginViewUserImage)
            .outlet("loginViewPwdImage", &C::loginViewPwdImage)
            .outlet("isRememberInfo", &C::isRememberInfo)
            .outlet("isAutoLogin", &C::isAutoLogin)
            .outlet("loginViewDoneButton", &C::loginViewDoneButton)
            .outlet("loginViewCancelButton", &C::loginViewCancelButton)
            .outlet("registerViewDeviceNO", &C::registerViewDeviceNO)
            .outlet("registerViewVerifyCode", &C::registerViewVerifyCode)
            .outlet("registerViewUsername", &C::registerViewUsername)
            .outlet("registerViewPwd", &C::registerViewPwd)
            .outlet("registerViewVerifyPwd", &C::registerViewVerifyPwd)
            .outlet("registerViewEmail", &C::registerViewEmail)
            .outlet("registerViewDoneButton", &C::registerViewDoneButton)
            .outlet("registerViewCancelButton", &C::registerViewCancelButton)
            .outlet("GetPwdViewImage", &C::GetPwdViewImage)
            .outlet("GetPwdViewUsername", &C::GetPwdViewUsername)
            .outlet("GetPwdViewDoneButton", &C::GetPwdViewDoneButton)
            .outlet("GetPwdViewCancelButton", &C::GetPwdViewCancelButton)
            .outlet("resetAccountViewDeviceNO", &C::resetAccountViewDeviceNO)
            .outlet("resetAccountViewVerifyCode", &C::resetAccountViewVerifyCode)
            .outlet("resetAccountViewPwd", &C::resetAccountViewPwd)
            .outlet("resetAccountViewConfirmPwd", &C::resetAccountViewConfirmPwd)
            .outlet("resetAccountViewEmail", &C::resetAccountViewEmail)
            .outlet("userLogoutViewWelcomeLabel", &C::userLogoutViewWelcomeLabel)
            .outlet("userLogoutViewUserName", &C::userLogoutViewUserName)
            .outlet("userLogoutViewLogoutButton", &C::userLogoutViewLogoutButton)
            .outlet("userLogoutViewModifyUserInfoButton", &C::userLogoutViewModifyUserInfoButton)
            .outlet("modifyUserInfoView", &C::modifyUserInfoView)
            .outlet("modifyUserOldPwd", &C::modifyUserOldPwd)
            .outlet("modifyUserNewPwd", &C::modifyUserNewPwd)
            .outlet("modifyUserVerifyPwd", &C::modifyUserVerifyPwd)
            .outlet("modifyUserEmail", &C::modifyUserEmail)
            .outlet("modifyViewDoneButton", &C::modifyViewDoneButton)
            .outlet("modifyViewCancelButton", &C::modifyViewCancelButton)
            .action("userLoginViewLogin:", &C::userLoginViewLogin)
            .action("userLoginViewRegister:", &C::userLoginViewRegister)
            .action("userLoginViewGetPwd:", &C::userLoginViewGetPwd)
            .action("userLoginViewReset:", &C::userLoginViewReset)
            .action("loginViewDone:", &C::loginViewDone)
            .action("loginViewCancel:", &C::loginViewCancel)
            .action("registerViewDone:", &C::registerViewDone)
            .action("registerViewCancel:", &C::registerViewCancel)
            .action("getPwdViewDone:", &C::getPwdViewDone)
            .action("getPwdViewCancel:", &C::getPwdViewCancel)
            .action("resetViewDone:", &C::resetViewDone)
            .action("resetViewCancel:", &C::resetViewCancel)
            .action("modifyViewModifyUser:", &C::modifyViewModifyUser)
            .action("modifyUserInfoViewDone:", &C::modifyUserInfoViewDone)
            .action("modifyUserInfoViewCancel:", &C::modifyUserInfoViewCancel)
            .action("logoutViewLogout:", &C::logoutViewLogout);
    return t;
}

// Loads the nib on the first call and returns the kept view afterwards. A failure stays in
// loadResult_, so later calls return null without trying again.
ui::View* C::view() {
    if (!view_ && loadResult_.ok()) {
        const auto& resources = services().resources;
        if (!resources) {
            // Recording the missing resources as a failed result stops later calls from reaching
            // this point, just like a nib that would not load.
            loadResult_ = {ui::appkit::NibError::NoResources, std::string(kUserViewNib) + ": no resources"};
            return nullptr;
        }
        view_ = ui::appkit::loadViewNib(*resources, kUserViewNib, *this, &loadResult_);
    }
    return view_.get();
}

// While the nib is still loading, view_ is not assigned yet, so the panel is found as the
// superview of userLoginView. That works only while userLoginView is attached to it.
ui::View* C::root() const {
    if (view_) return view_.get();
    return userLoginView ? userLoginView->superview() : nullptr;
}

// No connection counts as logged out. A true result also proves camConnection_ is set, which
// willShowUserView relies on.
bool C::loggedIn() const {
    return camConnection_ && camConnection_->isLoggedIn();
}

void C::awakeFromNib() {
    // The set-up runs once. A second pass would keep the views twice and detach forms that are in
    // use.
    if (!initialize_) return;
    initialize_ = false;
    // These four views are required and nothing is set up without them; the other outlets are
    // optional and tested where used.
    if (!userLoginView || !userLogonView || !deviceView || !userViewTargetView) return;

    // Must be read before the loop below detaches userLoginView, because root() may depend on that
    // view's superview.
    ui::View* r = root();
    // The faces and the forms are kept here and placed as the panel needs them.
    for (ui::View* v :
         {userLoginView, userLogonView, deviceView, loginView, registerView, GetPwdView, resetAccountView}) {
        if (!v) continue;
        // The shared pointer is taken before the view is removed, since the superview may hold the
        // last reference. kept_ then owns the view whether it is shown or not.
        kept_.push_back(v->shared_from_this());
        v->removeFromSuperview();
    }
    // The account face of the logged-out state shows first.
    if (r) {
        // kept_.front() is userLoginView: it comes first in the list above and was tested for
        // null. Putting it back also lets root() find the panel again before view_ is set.
        userLoginView->setFrame(r->bounds());
        r->addSubview(kept_.front());
    }

    // 1. The first three headers, from the top.
    double y = 0;
    // Stacks the headers without gaps: with heights of 30 they land at 0, 30 and 60. The reset
    // header gets its place from restack() when a section is first pressed.
    for (ui::Button* b : {userLoginViewLoginButton, userLoginViewRegisterButton, userLoginViewGetPwdButton}) {
        if (!b) continue;
        ui::Rect f = b->frame();
        b->setFrame({0, y, f.width, f.height});
        y += f.height;
    }

    // 2. Return in these fields runs their form's OK.
    auto returns = [this](ui::TextField* f, void (C::*done)(ui::View*)) {
        if (!f) return;
        // The field can outlive this controller, so the callback holds a weak liveness token and
        // does nothing once it has expired. Capturing this alone would leave a dangling pointer.
        std::weak_ptr<void> alive = liveness();
        f->setReturnAction([this, alive, done](ui::TextField& field) {
            if (!alive.expired()) (this->*done)(&field);
        });
    };
    returns(loginViewPassword, &C::loginViewDone);
    returns(registerViewEmail, &C::registerViewDone);
    returns(GetPwdViewUsername, &C::getPwdViewDone);
    returns(modifyUserEmail, &C::modifyUserInfoViewDone);

    // 3. The log-in section, or the log-in itself when it is to run at start.
    if (loggedIn()) {
        userLoginViewLogin(nullptr);
    } else {
        // Has to come before the automatic log-in, because loginViewDone takes the name and
        // password from the text fields filled here.
        setUserViewAttr();
        const auto& defaults = services().defaults;
        // The flag counts only when it is exactly "yes"; a missing value, an empty one or absent
        // defaults open the log-in section instead.
        if (defaults && defaults->text(kAutoLoginFlagDefault).value_or("") == "yes")
            loginViewDone(nullptr);
        else
            userLoginViewLogin(nullptr);
    }

    // 4. The texts.
    const auto& strings = services().strings;
    // Without a string table the key itself is shown, so labels are never left blank.
    auto text = [&](const char* key) { return strings ? strings->text(key) : std::string(key); };
    if (userLogoutViewWelcomeLabel) userLogoutViewWelcomeLabel->setText(text("kIpcamLogoutWelcomeLabel"));
    if (userLogoutViewModifyUserInfoButton)
        userLogoutViewModifyUserInfoButton->setTitle(text("kIpcamLogoutModifyUserInfoButton"));
    if (loginViewDoneButton) loginViewDoneButton->setTitle(text("kIpcamOK"));
    if (loginViewCancelButton) loginViewCancelButton->setTitle(text("kIpcamCancel"));
    // Starts hidden; modifyViewModifyUser toggles it from here on.
    if (modifyUserInfoView) modifyUserInfoView->setHidden(true);

    // 5. The device outline's data source, delegate and double click.
    setUpDeviceOutline();
}

// Brings the log-in form in line with the saved settings. It runs at start and again after each
// log-in and log-out, so a name and password that are not to be remembered vanish from the fields.
void C::setUserViewAttr() {
    const auto& defaults = services().defaults;
    auto setting = [&](const char* key) { return defaults ? defaults->text(key).value_or("") : std::string(); };
    if (setting(kRememberFlagDefault) == "yes") {
        // Stays empty when there is no store, loading fails or the secret holds something other
        // than text; the name is still filled in then.
        std::string password;
        if (const auto& store = services().credentials) {
            ui::Secret secret;
            if (store->load(kPasswordCredential, secret) == ui::CredentialError::Ok)
                if (auto* p = std::get_if<std::string>(&secret)) password = *p;
            // The secret and the local copy are both wiped as soon as their content has been
            // passed on, so the password does not linger in freed memory from here.
            ui::ClearSecret(secret);
        }
        if (loginViewUsername) loginViewUsername->setValue(setting(kUsernameDefault));
        if (loginViewPassword) loginViewPassword->setValue(password);
        ui::ClearSecret(password);
        if (isRememberInfo) isRememberInfo->setState(ui::ButtonState::On);
    } else {
        empty({loginViewUsername, loginViewPassword});
        if (isRememberInfo) isRememberInfo->setState(ui::ButtonState::Off);
    }
    if (isAutoLogin)
        isAutoLogin->setState(setting(kAutoLoginFlagDefault) == "yes" ? ui::ButtonState::On : ui::ButtonState::Off);
}

// ---- the accordion

ui::Button* C::header(Section s) const {
    // ResetSection is served by the default branch, here and in form(), so a new section needs its
    // own case in both or it would share the reset views.
    switch (s) {
    case LoginSection:
        return userLoginViewLoginButton;
    case RegisterSection:
        return userLoginViewRegisterButton;
    case GetPwdSection:
        return userLoginViewGetPwdButton;
    default:
        return userLoginViewResetButton;
    }
}

ui::View* C::form(Section s) const {
    switch (s) {
    case LoginSection:
        return loginView;
    case RegisterSection:
        return registerView;
    case GetPwdSection:
        return GetPwdView;
    default:
        return resetAccountView;
    }
}

// There is no separate open flag: a section is open exactly when its form sits in
// userViewTargetView. Adding or removing the form is what changes the state.
bool C::isOpen(Section s) const {
    ui::View* f = form(s);
    return f && userViewTargetView && f->superview() == userViewTargetView;
}

// Works as a toggle: pressing a closed section opens it and closes the others, pressing the open
// one closes it and leaves none open. Code that needs a section open must therefore test isOpen()
// first, as willShowUserView does.
void C::pressHeader(Section s) {
    if (!userViewTargetView) return;
    // The last header has its own closed image, while all headers share the open one.
    auto closedImage = [](int i) { return i == ResetSection ? kLastHeaderClosedImage : kHeaderClosedImage; };
    for (int i = 0; i < kSections; ++i)
        if (i != s) setImage(header(Section(i)), closedImage(i));
    if (isOpen(s)) {
        setImage(header(s), closedImage(s));
        // form(s) cannot be null here because isOpen() has tested it. The removed form survives
        // through kept_.
        form(s)->removeFromSuperview();
    } else {
        setImage(header(s), kHeaderOpenImage);
        // Closing the others before adding the new form keeps at most one form open.
        for (int i = 0; i < kSections; ++i)
            if (i != s && isOpen(Section(i))) form(Section(i))->removeFromSuperview();
        if (ui::View* f = form(s)) userViewTargetView->addSubview(f->shared_from_this());
    }
    restack();
}

// Recomputes the whole column from the top, in section order. With headers of 30 and an open
// log-in form of 120, the headers land at 0, 150, 180 and 210 and the form at 30. Only positions
// change; each view keeps its width and height.
void C::restack() {
    double y = 0;
    auto place = [&y](ui::View* v) {
        if (!v) return;
        const ui::Rect f = v->frame();
        v->setFrame({0, y, f.width, f.height});
        y += f.height;
    };
    for (int i = 0; i < kSections; ++i) {
        place(header(Section(i)));
        if (isOpen(Section(i))) place(form(Section(i)));
    }
}

void C::userLoginViewLogin(ui::View*) {
    pressHeader(LoginSection);
}
void C::userLoginViewRegister(ui::View*) {
    pressHeader(RegisterSection);
}
void C::userLoginViewGetPwd(ui::View*) {
    pressHeader(GetPwdSection);
}
void C::userLoginViewReset(ui::View*) {
    pressHeader(ResetSection);
}

// ---- the forms

void C::refuse(const char* key, ui::TextField* focus) {
    showPromptMessage(key, kUserMessageSec);
    if (focus)
        if (ui::Window* w = focus->window()) w->makeFirstResponder(focus);
}

// Stays silent for a code that has no message key.
void C::handleComConnectionError(long code) {
    if (const char* key = comConnectionErrorKey(code)) showPromptMessage(key, kUserMessageSec);
}

// Must run while the check boxes still show the user's choice, and before setUserViewAttr() reads
// the settings back into the form.
void C::saveLoginSettings(const std::string& name, const std::string& password) {
    const bool remember = ticked(isRememberInfo);
    if (const auto& defaults = services().defaults) {
        defaults->setText(kRememberFlagDefault, remember ? "yes" : "no");
        // Without "remember", an empty name overwrites the earlier one, and the stored password is
        // removed further down, so nothing of the last account remains.
        defaults->setText(kUsernameDefault, remember ? name : std::string());
        defaults->setText(kAutoLoginFlagDefault, ticked(isAutoLogin) ? "yes" : "no");
        defaults->flush();
    }
    // Only the credential store keeps the password; without one it is not remembered.
    if (const auto& store = services().credentials) {
        if (remember)
            store->store(kPasswordCredential, ui::Secret{password});
        else
            store->remove(kPasswordCredential);
    }
}

// login() returning true means only that the request has started; loginSuccess() handles the good
// outcome. The error is read only when the start failed.
void C::loginViewDone(ui::View*) {
    const std::string name = textOf(loginViewUsername);
    std::string password = textOf(loginViewPassword);
    if (name.empty()) return refuse("kIpcamLoginUsernameIsEmpty", loginViewUsername);
    if (password.empty()) return refuse("kIpcamLoginPasswordIsEmpty", loginViewPassword);
    // Without a connection nothing is sent, saved or shown.
    if (!camConnection_) return;
    sdk::SdkError error = 0;
    if (!camConnection_->login(name, password, kUserOpTimeoutSec, &error)) {
        // The password is wiped on this early return as well as at the end; a new exit after this
        // point needs the same.
        ui::ClearSecret(password);
        return handleComConnectionError(error);
    }
    // Written as the log-in starts: a refused password later removes them again.
    saveLoginSettings(name, password);
    ui::ClearSecret(password);
}

void C::loginViewCancel(ui::View*) {
    empty({loginViewUsername, loginViewPassword});
}

// Checks every field, shows the first failure in table order, and registers only when no row
// failed. With the serial number and e-mail both empty, the message concerns the serial number.
void C::registerViewDone(ui::View*) {
    const std::string serial = textOf(registerViewDeviceNO), code = textOf(registerViewVerifyCode),
                      name = textOf(registerViewUsername), email = textOf(registerViewEmail);
    std::string password = textOf(registerViewPwd), verify = textOf(registerViewVerifyPwd);
    const size_t pwdLength = utf16Length(password);
    // All rows are evaluated up front, so each test must cope with empty text. Specific tests
    // precede general ones: the password "ab&12" passes the length row and is reported for its
    // prohibited character, although the letters-and-digits row fails too.
    const std::vector<Check> rows = {
        {serial.empty(), "kIpcamRegisterDeviceNOIsEmpty", registerViewDeviceNO},
        {utf16Length(serial) > kSerialMaxLength, "kIpcamRegisterDeviceNOLength64", registerViewDeviceNO},
        {judgeWhetherHaProhibitCharacter(serial), "kIpcamRegisterDeviceNOProhibitCharacter", registerViewDeviceNO},
        {code.empty(), "kIpcamRegisterDeviceVerifyCodeIsEmpty", registerViewVerifyCode},
        {utf16Length(code) > kSerialMaxLength, "kIpcamRegisterDeviceVerifyCodeLength64", registerViewVerifyCode},
        {judgeWhetherHaProhibitCharacter(code), "kIpcamRegisterDeviceVerifyCodeProhibitCharacter",
         registerViewVerifyCode},
        {name.empty(), "kIpcamRegisterUsernameIsEmpty", registerViewUsername},
        {utf16Length(name) > kUsernameMaxLength, "kIpcamRegisterUsernameLength64", registerViewUsername},
        {judgeWhetherHaProhibitCharacter(name), "kIpcamRegisterUsernameProhibitCharacter", registerViewUsername},
        {!onlyLettersAndDigits(name), "kIpcamRegisterUsernameIsOnlyCharAndNumber", registerViewUsername},
        {pwdLength < kPasswordMinLength || pwdLength > kPasswordMaxLength, "kIpcamRegisterPasswordIsWrong",
         registerViewPwd},
        {judgeWhetherHaProhibitCharacter(password), "kIpcamRegisterPasswordHasProhibitChar", registerViewPwd},
        {!onlyLettersAndDigits(password), "kIpcamRegisterPasswordIsOnlyCharAndNumber", registerViewPwd},
        {verify != password, "kIpcamRegisterPasswordIsNotSame", registerViewPwd},
        {email.empty(), "kIpcamRegisterEmailIsEmpty", registerViewEmail},
        {email.find('@') == std::string::npos, "kIpcamRegisterEmailIsWrong", registerViewEmail},
    };
    // Safe to wipe now: the comparison with the password is already stored as a bool in the table.
    ui::ClearSecret(verify);
    const Check* failed = firstFailure(rows);
    sdk::SdkError error = 0;
    bool started = false;
    // A failed check keeps the request from being sent. The password has to stay intact until this
    // call returns and is wiped right after, before any message is shown.
    if (!failed && camConnection_)
        started = camConnection_->registerCamera(serial, code, name, password, std::nullopt, email, kUserOpTimeoutSec,
                                                 &error);
    ui::ClearSecret(password);
    if (failed) return refuse(failed->key, failed->focus);
    // A missing connection also leaves started false, so it is tested again here to avoid
    // reporting an error that no call has set.
    if (camConnection_ && !started) handleComConnectionError(error);
}

// With the register form open, pressing the log-in header closes it and opens the log-in form in
// one step; the fields are then emptied for the next use.
void C::registerViewCancel(ui::View*) {
    userLoginViewLogin(nullptr);
    empty({registerViewDeviceNO, registerViewVerifyCode, registerViewUsername, registerViewPwd, registerViewVerifyPwd,
           registerViewEmail});
}

// Needs only the user name, so a single check replaces the table the larger forms use.
void C::getPwdViewDone(ui::View*) {
    const std::string name = textOf(GetPwdViewUsername);
    if (name.empty()) return refuse("kIpcamGetPwdViewUsernameIsEmpty", GetPwdViewUsername);
    if (!camConnection_) return;
    sdk::SdkError error = 0;
    if (!camConnection_->claimPassword(name, kUserOpTimeoutSec, &error)) handleComConnectionError(error);
}

void C::getPwdViewCancel(ui::View*) {
    userLoginViewLogin(nullptr);
    empty({GetPwdViewUsername});
}

// Follows registerViewDone with the same limits and message keys, but without the user name rows.
// A change to the serial, code, password or e-mail rules usually belongs in both tables.
void C::resetViewDone(ui::View*) {
    const std::string serial = textOf(resetAccountViewDeviceNO), code = textOf(resetAccountViewVerifyCode),
                      email = textOf(resetAccountViewEmail);
    std::string password = textOf(resetAccountViewPwd), verify = textOf(resetAccountViewConfirmPwd);
    const size_t pwdLength = utf16Length(password);
    const std::vector<Check> rows = {
        {serial.empty(), "kIpcamRegisterDeviceNOIsEmpty", resetAccountViewDeviceNO},
        {utf16Length(serial) > kSerialMaxLength, "kIpcamRegisterDeviceNOLength64", resetAccountViewDeviceNO},
        {judgeWhetherHaProhibitCharacter(serial), "kIpcamRegisterDeviceNOProhibitCharacter", resetAccountViewDeviceNO},
        {code.empty(), "kIpcamRegisterDeviceVerifyCodeIsEmpty", resetAccountViewVerifyCode},
        {utf16Length(code) > kSerialMaxLength, "kIpcamRegisterDeviceVerifyCodeLength64", resetAccountViewVerifyCode},
        {judgeWhetherHaProhibitCharacter(code), "kIpcamRegisterDeviceVerifyCodeProhibitCharacter",
         resetAccountViewVerifyCode},
        {pwdLength < kPasswordMinLength || pwdLength > kPasswordMaxLength, "kIpcamRegisterPasswordIsWrong",
         resetAccountViewPwd},
        {judgeWhetherHaProhibitCharacter(password), "kIpcamRegisterPasswordHasProhibitChar", resetAccountViewPwd},
        {!onlyLettersAndDigits(password), "kIpcamRegisterPasswordIsOnlyCharAndNumber", resetAccountViewPwd},
        {verify != password, "kIpcamRegisterPasswordIsNotSame", resetAccountViewPwd},
        {email.empty(), "kIpcamRegisterEmailIsEmpty", resetAccountViewEmail},
        {email.find('@') == std::string::npos, "kIpcamRegisterEmailIsWrong", resetAccountViewEmail},
    };
    ui::ClearSecret(verify);
    // Points into rows, which lives until the end of the method, so it can still be used after the
    // passwords are wiped.
    const Check* failed = firstFailure(rows);
    sdk::SdkError error = 0;
    bool started = false;
    // The connection wants a user name it does not send: an empty one, so the reset can start.
    if (!failed && camConnection_)
        started = camConnection_->resetLoginInfo(serial, code, std::string(), password, email, kResetAccountTimeoutSec,
                                                 &error);
    ui::ClearSecret(password);
    if (failed) return refuse(failed->key, failed->focus);
    if (camConnection_ && !started) handleComConnectionError(error);
}

void C::resetViewCancel(ui::View*) {
    userLoginViewLogin(nullptr);
    empty({resetAccountViewDeviceNO, resetAccountViewVerifyCode, resetAccountViewPwd, resetAccountViewConfirmPwd,
           resetAccountViewEmail});
}

void C::modifyViewModifyUser(ui::View*) {
    if (modifyUserInfoView) modifyUserInfoView->setHidden(!modifyUserInfoView->isHidden());
}

// The old password is tested only for being empty; whether it is right is left to the connection.
// The new one must consist of letters and digits, which also rules out the prohibited characters,
// so they have no row here.
void C::modifyUserInfoViewDone(ui::View*) {
    std::string oldPwd = textOf(modifyUserOldPwd), newPwd = textOf(modifyUserNewPwd),
                verify = textOf(modifyUserVerifyPwd);
    const std::string email = textOf(modifyUserEmail);
    const std::vector<Check> rows = {
        {oldPwd.empty(), "kIpcamModifyViewOldPwdIsEmpty", modifyUserOldPwd},
        {newPwd.empty(), "kIpcamModifyViewNewPwdIsEmpty", modifyUserNewPwd},
        {!onlyLettersAndDigits(newPwd), "kIpcamModifyViewNewPwdIsWrong", modifyUserNewPwd},
        {verify.empty(), "kIpcamModifyViewVerifyPwdIsEmmpty", modifyUserVerifyPwd},
        {verify != newPwd, "kIpcamModifyViewPwdIsNotSame", modifyUserNewPwd},
        {email.empty() || email.find('@') == std::string::npos, "kIpcamModifyViewEmailIsEmpty", modifyUserEmail},
    };
    ui::ClearSecret(verify);
    // A missing e-mail and one without '@' share a row, so both give the same message.
    const Check* failed = firstFailure(rows);
    sdk::SdkError error = 0;
    bool started = false;
    if (!failed && camConnection_)
        started = camConnection_->modifyLoginInfo(oldPwd, newPwd, email, kUserOpTimeoutSec, &error);
    // Both passwords are needed by the call above and are wiped whether it started, failed or was
    // skipped.
    ui::ClearSecret(oldPwd);
    ui::ClearSecret(newPwd);
    if (failed) return refuse(failed->key, failed->focus);
    if (camConnection_ && !started) handleComConnectionError(error);
}

// Also used after a successful change. The button is switched off together with hiding the form,
// so that its state does not claim the form is still open.
void C::modifyUserInfoViewCancel(ui::View*) {
    if (modifyUserInfoView) modifyUserInfoView->setHidden(true);
    if (userLogoutViewModifyUserInfoButton) userLogoutViewModifyUserInfoButton->setState(ui::ButtonState::Off);
    empty({modifyUserOldPwd, modifyUserNewPwd, modifyUserVerifyPwd, modifyUserEmail});
}

// The delegate hears of the log-out even when there is no connection or the request could not
// start. userLogout is optional for it, hence the selector test.
void C::logoutViewLogout(ui::View*) {
    if (camConnection_) {
        sdk::SdkError error = 0;
        if (!camConnection_->logout(kUserOpTimeoutSec, &error)) handleComConnectionError(error);
    }
    if (auto* d = delegate_.get(); d && d->respondsToSelector(ui::appkit::sel("userLogout"))) d->userLogout();
}

// True if the text holds any of & " > < $ '. All six are ASCII, and UTF-8 uses no ASCII byte
// inside a longer character, so searching bytes gives no false hits. Empty text gives false.
bool C::judgeWhetherHaProhibitCharacter(const std::string& text) {
    return text.find_first_of("&\"><$'") != std::string::npos;
}

// ---- the faces

void C::showFace(ui::View* face) {
    ui::View* r = root();
    if (!r || !face) return;
    // Asks for the subviews afresh on each pass because every removal changes the list; iterating
    // over it directly would not be valid.
    while (!r->subviews().empty())
        r->subviews().back()->removeFromSuperview();
    face->setFrame(r->bounds());
    r->addSubview(face->shared_from_this());
}

// The expected face depends on the log-in state, so right after a log-in, with userLoginView still
// up, the answer is false until willShowUserView() swaps the faces.
bool C::isUserViewShow() const {
    ui::View* face = loggedIn() ? userLogonView : userLoginView;
    return face && root() && face->superview() == root();
}

bool C::isDeviceViewShow() const {
    return deviceView && root() && deviceView->superview() == root();
}

// Picks the face that fits the current log-in state, so it has to be called again when that state
// changes while the panel is visible.
void C::willShowUserView() {
    if (!view()) return;
    if (loggedIn()) {
        if (userLogoutViewUserName) userLogoutViewUserName->setText(camConnection_->soapUsername().value_or(""));
        showFace(userLogonView);
    } else {
        if (userLogoutViewUserName) userLogoutViewUserName->setText("");
        showFace(userLoginView);
        // The test matters because a press on the open section would close it. After an automatic
        // log-in attempt at start no section is open yet, and this opens the log-in form.
        if (!isOpen(LoginSection)) userLoginViewLogin(nullptr);
    }
}

void C::willShowDeviceView() {
    if (!view()) return;
    showFace(deviceView);
    // Both groups open each time the face shows.
    reloadDeviceOutline();
    // The outline was reloaded just before, so the groups exist when they are expanded; groups
    // already open are left alone.
    if (VQOutlineView* o = outline()) {
        for (const std::string* group : topTermArray)
            if (!o->isItemExpanded(group)) o->expandItem(group);
    }
    reloadDeviceOutline();
}

// ---- the results

// The window may report before it has placed the panel: the results load it first.
void C::loginSuccess() {
    // Called for its loading effect only. If loading fails the outlets stay null, which the steps
    // below tolerate.
    view();
    if (userLogoutViewUserName && camConnection_)
        userLogoutViewUserName->setText(camConnection_->soapUsername().value_or(""));
    // Reads back what saveLoginSettings() wrote when the log-in started, so the form matches it at
    // the next log-out.
    setUserViewAttr();
    setInternetTermArray(camConnection_ ? &camConnection_->getDeviceArray() : nullptr);
}

void C::logoutSuccess() {
    view();
    setUserViewAttr();
    // A null list stands for no devices, the same value loginSuccess() passes when there is no
    // connection.
    setInternetTermArray(nullptr);
}

// Leaves the register form as cancelling does: a press on the log-in header, then empty fields, so
// the new password does not stay on screen.
void C::registerSuccess() {
    view();
    userLoginViewLogin(nullptr);
    empty({registerViewDeviceNO, registerViewVerifyCode, registerViewUsername, registerViewPwd, registerViewVerifyPwd,
           registerViewEmail});
}

void C::resetSuccess() {
    view();
    userLoginViewLogin(nullptr);
    empty({resetAccountViewDeviceNO, resetAccountViewVerifyCode, resetAccountViewPwd, resetAccountViewConfirmPwd,
           resetAccountViewEmail});
}

void C::getPwdSuccess() {
    view();
    // Emptying works whether or not the form is attached, since kept_ keeps its fields alive; the
    // order of these two steps is free.
    empty({GetPwdViewUsername});
    userLoginViewLogin(nullptr);
}

// A changed account ends the session: the log-out is requested and the delegate told, then the
// form is hidden and its passwords are emptied. The user logs in again with the new data.
void C::modifyUserInfoSuccess() {
    view();
    logoutViewLogout(nullptr);
    modifyUserInfoViewCancel(nullptr);
}

} // namespace vq::app
