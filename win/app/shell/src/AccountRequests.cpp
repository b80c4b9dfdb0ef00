/*
 * Checks what a user typed for a cloud account and sends three requests to the cloud service:
 * registration, password claim and adding a device. The input functions return the text id of the
 * first broken rule, or 0, and the request functions do not call them, so the caller checks first.
 * Each request goes through run, which builds it from a field list, executes it, picks the failure
 * text and frees the handle. The caller of run then sets the style and, on success, the text.
 */
#include "shell/AccountRequests.h"

#include <vector>

#include "shell/AppExports.h"
#include "shell/InputChecks.h"
#include "shell/LoginChecks.h"
#include "shell/Texts.h"
#include "w32/windows.h"

namespace app {

namespace {
constexpr int32_t kTimeoutMs = 30000;
constexpr int32_t kRegistration = 1, kAddDevice = 5, kPasswordClaim = 8;
constexpr const char* kSessionPath = "/ipcam/ssservice";

constexpr RemoteServiceItemId item(int32_t operation, int32_t field) {
    // The operation fills the top byte and the field the bits below: item(5, 14) is 0x0500000E.
    // The same field number is therefore a different item in each operation.
    return (operation << 24) | field;
}

bool tooLong(const std::string& text) {
    // The limit counts ANSI bytes, not UTF-8 ones, and a text of exactly kAccountFieldMax bytes
    // still passes.
    return AnsiLength(text) > kAccountFieldMax;
}
bool special(const std::string& text) {
    return CheckSpecialChars(text.c_str()) != 0;
}
bool notAlphaNumeric(const std::string& text) {
    return CheckAlphaNumeric(text.c_str()) != 0;
}

// size is the buffer the item is read into, its terminator included.
std::string exportItem(RemoteServiceHandle h, RemoteServiceItemId id, size_t size) {
    std::vector<char> buffer(size, '\0');
    // A failed export reads as an empty item, which the code-to-text functions turn into their
    // fallback, 420.
    if (Exports().RemoteServiceExport(h, id, buffer.data(), static_cast<int32_t>(size)) != 0) return std::string();
    // Ends the text even if the export filled the buffer, so at most size - 1 characters come
    // back; size must be at least 1.
    buffer[size - 1] = '\0';
    return std::string(buffer.data());
}

struct Field {
    int32_t field;
    std::string value;
};

// One request: Init, the items, Execute; the outcome's text by the service's code (read from
// codeField into a buffer of codeSize) or by the request error. The handle is freed.
AccountOutcome run(int32_t operation, const std::vector<Field>& fields, uint32_t titleId, int32_t codeField,
                   size_t codeSize, uint32_t (*codeText)(const std::string&)) {
    AccountOutcome out;
    RemoteServiceHandle h = Exports().RemoteServiceInit(kTimeoutMs, operation, nullptr, nullptr, nullptr, nullptr);
    // Without a handle there is nothing to query or free: requestMade keeps its default and no
    // text or caption is set.
    if (!h) return out;
    out.requestMade = true;
    bool added = true;
    // The first item refused stops the rest from being added, and Execute is then skipped.
    for (const Field& f : fields)
        added = added && Exports().RemoteServiceAdd(h, item(operation, f.field), f.value.c_str(), 1) == 0;
    if (added && Exports().RemoteServiceExecute(h) == 0) {
        out.succeeded = true;
    } else {
        // With code 1 the service's own code gives the reason, so that item is exported. Both
        // reads need the handle and come before Uninit.
        const int32_t code = Exports().RemoteServiceQueryErrorCode(h);
        if (code == 1)
            out.text = LoadResString(codeText(exportItem(h, item(operation, codeField), codeSize)));
        else
            out.text = LoadResString(titleId) + LoadResString(116) + " [" + GetRemoteServiceErrorText(code) + "]!";
    }
    Exports().RemoteServiceUninit(h);
    out.caption = LoadResString(titleId) + LoadResString(119);
    return out;
}
} // namespace

// Converts through UTF-16 to the ANSI code page and counts the bytes there: é is two bytes in
// UTF-8 but one in code page 1252. If a conversion fails, the UTF-8 length is used.
size_t AnsiLength(const std::string& utf8) {
    if (utf8.empty()) return 0;
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wide <= 0) return utf8.size();
    std::vector<WCHAR> units(static_cast<size_t>(wide));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), units.data(), wide);
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
    return bytes > 0 ? static_cast<size_t>(bytes) : utf8.size();
}

uint32_t RegistrationInputTextId(const RegistrationInput& in) {
    if (in.serial.empty()) return 390;
    if (tooLong(in.serial)) return 391;
    if (special(in.serial)) return 392;
    if (in.code.empty()) return 393;
    if (tooLong(in.code)) return 394;
    if (special(in.code)) return 395;
    if (in.userName.empty()) return 396;
    if (tooLong(in.userName)) return 397;
    if (notAlphaNumeric(in.userName)) return 398;
    if (in.password.empty()) return 399;
    if (tooLong(in.password)) return 400;
    if (notAlphaNumeric(in.password)) return 401;
    if (in.confirmation.empty()) return 402;
    if (tooLong(in.confirmation)) return 403;
    if (notAlphaNumeric(in.confirmation)) return 404;
    // Reached only when both entries passed their own checks, so 284 means two well-formed
    // passwords that differ.
    if (in.confirmation != in.password) return 284;
    if (in.email.empty()) return 405;
    if (tooLong(in.email)) return 406;
    if (special(in.email)) return 407;
    if (CheckEmailAddress(in.email.c_str()) != 0) return 408;
    return 0;
}

uint32_t RecoveryInputTextId(const std::string& userName) {
    if (userName.empty()) return 387;
    if (tooLong(userName)) return 388;
    if (notAlphaNumeric(userName)) return 389;
    return 0;
}

uint32_t AddDeviceInputTextId(const std::string& serial, const std::string& code) {
    // Shares the empty and length texts with the registration, but tests characters with the
    // alphanumeric check, hence 409 and 410 in place of 392 and 395.
    if (serial.empty()) return 390;
    if (tooLong(serial)) return 391;
    if (notAlphaNumeric(serial)) return 409;
    if (code.empty()) return 393;
    if (tooLong(code)) return 394;
    if (notAlphaNumeric(code)) return 410;
    return 0;
}

uint32_t RegistrationCodeTextId(const std::string& code) {
    if (code == "-402") return 428;
    if (code == "-403") return 429;
    if (code == "-404") return 430;
    if (code == "-405") return 431;
    if (code == "-500") return 425;
    return 420;
}

uint32_t RecoveryCodeTextId(const std::string& code) {
    if (code == "-413") return 426;
    if (code == "-414") return 427;
    if (code == "-500") return 425;
    return 420;
}

uint32_t AddDeviceCodeTextId(const std::string& code) {
    // run asks for this text only after a failed request, so a service code of 0 can still arrive
    // here and has its own text.
    if (code == "0") return 416;
    if (code == "-401") return 422;
    if (code == "-409") return 423;
    if (code == "-410") return 424;
    if (code == "-500") return 425;
    return 420;
}

AccountOutcome RegisterAccount(const RegistrationInput& in) {
    AccountOutcome out = run(kRegistration,
                             {{1, CloudServiceEndpoint()},
                              {3, in.serial},
                              {4, in.code},
                              {9, in.userName},
                              {10, in.password},
                              {11, in.confirmation},
                              {12, in.email},
                              {13, "0"}},
                             137, 16, 64, RegistrationCodeTextId);
    if (out.succeeded) out.text = LoadResString(137) + LoadResString(121) + "!";
    out.style = kBoxPlain;
    return out;
}

AccountOutcome ClaimPassword(const std::string& userName) {
    AccountOutcome out = run(kPasswordClaim, {{1, CloudServiceAddress(kSessionPath)}, {3, userName}, {9, "0"}}, 140, 12,
                             64, RecoveryCodeTextId);
    if (out.succeeded) out.text = LoadResString(140) + LoadResString(121) + "!";
    out.style = kBoxWarning; // every box of the recovery, its success too
    return out;
}

AccountOutcome AddCloudDevice(const std::string& serial, const std::string& code, const std::string& sessionId) {
    AccountOutcome out =
        run(kAddDevice, {{1, CloudServiceAddress(kSessionPath)}, {5, sessionId}, {9, serial}, {10, code}, {11, "0"}},
            134, 14, 63, AddDeviceCodeTextId);
    if (out.succeeded) {
        out.text = LoadResString(421);
        // On success the caption is text 119 alone, in place of the title and 119 that run put
        // there.
        out.caption = LoadResString(119);
    }
    out.style = kBoxPlain;
    return out;
}

} // namespace app
