// The alarm tab's FTP and SMTP sub-windows against the camera simulator on loopback and on a virtual
// clock: what they ask and write is read back from the simulator's request lines (its parser's "ok"
// says the request was one it understands), the replies are the simulator's.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "SettingsRig.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/UserDefaults.h"

namespace vq::app::test {
namespace {

using ui::ButtonState;
using Config = std::map<std::string, std::string>;

// Opens the alarm tab's FTP and SMTP sub-windows, types into their fields and checks the requests
// that leave, the prompts, the focus and which windows stay visible. description() turns a camera
// configuration such as this one, plus optional scripted replies, into the text startSim takes;
// openWindow() then lets the tab's own reads finish before a sub-window is used. On the way back,
// parse() turns the simulator's recorded lines into keys and pairs, and subRequests() keeps those
// of one sub-window. A reply has to be settled before fields or requests are compared.
const Config kCamera = {
    {"CONFIG_FTP_SERVER", "ftp.example.net"},
    {"CONFIG_FTP_PORT", "21"},
    {"CONFIG_FTP_USERNAME", "uploader"},
    {"CONFIG_FTP_PASSWORD", "ftp-secret"},
    {"CONFIG_FTP_UPLOADDIR", "/alarms"},
    {"CONFIG_EMAIL_SMTP_SERVER", "smtp.example.net"},
    {"CONFIG_EMAIL_SMTP_PORT", "25"},
    {"CONFIG_EMAIL_RECV_ADDR", "me@example.net"},
    {"CONFIG_EMAIL_SEND_NAME", "Garden camera"},
    {"CONFIG_EMAIL_SEND_ADDR", "cam@example.net"},
    {"CONFIG_EMAIL_SMTP_AUTH", "yes"},
    {"CONFIG_EMAIL_SEND_LOGIN", "camlogin"},
    {"CONFIG_EMAIL_SEND_PASSWORD", "smtp-secret"},
};

// Gives two JSON members without braces around them, as startSim expects. A configuration with
// just port 21 becomes "config": {"CONFIG_FTP_PORT":"21"}, "script": {}.
std::string description(const Config& config, const std::string& scriptJson = "{}") {
    return R"("config": )" + nlohmann::json(config).dump() + R"(, "script": )" + scriptJson;
}

// One recorded request in a form the tests can compare; keys keeps order and repeats, while pairs
// holds one value per key.
struct Request {
    bool ok = false;
    std::vector<std::string> keys; // the entries, in order
    Config pairs;                  // what a write sets
};
// Walks the recorded params in order, reading the element's name at index 0 and its text at index
// 2. An "entry" with CONFIG_FTP_PORT followed by a "value" with 21 ends as the pair
// CONFIG_FTP_PORT = 21. A line that lacks an expected part throws, which fails the test.
Request parse(const std::string& line) {
    Request r;
    const auto j = nlohmann::json::parse(line);
    r.ok = j.at("ok").get<bool>();
    std::string entry;
    for (const auto& p : j.at("params")) {
        const auto el = p.at(0).get<std::string>();
        const auto text = p.at(2).get<std::string>();
        if (el == "entry") {
            r.keys.push_back(text);
            entry = text;
        } else if (el == "value") {
            // The value belongs to the entry seen last, so the order of params matters; a second
            // value for the same key replaces the first.
            r.pairs[entry] = text;
        }
    }
    return r;
}

class FtpSmtp : public SettingsFixture {
protected:
    // Opens the window on its alarm tab and waits for the name view's client and both of the tab's
    // clients. Their reads are then over, so a later count or a scripted request number concerns
    // the sub-window alone.
    std::shared_ptr<Controller> openWindow() {
        auto c = open(camera());
        settle(*c->nameViewLocalSetting);
        c->showAlarmSettingView(nullptr);
        settle(*c->alarmLocalSetting);
        settle(*c->secondAlarmLocalSetting);
        return c;
    }
    // Parses the simulator's whole record anew at each call, so the counts in a test grow from
    // step to step.
    std::vector<Request> requests(const char* cmd) {
        std::vector<Request> out;
        for (const auto& l : sim->requests(cmd, "config"))
            out.push_back(parse(l));
        return out;
    }
    // Requests that carry one of the sub-windows' keys (the tab's own reads are left out).
    std::vector<Request> subRequests(const char* cmd, const std::string& prefix) {
        // The first key decides for the whole request: CONFIG_FTP_SERVER passes for the prefix
        // CONFIG_FTP. A request without entries is skipped before its first key is looked at.
        std::vector<Request> out;
        for (auto& r : requests(cmd))
            if (!r.keys.empty() && r.keys[0].rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
    // Fields not listed keep what they held, which the tests use to leave values from an earlier
    // read in place.
    static void fill(const std::vector<std::pair<ui::TextField*, std::string>>& fields) {
        for (const auto& [f, t] : fields)
            f->setValue(t);
    }
};

TEST_F(FtpSmtp, TheFtpButtonOpensAndReadsTheFiveKeysAndDoneWritesAndHidesOnSuccess) {
    startSim(description(kCamera));
    auto c = openWindow();
    EXPECT_FALSE(c->FTPSettingWindow->isVisible());
    ASSERT_TRUE(c->alarmViewFtpSettingButton->performClick());
    EXPECT_TRUE(c->FTPSettingWindow->isVisible());
    settle(*c->ftpLocalSetting);
    // Opening the sub-window costs exactly one read, which asks for all five keys in this order.
    auto reads = subRequests("get", "CONFIG_FTP");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(reads[0].ok);
    EXPECT_EQ(reads[0].keys, (std::vector<std::string>{"CONFIG_FTP_SERVER", "CONFIG_FTP_PORT", "CONFIG_FTP_USERNAME",
                                                       "CONFIG_FTP_PASSWORD", "CONFIG_FTP_UPLOADDIR"}));
    EXPECT_EQ(c->ftpServerIpAddr->value(), "ftp.example.net");
    EXPECT_EQ(c->ftpServerPort->value(), "21");
    EXPECT_EQ(c->ftpUsername->value(), "uploader");
    EXPECT_EQ(c->ftpPassword->value(), "ftp-secret");
    EXPECT_EQ(c->ftpWorkPlace->value(), "/alarms");
    EXPECT_TRUE(prompts().empty());

    // A server, an empty port, a user, a password and no folder.
    fill({{c->ftpServerIpAddr, "10.1.2.3"},
          {c->ftpServerPort, ""},
          {c->ftpUsername, "u1"},
          {c->ftpPassword, "p w%1"},
          {c->ftpWorkPlace, ""}});
    // The button is looked up by its identifier; the cast gives null for a missing view or one of
    // another type, and the assert stops the test there.
    auto* done = dynamic_cast<ui::Button*>(c->FTPSettingWindow->findView("alarmViewFtpDone"));
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(done->performClick());
    EXPECT_TRUE(c->FTPSettingWindow->isVisible()); // until the camera answers
    settle(*c->ftpLocalSetting);
    const auto writes = subRequests("set", "CONFIG_FTP");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].ok);
    // The two empty fields are treated differently: the port goes out as an entry with an empty
    // value, while the folder is left out altogether.
    EXPECT_EQ(writes[0].pairs, (Config{{"CONFIG_FTP_SERVER", "10.1.2.3"},
                                       {"CONFIG_FTP_PORT", ""},
                                       {"CONFIG_FTP_USERNAME", "u1"},
                                       {"CONFIG_FTP_PASSWORD", "p w%1"}}));
    EXPECT_FALSE(c->FTPSettingWindow->isVisible());
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(delegate->calls.empty());

    // The Refresh button reads again; a key the reply lacks keeps its field; Cancel sends nothing.
    c->alarmViewFtpSetting(nullptr);
    settle(*c->ftpLocalSetting);
    // The simulator applied the write, so the reopened window reads back the new server.
    EXPECT_EQ(c->ftpServerIpAddr->value(), "10.1.2.3");
    EXPECT_EQ(c->ftpWorkPlace->value(), "/alarms"); // the camera keeps its folder
    auto* refresh = dynamic_cast<ui::Button*>(c->FTPSettingWindow->findView("alarmViewFtpRefresh"));
    ASSERT_NE(refresh, nullptr);
    // A value typed but never saved must give way to the camera's when Refresh reads again.
    c->ftpServerIpAddr->setValue("typed");
    ASSERT_TRUE(refresh->performClick());
    settle(*c->ftpLocalSetting);
    EXPECT_EQ(c->ftpServerIpAddr->value(), "10.1.2.3");
    // The three reads are the first opening, the reopening and Refresh.
    EXPECT_EQ(subRequests("get", "CONFIG_FTP").size(), 3u);
    auto* cancel = dynamic_cast<ui::Button*>(c->FTPSettingWindow->findView("alarmViewFtpCancel"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->performClick());
    EXPECT_FALSE(c->FTPSettingWindow->isVisible());
    // Still the one write from Done, so Cancel added none.
    EXPECT_EQ(subRequests("set", "CONFIG_FTP").size(), 1u);
    // The passwords were held by the fields and the requests only.
    const auto& kept = std::dynamic_pointer_cast<ui::MemoryUserDefaults>(rig.services.defaults)->values;
    // Both the password read from the camera and the one typed are searched for as parts of the
    // stored values, so one embedded in a longer text would be found too.
    for (const auto& [k, v] : kept)
        for (const char* secret : {"ftp-secret", "p w%1"})
            EXPECT_EQ(v.find(secret), std::string::npos) << k;
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::MemoryCredentialStore>(rig.services.credentials)->items.empty());
    // By now three reads and a write have finished, and the controller's own dictionary must hold
    // nothing from them.
    EXPECT_TRUE(c->ftpDict.empty());
}

// The rows go through the checks in order: server, port, user, password. Early rows leave later
// fields bad as well, so the expected message also proves which check comes first. The first row,
// for example, has an empty server, port "x", and no user or password, and must complain about the
// server.
TEST_F(FtpSmtp, TheFtpChecksInOrderWithTheirFocus) {
    startSim(description(kCamera));
    auto c = openWindow();
    c->alarmViewFtpSetting(nullptr);
    settle(*c->ftpLocalSetting);
    struct Row {
        const char* what;
        const char *server, *port, *user, *password;
        const char* key;
        ui::TextField* Controller::*focus; // null: the focus stays where it was
    };
    // An empty port passes, as the two password rows show, but a letter or a trailing blank does
    // not. The port rows and the empty password row expect a message without a move of the focus.
    const Row rows[] = {
        {"empty server", "", "x", "", "", "kIpcamFtpViewServerIpAddrIsEmpty", &Controller::ftpServerIpAddr},
        {"< in the server", "a<b", "x", "", "", "kIpcamFtpViewServerIpAddrIsWrong", &Controller::ftpServerIpAddr},
        {"letter in the port", "s", "2a", "", "", "kIpcamFtpViewServerPortIsWrong", nullptr},
        {"blank in the port", "s", "21 ", "", "", "kIpcamFtpViewServerPortIsWrong", nullptr},
        {"empty user", "s", "21", "", "", "kIpcamFtpUsernameIsEmpty", &Controller::ftpUsername},
        {"$ in the user", "s", "21", "a$", "", "kIpcamFtpUsernameIsWrong", &Controller::ftpUsername},
        {"empty password", "s", "", "u", "", "kIpcamFtpPasswordIsEmpty", nullptr},
        {"' in the password", "s", "", "u", "it's", "kIpcamFtpPasswordIsWrong", &Controller::ftpPassword},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fill({{c->ftpServerIpAddr, row.server},
              {c->ftpServerPort, row.port},
              {c->ftpUsername, row.user},
              {c->ftpPassword, row.password}});
        // The folder field is one that no check selects, so a moved focus can be told from one
        // left alone.
        c->FTPSettingWindow->makeFirstResponder(c->ftpWorkPlace);
        c->alarmViewFtpDone(nullptr);
        EXPECT_EQ(prompts(), std::vector<std::string>{text(row.key)});
        EXPECT_EQ(c->FTPSettingWindow->firstResponder(), row.focus ? (*c).*row.focus : c->ftpWorkPlace);
        EXPECT_TRUE(c->FTPSettingWindow->isVisible());
        // The prompt has to be gone before the next row, which expects exactly one.
        rig.loop->runForSec(3);
    }
    // None of the refused presses reached the camera.
    EXPECT_TRUE(subRequests("set", "CONFIG_FTP").empty());
}

TEST_F(FtpSmtp, TheSmtpReadFillsTheLoginOnlyWithAuthenticationAndClearsItOtherwise) {
    // A null entry stands for a camera that lacks the key; the other entries replace its value.
    for (const char* auth : std::initializer_list<const char*>{"yes", "no", "maybe", nullptr}) {
        SCOPED_TRACE(auth ? auth : "missing");
        Config cam = kCamera;
        if (auth)
            cam["CONFIG_EMAIL_SMTP_AUTH"] = auth;
        else
            cam.erase("CONFIG_EMAIL_SMTP_AUTH");
        startSim(description(cam));
        auto c = openWindow();
        // The checkbox starts in the state opposite to the expected one, so a read that left it
        // alone would fail: Off before "yes", On before the other three.
        c->smtpServerNeedAuthen->setState(auth && std::string(auth) == "yes" ? ButtonState::Off : ButtonState::On);
        // The old texts must be replaced by the camera's login or cleared, not merely left.
        fill({{c->smtpServerUsename, "old login"}, {c->smtpServerPassword, "old password"}});
        ASSERT_TRUE(c->alarmViewEmailSettingButton->performClick());
        EXPECT_TRUE(c->SMTPSettingWindow->isVisible());
        settle(*c->smtpLocalSetting);
        const auto reads = subRequests("get", "CONFIG_EMAIL");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_TRUE(reads[0].ok);
        // All eight keys are asked for in one request, the login's too, since the authentication
        // setting comes with the same reply.
        EXPECT_EQ(reads[0].keys, (std::vector<std::string>{"CONFIG_EMAIL_SMTP_SERVER", "CONFIG_EMAIL_SMTP_PORT",
                                                           "CONFIG_EMAIL_RECV_ADDR", "CONFIG_EMAIL_SEND_NAME",
                                                           "CONFIG_EMAIL_SEND_ADDR", "CONFIG_EMAIL_SMTP_AUTH",
                                                           "CONFIG_EMAIL_SEND_LOGIN", "CONFIG_EMAIL_SEND_PASSWORD"}));
        EXPECT_EQ(c->smtpServerIPAddr->value(), "smtp.example.net");
        EXPECT_EQ(c->smtpServerPort->value(), "25");
        EXPECT_EQ(c->smtpRecieveEmail->value(), "me@example.net");
        EXPECT_EQ(c->smtpEmailName->value(), "Garden camera");
        EXPECT_EQ(c->smtpSendEmail->value(), "cam@example.net");
        // Just the exact text "yes" turns authentication on; "maybe" and a missing key count as
        // off.
        const bool on = auth && std::string(auth) == "yes";
        EXPECT_EQ(c->smtpServerNeedAuthen->state(), on ? ButtonState::On : ButtonState::Off);
        // The simulated camera has a login and password in all four cases, so empty fields mean
        // the window discarded them.
        EXPECT_EQ(c->smtpServerUsename->value(), on ? "camlogin" : "");
        EXPECT_EQ(c->smtpServerPassword->value(), on ? "smtp-secret" : "");
        EXPECT_TRUE(prompts().empty());
        drop(c);
        c.reset();
    }
}

// Each row lays its changes over one valid form, presses Done and expects either a message with
// its focus or a write with an exact set of pairs. The login and password faults are tried with
// authentication on.
TEST_F(FtpSmtp, TheSmtpDoneTable) {
    struct Row {
        const char* what;
        Config fields; // by short name, over a valid set
        bool auth;
        const char* key; // null: sent
        // Null beside a key means the focus stays where it was; in the rows that are sent it is
        // not looked at.
        ui::TextField* Controller::*focus;
        Config sent; // over the five always sent
    };
    const Config kValid = {
        {"server", "mail.example.net"}, {"port", "587"}, {"to", "me@example.net"}, {"name", "Front door"},
        {"from", "c@example.net"},      {"login", "l1"}, {"password", "pw1"}};
    const Config kFive = {{"CONFIG_EMAIL_SMTP_SERVER", "mail.example.net"},
                          {"CONFIG_EMAIL_SMTP_PORT", "587"},
                          {"CONFIG_EMAIL_RECV_ADDR", "me@example.net"},
                          {"CONFIG_EMAIL_SEND_NAME", "Front door"},
                          {"CONFIG_EMAIL_SEND_ADDR", "c@example.net"}};
    // The base comes by value, so the shared sets stay unchanged. It can replace or add a key but
    // not remove one: over(kValid, {{"port", ""}}) still has a port, with an empty text.
    auto over = [](Config base, const Config& more) {
        for (const auto& [k, v] : more)
            base[k] = v;
        return base;
    };
    using C = Controller;
    // The rows with a null key are the ones that get sent, three in all, which is the total
    // checked at the end.
    const Row rows[] = {
        {"authentication off: no login keys", {}, false, nullptr, nullptr, {{"CONFIG_EMAIL_SMTP_AUTH", "no"}}},
        {"authentication on",
         {},
         true,
         nullptr,
         nullptr,
         {{"CONFIG_EMAIL_SMTP_AUTH", "yes"}, {"CONFIG_EMAIL_SEND_LOGIN", "l1"}, {"CONFIG_EMAIL_SEND_PASSWORD", "pw1"}}},
        {"empty port: no port entry", {{"port", ""}}, false, nullptr, nullptr, {{"CONFIG_EMAIL_SMTP_AUTH", "no"}}},
        {"trailing blank in the port", {{"port", "25 "}}, false, "kIpcamSmtpViewServerPortIsWrong", nullptr, {}},
        {"empty server", {{"server", ""}}, false, "kIpcamSmtpViewServerIpAddrIsEmpty", &C::smtpServerIPAddr, {}},
        {"> in the server", {{"server", "a>b"}}, false, "kIpcamSmtpViewServerIpAddrIsWrong", &C::smtpServerIPAddr, {}},
        {"empty recipient", {{"to", ""}}, false, "kIpcamSmtpViewRecieveEmailIsEmpty", &C::smtpRecieveEmail, {}},
        {"& in the recipient", {{"to", "a&b"}}, false, "kIpcamSmtpViewRecieveEmailIsWrong", &C::smtpRecieveEmail, {}},
        {"empty sender name", {{"name", ""}}, false, "kIpcamSmtpViewSendNameIsEmpty", &C::smtpEmailName, {}},
        {"\" in the sender name", {{"name", "a\"b"}}, false, "kIpcamSmtpViewSendNameIsWrong", &C::smtpEmailName, {}},
        {"empty sender address", {{"from", ""}}, false, "kIpcamSmtpViewSendEmailIsEmpty", &C::smtpSendEmail, {}},
        {"' in the sender address", {{"from", "'"}}, false, "kIpcamSmtpViewSendEmailIsWrong", &C::smtpSendEmail, {}},
        {"on, empty login", {{"login", ""}}, true, "kIpcamSmtpViewLoginNameIsEmpty", &C::smtpServerUsename, {}},
        {"on, < in the login", {{"login", "<"}}, true, "kIpcamSmtpViewLoginNameIsWrong", &C::smtpServerUsename, {}},
        {"on, empty password",
         {{"password", ""}},
         true,
         "kIpcamSmtpViewLoginPasswordIsEmpty",
         &C::smtpServerPassword,
         {}},
        {"on, $ in the password",
         {{"password", "$x"}},
         true,
         "kIpcamSmtpViewLoginPasswordIsWrong",
         &C::smtpServerPassword,
         {}},
    };
    startSim(description(kCamera));
    auto c = openWindow();
    c->alarmViewSmtpSetting(nullptr);
    settle(*c->smtpLocalSetting);
    // Counts the writes so far, because the simulator's record grows through the whole table.
    size_t sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Config f = over(kValid, row.fields);
        fill({{c->smtpServerIPAddr, f.at("server")},
              {c->smtpServerPort, f.at("port")},
              {c->smtpRecieveEmail, f.at("to")},
              {c->smtpEmailName, f.at("name")},
              {c->smtpSendEmail, f.at("from")},
              {c->smtpServerUsename, f.at("login")},
              {c->smtpServerPassword, f.at("password")}});
        c->smtpServerNeedAuthen->setState(row.auth ? ButtonState::On : ButtonState::Off);
        // A successful Done hides the sub-window, so it is shown again for each row; otherwise the
        // check that it closed could pass without it closing.
        c->SMTPSettingWindow->makeKeyAndOrderFront();
        c->SMTPSettingWindow->makeFirstResponder(nullptr);
        // With the focus cleared, whatever the window reports now is what the port row must still
        // find after the press.
        const ui::Responder* before = c->SMTPSettingWindow->firstResponder();
        c->alarmViewSmtpDone(nullptr);
        if (row.key) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text(row.key)});
            EXPECT_EQ(c->SMTPSettingWindow->firstResponder(), row.focus ? (*c).*row.focus : before);
            rig.loop->runForSec(3);
            continue;
        }
        settle(*c->smtpLocalSetting);
        // The write just made is awaited by its running number, so the last parsed request below
        // is this row's.
        ASSERT_TRUE(sim->waitRequests("set", "config", ++sent));
        const auto writes = subRequests("set", "CONFIG_EMAIL");
        ASSERT_EQ(writes.size(), sent);
        EXPECT_TRUE(writes.back().ok);
        Config want = over(kFive, row.sent);
        // Unlike the FTP window, an empty port is left out here, so the key is removed from the
        // expected pairs; over() has no way to do that.
        if (f.at("port").empty()) want.erase("CONFIG_EMAIL_SMTP_PORT");
        // The comparison is exact: with authentication off, the "l1" and "pw1" still in the fields
        // must not be sent.
        EXPECT_EQ(writes.back().pairs, want);
        EXPECT_TRUE(prompts().empty());
        EXPECT_FALSE(c->SMTPSettingWindow->isVisible());
    }
    EXPECT_EQ(subRequests("set", "CONFIG_EMAIL").size(), 3u);
}

TEST_F(FtpSmtp, TheReplies) {
    struct Row {
        const char* what;
        bool ftp, write;
        const char* action;
        const char* prompt;
        bool subShown, closed;
    };
    // A result 2 closes the settings window, the other replies leave it open, and a result without
    // a message, 7 here, gives no prompt. The sub-window stays visible in all rows, since none of
    // these replies is a success.
    const Row rows[] = {
        {"ftp read, 1", true, false, R"({"result": "1"})", "kIpcamftpSettingRefreshFail", true, false},
        {"ftp read, no answer", true, false, R"({"drop": true})", "kIpcamLocalSettingTimeout", true, false},
        {"ftp read, 2", true, false, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true, true},
        {"ftp write, 1", true, true, R"({"result": "1"})", "kIpcamftpSettingFail", true, false},
        {"ftp write, no answer", true, true, R"({"drop": true})", "kIpcamLocalSettingTimeout", true, false},
        {"ftp write, 7", true, true, R"({"result": "7"})", nullptr, true, false},
        {"smtp read, 1", false, false, R"({"result": "1"})", "kIpcamsmtpSettingRefreshFail", true, false},
        {"smtp write, 1", false, true, R"({"result": "1"})", "kIpcamsmtpSettingFail", true, false},
        {"smtp write, 2", false, true, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true, true},
    };
    // A read row scripts the third get, which is the sub-window's own. A write row scripts the
    // first set, so its opening read is answered normally.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The tab's own reads are get/config #1 and #2.
        startSim(description(kCamera, std::string(row.write ? R"({"set/config#1": [)" : R"({"get/config#3": [)") +
                                          row.action + "]}"));
        delegate->calls.clear();
        auto c = openWindow();
        ui::Window* sub = row.ftp ? c->FTPSettingWindow : c->SMTPSettingWindow;
        lan::LocalSetting& client = row.ftp ? *c->ftpLocalSetting : *c->smtpLocalSetting;
        ui::TextField* first = row.ftp ? c->ftpServerIpAddr : c->smtpServerIPAddr;
        // Typed before the read, so that a failed read can be seen to leave the field alone.
        first->setValue("typed.example.net");
        row.ftp ? c->alarmViewFtpSetting(nullptr) : c->alarmViewSmtpSetting(nullptr);
        // A dropped request ends by its timeout, so the time has to run out before settle. In a
        // write row it is the later press that needs this.
        if (!row.write && has(row.action, "drop")) timeOut();
        settle(client);
        if (row.write) {
            EXPECT_TRUE(prompts().empty());
            // The opening read has filled the form with the camera's valid values, which lets Done
            // pass the checks, but it also replaced the typed server, so that is typed again.
            first->setValue("typed.example.net");
            row.ftp ? c->alarmViewFtpDone(nullptr) : c->alarmViewSmtpDone(nullptr);
            if (has(row.action, "drop")) timeOut();
            settle(client);
        }
        EXPECT_EQ(first->value(), "typed.example.net"); // neither a failed read nor a failed write fills
        EXPECT_EQ(prompts(), row.prompt ? std::vector<std::string>{text(row.prompt)} : std::vector<std::string>{});
        // In the two closed rows the sub-window still reports itself visible although the settings
        // window does not.
        EXPECT_EQ(sub->isVisible(), row.subShown);
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->window()->isVisible(), !row.closed);
        // Releases the window before the next row replaces the simulator; the client reference
        // taken above must not be used after this.
        drop(c);
        c.reset();
        rig.loop->runForSec(3);
    }
}

TEST_F(FtpSmtp, ARequestThatCannotStartKeepsTheSubWindowWithInvalidParam) {
    startSim(description(kCamera));
    auto c = openWindow();
    // Switched off after openWindow(), whose reads need the network. From here a request fails as
    // it starts, so the prompts are checked without a settle.
    interfacesUp = false;
    // These are the fewest fields that pass the checks, with both ports left empty. Without them
    // Done would stop at a field's message and never try a request.
    fill({{c->ftpServerIpAddr, "s"}, {c->ftpUsername, "u"}, {c->ftpPassword, "p"}});
    fill({{c->smtpServerIPAddr, "s"}, {c->smtpRecieveEmail, "a"}, {c->smtpEmailName, "n"}, {c->smtpSendEmail, "f"}});
    for (const bool ftp : {true, false}) {
        SCOPED_TRACE(ftp ? "ftp" : "smtp");
        ui::Window* sub = ftp ? c->FTPSettingWindow : c->SMTPSettingWindow;
        ftp ? c->alarmViewFtpSetting(nullptr) : c->alarmViewSmtpSetting(nullptr);
        // The sub-window opens even though its read could not start.
        EXPECT_TRUE(sub->isVisible());
        EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
        // Lets the first prompt go, so the same message after Done is known to be a new one.
        rig.loop->runForSec(3);
        ftp ? c->alarmViewFtpDone(nullptr) : c->alarmViewSmtpDone(nullptr);
        EXPECT_TRUE(sub->isVisible());
        EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
        rig.loop->runForSec(3);
    }
    EXPECT_TRUE(subRequests("get", "CONFIG_FTP").empty());
    // The shorter prefix covers the writes of both sub-windows at once.
    EXPECT_TRUE(subRequests("set", "CONFIG").empty());
}

} // namespace
} // namespace vq::app::test
