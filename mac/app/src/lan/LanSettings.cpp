/*
 * Reads the LAN search address and port through a lookup function, validates them, and configures
 * new LAN clients from one process-wide copy. Reading does not change that copy: the caller passes
 * the result to setLanSettings, and does so before makeLocalSetting is used.
 */
#include "app/lan/LanSettings.h"

namespace vq::app {
namespace {

LanSettings current;

// Four decimal parts of 0 to 255, nothing else (no spaces, signs or leading zeros).
bool isDottedQuad(const std::string& s) {
    int parts = 0;
    size_t i = 0;
    // The bound includes the end of the text, so "1.2.3." reaches an empty fourth part and is
    // refused for its zero length.
    while (i <= s.size()) {
        const size_t start = i;
        int v = 0;
        // At most three digits are taken: "1234" stops after 123, and the 4 is then refused
        // because it is not a dot.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3)
            v = v * 10 + (s[i++] - '0');
        const size_t len = i - start;
        if (len == 0 || v > 255 || (len > 1 && s[start] == '0')) return false;
        ++parts;
        if (i == s.size()) break;
        if (s[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

bool isPort(const std::string& s, uint16_t& out) {
    // Five digits keep the value at 99999 or less, so it cannot overflow before the range test.
    if (s.empty() || s.size() > 5) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    out = uint16_t(v);
    return true;
}

} // namespace

bool readLanSettings(const std::function<const char*(const char*)>& env, LanSettings& out, std::string& message) {
    LanSettings s;
    // An unset variable keeps the default. The caller's settings are written only after both
    // values pass, so a failure leaves them untouched.
    if (const char* a = env(kLanSearchAddressVariable)) {
        if (!isDottedQuad(a)) {
            message = std::string(kLanSearchAddressVariable) + ": not an IPv4 address in dotted form: \"" + a + "\"";
            return false;
        }
        s.searchAddress = a;
    }
    if (const char* p = env(kLanPortVariable)) {
        if (!isPort(p, s.port)) {
            message = std::string(kLanPortVariable) + ": not a port from 1 to 65535: \"" + p + "\"";
            return false;
        }
    }
    out = s;
    return true;
}

void setLanSettings(const LanSettings& s) {
    current = s;
}

const LanSettings& lanSettings() {
    return current;
}

std::shared_ptr<lan::LocalSetting> makeLocalSetting() {
    auto l = lan::LocalSetting::create();
    l->setTargetAddr(current.searchAddress);
    l->setCameraPort(current.port);
    return l;
}

} // namespace vq::app
