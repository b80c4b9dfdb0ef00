/*
 * Checks the fields of an account change and, as a separate step, sends them to the cloud's remote
 * service. The two steps meet in the caller: ChangeAccountInfo sends whatever it is given, so
 * AccountChangeInputTextId has to be asked first and must have answered 0. The service's answer
 * comes back as a ready box text, caption and style, with flags saying whether a request was made
 * and whether it succeeded.
 */
#include "video/AccountChange.h"

#include <vector>

#include "shell/AppExports.h"
#include "shell/InputChecks.h"
#include "shell/LoginChecks.h"
#include "shell/Texts.h"

namespace app {

namespace {
constexpr int32_t kTimeoutMs = 30000;
constexpr int32_t kUserInfoModification = 7;
constexpr int32_t kResultCodeField = 16;
constexpr size_t kResultCodeSize = 64; // 63 characters and the terminator

// The request kind fills the top byte and the field number the bits below it: field 16 of kind 7
// becomes 0x07000010. A field number has to stay below 2^24 or it would change the kind.
constexpr RemoteServiceItemId item(int32_t field) {
    return (kUserInfoModification << 24) | field;
}

// Empty, too long, not letters and digits: the three texts of one password field.
uint32_t passwordCheck(const std::string& text, uint32_t firstText) {
    // Each password field owns three consecutive text ids. With firstText 671, an empty field
    // gives 671, an overlong one 672 and other characters 673, which is why the next field starts
    // at 674.
    if (text.empty()) return firstText;
    if (AnsiLength(text) > kAccountFieldMax) return firstText + 1;
    if (CheckAlphaNumeric(text.c_str()) != 0) return firstText + 2;
    return 0;
}
} // namespace

// The first failing check decides the text, so the user sees one complaint at a time; 0 means the
// input may be sent.
uint32_t AccountChangeInputTextId(const AccountChangeInput& in) {
    if (uint32_t t = passwordCheck(in.oldPassword, 671)) return t;
    if (uint32_t t = passwordCheck(in.newPassword, 674)) return t;
    if (uint32_t t = passwordCheck(in.confirmation, 677)) return t;
    if (in.newPassword != in.confirmation) return 680;
    if (in.email.empty()) return 681;
    if (AnsiLength(in.email) > kAccountFieldMax) return 682;
    if (CheckSpecialChars(in.email.c_str()) != 0) return 683;
    if (CheckEmailAddress(in.email.c_str()) != 0) return 684;
    return 0;
}

// The codes are compared as whole strings, so an empty or unlisted one ends at the general text
// 420.
uint32_t AccountChangeCodeTextId(const std::string& code) {
    if (code == "0") return 416;
    if (code == "-401") return 422;
    if (code == "-411") return 432;
    if (code == "-412") return 433;
    if (code == "-500") return 425;
    return 420;
}

AccountOutcome ChangeAccountInfo(const AccountChangeInput& in, const std::string& sessionId) {
    AccountOutcome out;
    RemoteServiceHandle h =
        Exports().RemoteServiceInit(kTimeoutMs, kUserInfoModification, nullptr, nullptr, nullptr, nullptr);
    // Without a handle requestMade is not set, and the settings window then shows no box.
    if (!h) return out;
    out.requestMade = true;
    const std::pair<int32_t, std::string> items[] = {
        {1, CloudServiceAddress("/ipcam/ssservice")},
        {5, sessionId},
        {9, "0"},
        {10, in.oldPassword},
        {11, in.newPassword},
        {12, in.confirmation},
        {13, in.email},
    };
    for (const auto& [field, text] : items)
        Exports().RemoteServiceAdd(h, item(field), text.c_str(), 1);
    if (Exports().RemoteServiceExecute(h) == 0) {
        out.succeeded = true;
        out.text = LoadResString(kTextAccountChanged);
        out.caption = LoadResString(119);
    } else {
        const int32_t error = Exports().RemoteServiceQueryErrorCode(h);
        // For error 1 the service's own result code is fetched and picks the text; other errors
        // are described from the error number.
        if (error == 1) {
            std::vector<char> code(kResultCodeSize, '\0');
            // A failed export leaves an empty code, which maps to the general text 420.
            if (Exports().RemoteServiceExport(h, item(kResultCodeField), code.data(),
                                              static_cast<int32_t>(code.size())) != 0)
                code[0] = '\0';
            // The last byte is forced to zero so that reading the buffer as a string ends inside
            // it, even if the export filled all 64 bytes.
            code.back() = '\0';
            out.text = LoadResString(AccountChangeCodeTextId(code.data()));
        } else {
            out.text = LoadResString(kTitleAccountChange) + LoadResString(116) + " [" +
                       GetRemoteServiceErrorText(error) + "]!";
        }
        out.caption = LoadResString(kTitleAccountChange) + LoadResString(119);
    }
    // The error number and the result code are both read through the handle, so it is released
    // after them, on success and failure alike.
    Exports().RemoteServiceUninit(h);
    out.style = kBoxPlain;
    return out;
}

} // namespace app
