// The alarm tab's FTP and SMTP sub-windows: where the camera sends its alarm snapshots. Each reads
// its keys when opened or refreshed and writes them after checking the entries in a fixed order;
// the first refusal stops with nothing sent. The passwords live only in their (secure) fields and
// in the request: no cache, no defaults, no file.
#include <string>
#include <vector>

#include "settings/VQLocalProtertySettingWindowController.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;
using ui::ButtonState;

namespace {

const std::vector<std::string> kFtpKeys = {"CONFIG_FTP_SERVER", "CONFIG_FTP_PORT", "CONFIG_FTP_USERNAME",
                                           "CONFIG_FTP_PASSWORD", "CONFIG_FTP_UPLOADDIR"};
const std::vector<std::string> kSmtpKeys = {
    "CONFIG_EMAIL_SMTP_SERVER", "CONFIG_EMAIL_SMTP_PORT", "CONFIG_EMAIL_RECV_ADDR",  "CONFIG_EMAIL_SEND_NAME",
    "CONFIG_EMAIL_SEND_ADDR",   "CONFIG_EMAIL_SMTP_AUTH", "CONFIG_EMAIL_SEND_LOGIN", "CONFIG_EMAIL_SEND_PASSWORD"};
constexpr const char* kSmtpAuth = "CONFIG_EMAIL_SMTP_AUTH";
constexpr const char* kSmtpLogin = "CONFIG_EMAIL_SEND_LOGIN";
constexpr const char* kSmtpPassword = "CONFIG_EMAIL_SEND_PASSWORD";

// The fields a successful read fills as text, each with its key.
struct FieldKey {
    ui::TextField* C::*field;
    const char* key;
};
const FieldKey kFtpFields[] = {{&C::ftpServerIpAddr, "CONFIG_FTP_SERVER"},
                               {&C::ftpServerPort, "CONFIG_FTP_PORT"},
                               {&C::ftpUsername, "CONFIG_FTP_USERNAME"},
                               {&C::ftpPassword, "CONFIG_FTP_PASSWORD"},
                               {&C::ftpWorkPlace, "CONFIG_FTP_UPLOADDIR"}};
const FieldKey kSmtpFields[] = {{&C::smtpServerIPAddr, "CONFIG_EMAIL_SMTP_SERVER"},
                                {&C::smtpServerPort, "CONFIG_EMAIL_SMTP_PORT"},
                                {&C::smtpRecieveEmail, "CONFIG_EMAIL_RECV_ADDR"},
                                {&C::smtpEmailName, "CONFIG_EMAIL_SEND_NAME"},
                                {&C::smtpSendEmail, "CONFIG_EMAIL_SEND_ADDR"}};

// One row of a Done check table. The port's refusal is "not digits only" and an empty port is
// allowed (sent empty or left out); the others refuse the empty text and prohibited characters.
struct Check {
    ui::TextField* C::*field;
    const char* key;
    const char* emptyKey; // null: an empty field is allowed
    const char* wrongKey; // the refusal of its text
    bool port;            // digits only instead of the prohibited characters
    bool sendEmpty;       // an allowed empty field is still sent (as the empty text)
    bool focusOnEmpty;    // the empty refusal moves the focus to the field
    bool focusOnWrong;    // the text's refusal moves the focus to the field
};
const Check kFtpChecks[] = {
    {&C::ftpServerIpAddr, "CONFIG_FTP_SERVER", "kIpcamFtpViewServerIpAddrIsEmpty", "kIpcamFtpViewServerIpAddrIsWrong",
     false, false, true, true},
    {&C::ftpServerPort, "CONFIG_FTP_PORT", nullptr, "kIpcamFtpViewServerPortIsWrong", true, true, false, false},
    {&C::ftpUsername, "CONFIG_FTP_USERNAME", "kIpcamFtpUsernameIsEmpty", "kIpcamFtpUsernameIsWrong", false, false, true,
     true},
    {&C::ftpPassword, "CONFIG_FTP_PASSWORD", "kIpcamFtpPasswordIsEmpty", "kIpcamFtpPasswordIsWrong", false, false,
     false, true},
};
const Check kSmtpChecks[] = {
    {&C::smtpServerIPAddr, "CONFIG_EMAIL_SMTP_SERVER", "kIpcamSmtpViewServerIpAddrIsEmpty",
     "kIpcamSmtpViewServerIpAddrIsWrong", false, false, true, true},
    {&C::smtpServerPort, "CONFIG_EMAIL_SMTP_PORT", nullptr, "kIpcamSmtpViewServerPortIsWrong", true, false, false,
     false},
    {&C::smtpRecieveEmail, "CONFIG_EMAIL_RECV_ADDR", "kIpcamSmtpViewRecieveEmailIsEmpty",
     "kIpcamSmtpViewRecieveEmailIsWrong", false, false, true, true},
    {&C::smtpEmailName, "CONFIG_EMAIL_SEND_NAME", "kIpcamSmtpViewSendNameIsEmpty", "kIpcamSmtpViewSendNameIsWrong",
     false, false, true, true},
    {&C::smtpSendEmail, "CONFIG_EMAIL_SEND_ADDR", "kIpcamSmtpViewSendEmailIsEmpty", "kIpcamSmtpViewSendEmailIsWrong",
     false, false, true, true},
};
const Check kSmtpLoginChecks[] = {
    {&C::smtpServerUsename, kSmtpLogin, "kIpcamSmtpViewLoginNameIsEmpty", "kIpcamSmtpViewLoginNameIsWrong", false,
     false, true, true},
    {&C::smtpServerPassword, kSmtpPassword, "kIpcamSmtpViewLoginPasswordIsEmpty", "kIpcamSmtpViewLoginPasswordIsWrong",
     false, false, true, true},
};

} // namespace

// --- open, refresh, cancel ---

void C::alarmViewFtpSetting(ui::View*) {
    FTPSettingWindow->makeKeyAndOrderFront();
    mailFtpRead(true);
}
void C::alarmViewSmtpSetting(ui::View*) {
    SMTPSettingWindow->makeKeyAndOrderFront();
    mailFtpRead(false);
}
void C::alarmViewFtpRefresh(ui::View*) {
    mailFtpRead(true);
}
void C::alarmViewSmtpRefresh(ui::View*) {
    mailFtpRead(false);
}
void C::alarmViewFtpCancel(ui::View*) {
    FTPSettingWindow->orderOut(); // nothing is sent
}
void C::alarmViewStmpCancel(ui::View*) {
    SMTPSettingWindow->orderOut();
}

void C::mailFtpRead(bool ftp) {
    lan::LocalSetting& client = ftp ? *ftpLocalSetting : *smtpLocalSetting;
    startConfigRead(client, ftp ? kFtpKeys : kSmtpKeys);
}

void C::mailFtpReadReply(bool ftp, const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        // A key the reply lacks leaves its field as it was.
        if (ftp) {
            for (const auto& f : kFtpFields)
                if (auto v = result->get(f.key)) (this->*f.field)->setValue(*v);
            break;
        }
        for (const auto& f : kSmtpFields)
            if (auto v = result->get(f.key)) (this->*f.field)->setValue(*v);
        if (auto auth = result->get(kSmtpAuth); auth && *auth == "yes") {
            smtpServerNeedAuthen->setState(ButtonState::On);
            if (auto v = result->get(kSmtpLogin)) smtpServerUsename->setValue(*v);
            if (auto v = result->get(kSmtpPassword)) smtpServerPassword->setValue(*v);
        } else {
            smtpServerNeedAuthen->setState(ButtonState::Off);
            smtpServerUsename->setValue("");
            smtpServerPassword->setValue("");
        }
        break;
    case Kind::Failure:
        show(ftp ? "kIpcamftpSettingRefreshFail" : "kIpcamsmtpSettingRefreshFail");
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

// --- Done: the checks in order, then one write; the sub-window waits for the answer ---

namespace {

// Runs the checks into config; false after the first refusal (shown by show, focus moved by focus).
template <class Show, class Focus>
bool runChecks(C& c, const Check* begin, const Check* end, lan::LanDict& config, Show show, Focus focus) {
    for (const Check* k = begin; k != end; ++k) {
        ui::TextField* field = c.*(k->field);
        const std::string text = field->value();
        if (text.empty()) {
            if (k->emptyKey) {
                show(k->emptyKey);
                if (k->focusOnEmpty) focus(field);
                return false;
            }
            if (k->sendEmpty) config[k->key] = text;
            continue;
        }
        const bool wrong = k->port ? !C::judgeWhetherIsNotDigitString(text) : C::judgeWhetherHaProhibitCharacter(text);
        if (wrong) {
            show(k->wrongKey);
            if (k->focusOnWrong) focus(field);
            return false;
        }
        config[k->key] = text; // unchanged
    }
    return true;
}

} // namespace

void C::alarmViewFtpDone(ui::View*) {
    lan::LanDict config;
    auto say = [this](const char* key) { show(key); };
    auto focus = [this](ui::TextField* f) { FTPSettingWindow->makeFirstResponder(f); };
    if (!runChecks(*this, std::begin(kFtpChecks), std::end(kFtpChecks), config, say, focus)) return;
    // The upload folder is not examined; an empty one is left out.
    if (const std::string dir = ftpWorkPlace->value(); !dir.empty()) config["CONFIG_FTP_UPLOADDIR"] = dir;
    startConfigWrite(*ftpLocalSetting, config);
}

void C::alarmViewSmtpDone(ui::View*) {
    lan::LanDict config;
    auto say = [this](const char* key) { show(key); };
    auto focus = [this](ui::TextField* f) { SMTPSettingWindow->makeFirstResponder(f); };
    if (!runChecks(*this, std::begin(kSmtpChecks), std::end(kSmtpChecks), config, say, focus)) return;
    if (smtpServerNeedAuthen->state() == ButtonState::On) {
        config[kSmtpAuth] = std::string("yes");
        if (!runChecks(*this, std::begin(kSmtpLoginChecks), std::end(kSmtpLoginChecks), config, say, focus)) return;
    } else {
        config[kSmtpAuth] = std::string("no"); // whatever the login fields hold
    }
    startConfigWrite(*smtpLocalSetting, config);
}

void C::mailFtpWriteReply(bool ftp, const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        (ftp ? FTPSettingWindow : SMTPSettingWindow)->orderOut();
        break;
    case Kind::Failure:
        show(ftp ? "kIpcamftpSettingFail" : "kIpcamsmtpSettingFail"); // the entries stay for another try
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

} // namespace vq::app
