/*
 * Turns login input and service result codes into string resource numbers or finished text, and
 * works out the address of the cloud service. Nothing is displayed or sent here; callers use the
 * returned id, text or address. The environment is read again on each address request, so no
 * result is kept between calls.
 */
#include "shell/LoginChecks.h"

#include <cstdio>
#include <cstdlib>

#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace app {

namespace {
constexpr const char* kServicePath = "/ipcam/soapservice";
// The cloud client's own default host, for when neither setting is given.
constexpr const char* kDefaultServiceHost = "soap.vistelo-cloud.example";

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace

// Returns the id of the first problem found, or 0. The user name is checked completely before the
// password, and the length limit counts bytes.
uint32_t LoginInputTextId(const std::string& userName, const std::string& password) {
    if (userName.empty()) return 381;
    if (userName.size() > kLoginFieldMax) return 383;
    if (CheckSpecialChars(userName.c_str()) != 0) return 385;
    if (password.empty()) return 382;
    if (password.size() > kLoginFieldMax) return 384;
    if (CheckSpecialChars(password.c_str()) != 0) return 386;
    return 0;
}

std::string CloudServiceEndpoint() {
    return CloudServiceAddress(kServicePath);
}

// The base setting wins over the host setting, and the built-in host comes last. The path is
// appended unchanged, so it has to begin with a slash.
std::string CloudServiceAddress(const char* path) {
    const char* base = std::getenv("VQ_CLOUD_SERVICE_BASE");
    if (base && *base) {
        std::string b = base;
        while (!b.empty() && b.back() == '/')
            b.pop_back();
        if ((startsWith(b, "http://") && b.size() > 7) || (startsWith(b, "https://") && b.size() > 8)) return b + path;
        std::fprintf(stderr, "VQ_CLOUD_SERVICE_BASE is not an http:// or https:// address; the default is used\n");
    }
    const char* host = std::getenv("VQ_CLOUD_SERVICE_HOST");
    return std::string("http://") + (host && *host ? host : kDefaultServiceHost) + path;
}

// Codes are compared as text, so "00" or an empty code gets the general text 420.
uint32_t LoginServiceCodeTextId(const std::string& code) {
    if (code == "0") return 416;
    if (code == "-406") return 417;
    if (code == "-407") return 418;
    if (code == "-408") return 419;
    return 420;
}

std::string LoginTransportErrorText(int32_t code) {
    return LoadResString(264) + LoadResString(116) + " [" + GetRemoteServiceErrorText(code) + "]!";
}

std::string LoginBoxCaption() {
    return LoadResString(264) + LoadResString(119);
}

} // namespace app
