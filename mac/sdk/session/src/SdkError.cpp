/*
 * Turns an SDK error code into a fixed English phrase. Codes run from 0 downwards without gaps, so
 * the negated code is the index into one table.
 */
#include "session/SdkError.h"

namespace vq::sdk {

// The text is static, so callers neither free nor copy it. Code 0 gives "success", -1 "timeout"
// and -42 "other failure"; a code that isSdkError rejects gives "unknown".
const char* sdkErrorName(SdkError code) {
    // Position is meaning here: a phrase inserted in the middle shifts the text of all later
    // codes, so new ones belong at the end.
    static const char* const names[] = {
        "success",
        "timeout",
        "invalid argument",
        "registration: service code -402",
        "registration: service code -403",
        "registration: service code -404",
        "registration: service code -405",
        "registration: service code -500",
        "registration: serial number and verification code refused",
        "login: service code -406",
        "login: service code -407",
        "login: service code -408",
        "login: account name and password refused",
        "camera list: service code -401 or credential refused",
        "logout: service code -401",
        "add camera: service code -401 or credential refused",
        "add camera: service code -409",
        "add camera: service code -410",
        "add camera: service code -500",
        "remove camera: service code -401 or credential refused",
        "remove camera: service code -415",
        "remove camera: service code -500",
        "password claim: credential refused",
        "password claim: service code -413",
        "password claim: service code -414",
        "password claim: service code -500",
        "account change: service code -401 or credential refused",
        "account change: service code -411",
        "account change: service code -412",
        "account change: service code -500",
        "password reset: service code -401 or credential refused",
        "password reset: service code -402",
        "password reset: service code -500",
        "camera query: service code -401 or credential refused",
        "camera query: service code -415",
        "camera change: service code -401 or credential refused",
        "camera change: service code -415",
        "camera change: service code -500",
        "version check: service code -500",
        "another operation is pending",
        "already logged in",
        "not logged in",
        "other failure",
        "camera neither online nor on the local network",
        "camera not in the state the request needs",
        "no usable local interface",
        "call closed by the camera or refresh failed",
        "no file at the given path",
        "not a firmware image",
        "camera answered an HTTP status other than 200",
        "refused by the camera or the SIP server",
    };
    // Indexes 0 to 50 cover the codes 0 to -50. The count catches a phrase added or lost, but not
    // two exchanged.
    static_assert(sizeof names / sizeof names[0] == 51);
    // Must come before the lookup, as a positive code or one below -50 would index outside the
    // table.
    if (!isSdkError(code)) return "unknown";
    return names[-code];
}

} // namespace vq::sdk
