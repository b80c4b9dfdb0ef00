// A LAN configuration request as the Windows library writes it: CR LF after every line, the
// elements indented by tabs, client version "1.3.2", values inserted without escaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devsetup {

constexpr size_t kMaxRequestBytes = 2047;
constexpr size_t kMaxCredentialsBytes = 255;

struct LanParam {
    const char* element;
    std::string value;
};

struct LanRequest {
    std::string auth; // Base64 of the credentials
    std::string clientIp, clientMac, gatewayIp, gatewayMac;
    std::string tag;
    std::string cmd;
    const char* name = nullptr; // no name element when null
    std::string sn, mac;
    std::vector<LanParam> params; // no params element when empty
    std::string entryLines;       // ready-made lines inside params, after `params` (config entries)
};

// A request from a handle that keeps the caller's addresses, the camera's serial number and its
// MAC address: its envelope with that tag and command (no credentials, name or params yet).
template <class Handle> LanRequest requestFrom(const Handle& h, const std::string& tag, const std::string& cmd) {
    LanRequest request;
    request.clientIp = h.clientIp;
    request.clientMac = h.clientMac;
    request.gatewayIp = h.gatewayIp;
    request.gatewayMac = h.gatewayMac;
    request.tag = tag;
    request.cmd = cmd;
    request.sn = h.deviceSn;
    request.mac = h.deviceMac;
    return request;
}

// The request text; CONFIG_ERROR_ARGUMENT when a text holds a character that would break out of
// its element, or when the request would not fit kMaxRequestBytes.
int32_t writeLanRequest(const LanRequest& request, std::string* out);

// Base64 of "user:password"; CONFIG_ERROR_ARGUMENT when that text is over kMaxCredentialsBytes,
// CONFIG_ERROR_MEMORY when the encoder fails.
int32_t encodeLanCredentials(const std::string& user, const std::string& password, std::string* auth);

// A fresh request tag: 1 to 65534 in decimal.
std::string newLanTag();

} // namespace devsetup
