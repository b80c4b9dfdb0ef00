#pragma once
// What the log-in side reads from the social services: the parameters of the addresses a log-in
// page redirects to, and the Sina token exchange's JSON answer. Input from the network: anything
// is read without fault and what does not fit is refused.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vq::app {

// The address up to its first "?" or "#": what a log line may show of it.
std::string loggableAddress(std::string_view url);

// The Sina window's reader: the value after the first name= that starts the address or follows
// "?", "&" or "#" (a later one does not count), up to "&" or the end, percent escapes decoded.
std::optional<std::string> sinaParameter(std::string_view url, std::string_view name);
// The Tencent window's reader: the value after the first occurrence of name (with its "=")
// anywhere in the address, up to "&" or the end, percent escapes decoded.
std::optional<std::string> tencentParameter(std::string_view url, std::string_view nameWithEquals);
// The Sina error dictionary: "error", "error_uri", "error_code", "error_description" in that
// order, ending at the first missing value.
std::map<std::string, std::string> sinaErrorDictionary(std::string_view url);

// The answer of "oauth2/access_token": a token with its lifetime and the user, or the error.
struct SinaTokenAnswer {
    bool ok = false;
    std::string accessToken, uid;
    std::string refreshToken;                 // empty when the service gave none
    int64_t expiresIn = 0;                    // seconds, above zero when ok
    std::map<std::string, std::string> error; // "error_code" and what else the service said
};
SinaTokenAnswer readSinaTokenAnswer(std::string_view body);

// A whole number as the stores keep them: an optional "-" and 1 to 18 decimal digits, nothing
// else (so it cannot overflow).
std::optional<int64_t> readWholeNumber(std::string_view text);

// The parameters of an address's query and fragment (a name in both: the fragment's), as forms.
std::map<std::string, std::string> redirectParameters(std::string_view url);

// The Facebook dialog's redirect: the token and its lifetime in the fragment, or a refusal. A
// token needs a lifetime above zero and below about a century.
struct FacebookGrant {
    bool ok = false;
    std::string accessToken;
    int64_t expiresIn = 0; // seconds, above zero when ok
    std::string error;     // the service's "error" when it refused; empty otherwise
};
FacebookGrant readFacebookRedirect(std::string_view url);

} // namespace vq::app
