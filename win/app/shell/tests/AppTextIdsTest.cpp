// Every text id the application's windows look up has its text in the strings table shipped beside
// the program, and the table names each id once. The ids come from the code itself where it names
// them: the window table, the named constants, and the id functions run over inputs that reach each
// of their branches; the few ids kept inside a window's source are listed here by window.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cloudframe/InternetFrame.h"
#include "config/TextCheck.h"
#include "lists/LocalLogin.h"
#include "lists/MessageHint.h"
#include "shell/AccountRequests.h"
#include "shell/Bulletin.h"
#include "shell/ControlCodes.h"
#include "shell/LoginChecks.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "ui/services/Strings.h"

namespace {

// The ids each source looks up, by where they come from.
using IdsBySource = std::map<std::string, std::set<uint32_t>>;

// Field values that between them fail every check of the input functions: empty, one byte over
// the longest, a refused character, a character outside letters and digits, and two good ones.
const std::vector<std::string>& fieldValues() {
    static const std::vector<std::string> values{"", std::string(65, 'a'), "ab'c", "ab-c", "abc123", "xyz789"};
    return values;
}

// Service result codes around the ones the windows tell apart.
std::vector<std::string> serviceCodes() {
    std::vector<std::string> codes{"0", "1", "-1", "-500", "", "x"};
    for (int code = 400; code <= 420; ++code)
        codes.push_back(std::string("-").append(std::to_string(code)));
    return codes;
}

void addInputChecks(IdsBySource& ids) {
    const auto& values = fieldValues();
    auto& login = ids["log-in input checks"];
    for (const auto& user : values)
        for (const auto& password : values)
            login.insert(app::LoginInputTextId(user, password));

    auto& recovery = ids["password recovery input checks"];
    for (const auto& user : values)
        recovery.insert(app::RecoveryInputTextId(user));

    auto& addDevice = ids["add camera input checks"];
    for (const auto& serial : values)
        for (const auto& code : values)
            addDevice.insert(app::AddDeviceInputTextId(serial, code));

    // One field at a time off a passing input, the e-mail address also without its at-sign.
    auto& registration = ids["registration input checks"];
    const app::RegistrationInput good{"abc123", "abc123", "abc123", "abc123", "abc123", "ab@cd.ef"};
    EXPECT_EQ(app::RegistrationInputTextId(good), 0u);
    std::vector<std::string> emails = values;
    emails.push_back("abcd.ef");
    for (std::string app::RegistrationInput::*field :
         {&app::RegistrationInput::serial, &app::RegistrationInput::code, &app::RegistrationInput::userName,
          &app::RegistrationInput::password, &app::RegistrationInput::confirmation, &app::RegistrationInput::email}) {
        for (const auto& value : field == &app::RegistrationInput::email ? emails : values) {
            app::RegistrationInput in = good;
            in.*field = value;
            registration.insert(app::RegistrationInputTextId(in));
        }
    }
    for (auto* set : {&login, &recovery, &addDevice, &registration})
        set->erase(0); // 0: every check passed
}

void addResultCodes(IdsBySource& ids) {
    auto& tables = ids["result code tables"];
    for (int32_t code : {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 400, 401, 402, 500, INT32_MIN, INT32_MAX}) {
        if (uint32_t id = ConfigErrorTextId(code)) tables.insert(id);
        tables.insert(RemoteServiceErrorTextId(code));
    }
    auto& service = ids["service answer codes"];
    for (const auto& code : serviceCodes()) {
        service.insert(app::LoginServiceCodeTextId(code));
        service.insert(app::RegistrationCodeTextId(code));
        service.insert(app::RecoveryCodeTextId(code));
        service.insert(app::AddDeviceCodeTextId(code));
    }
}

void addNamedIds(IdsBySource& ids) {
    auto& captions = ids["window table captions"];
    for (const SkinDialogSpec& spec : SkinDialogTable())
        if (spec.captionTextId != 0) captions.insert(spec.captionTextId);

    ids["start-up and bulletin"] = {kTextInitFailed, kTextError, kTextBulletinTitle};
    ids["busy box"] = {app::kTextBusy, app::kTextBusyCaption};
    ids["message box buttons"] = {kTextYes, kTextNo, kTextOK, kTextCancel};
    ids["camera login dialogs"] = {kTextAdminLoginTitle, kTextUserLoginTitle,        kTextLoginFailed,
                                   kTextLoginError,      AdminLoginKind().titleText, UserLoginKind().titleText};
    ids["cloud device window"] = {
        kTextCaption119,       kTextFailed,      kTextDeleteDevice,   kTextRefreshList,   kTextNoSipService,
        kTextDeleteOnlyCamera, kTextBusy,        kTextServiceAnswer0, kTextRequestFailed, kTextCameraAdded,
        kTextWrongUser,        kTextSystemError, kTextAlreadyDeleted, kTextLogOut,        kTextCloseWindowsFirst,
        kTextNoHelpFile,       kTextNoPdfViewer};
}

// The ids a window keeps inside its own source.
void addSourceIds(IdsBySource& ids) {
    ids["log-in and account windows (titles, success, failure, caption)"] = {116, 119, 121, 134, 137, 140, 264, 421};
    ids["bulletin button"] = {377};
    ids["start-up (installation check)"] = {698, 119};
    ids["LAN device window"] = {104, 119, 269, 323, 324, 360, 695, 703, 705};
    ids["camera login dialogs' input checks"] = {381, 286, 385, 351, 382, 670, 386, 352};
}

IdsBySource lookedUpIds() {
    IdsBySource ids;
    addInputChecks(ids);
    addResultCodes(ids);
    addNamedIds(ids);
    addSourceIds(ids);
    return ids;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

TEST(AppTextIds, EveryIdTheWindowsLookUpHasItsTextInTheShippedTable) {
    const vq::ui::TableStrings strings("", APP_PROGRAM_DIR);
    ASSERT_EQ(strings.libraryResult(), vq::ui::StringsError::Ok);
    size_t checked = 0;
    for (const auto& [source, ids] : lookedUpIds()) {
        EXPECT_FALSE(ids.empty()) << source;
        for (uint32_t id : ids) {
            std::string text;
            EXPECT_GT(strings.loadString(id, &text), 0u) << "text " << id << " (" << source << ") is missing";
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

TEST(AppTextIds, TheInputChecksReachEveryBranch) {
    // The scan above finds an id only where its inputs reach the check; these are the counts of
    // distinct refusals each check has.
    const IdsBySource ids = lookedUpIds();
    EXPECT_EQ(ids.at("log-in input checks").size(), 6u);
    EXPECT_EQ(ids.at("password recovery input checks").size(), 3u);
    EXPECT_EQ(ids.at("add camera input checks").size(), 6u);
    EXPECT_EQ(ids.at("registration input checks").size(), 20u);
}

TEST(AppTextIds, TheShippedTableNamesEachIdOnce) {
    const std::string bytes = readFile(std::string(APP_PROGRAM_DIR) + "/language.xml");
    ASSERT_FALSE(bytes.empty());
    std::map<std::string, int> seen;
    const std::string attribute = " id=\"";
    for (size_t at = bytes.find(attribute); at != std::string::npos; at = bytes.find(attribute, at + 1)) {
        const size_t start = at + attribute.size(), end = bytes.find('"', start);
        ASSERT_NE(end, std::string::npos);
        ++seen[bytes.substr(start, end - start)];
    }
    for (const auto& [id, count] : seen)
        EXPECT_EQ(count, 1) << "id " << id; // the reader refuses the whole table for a repeated id
    vq::ui::StringTable table;
    ASSERT_EQ(vq::ui::ReadStringTable(std::string(APP_PROGRAM_DIR) + "/language.xml", table), vq::ui::StringsError::Ok);
    EXPECT_EQ(seen.size(), table.byId.size()); // the scan saw what the reader read
}

TEST(AppTextIds, TheRefusedCharacterTextsNameEveryRefusedCharacter) {
    const vq::ui::TableStrings strings("", APP_PROGRAM_DIR);
    for (uint32_t id : {392u, 395u, 407u}) {
        std::string text;
        ASSERT_GT(strings.loadString(id, &text), 0u) << id;
        for (const char* c = CONFIG_FORBIDDEN_CHARS; *c; ++c)
            EXPECT_NE(text.find(*c), std::string::npos) << "text " << id << " lacks " << *c;
    }
}
