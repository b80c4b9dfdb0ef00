// What the log-in window decides before and after its request, apart from the window: the input
// checks in their order, the cloud service's endpoint, and the texts of a failed log-in.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// The longest user name and password the log-in takes.
inline constexpr size_t kLoginFieldMax = 64;

// The first failing check's text id, in order: 381 no user name, 383 longer than 64, 385 a refused
// character; 382 no password, 384 longer than 64, 386 a refused character. 0 when both pass.
uint32_t LoginInputTextId(const std::string& userName, const std::string& password);

// The cloud service's SOAP endpoint: the setting VQ_CLOUD_SERVICE_BASE (scheme and host, "http://"
// or "https://" only), else "http://" and the cloud client's host (VQ_CLOUD_SERVICE_HOST, or its
// default), followed by "/ipcam/soapservice". Every cloud window builds its endpoint so.
std::string CloudServiceEndpoint();
// The same service base followed by another path, such as "/ipcam/ssservice".
std::string CloudServiceAddress(const char* path);

// The text id of a service code the log-in answered: "0" 416, "-406" 417 (locked), "-407" 418,
// "-408" 419 (wrong user name or password), any other 420.
uint32_t LoginServiceCodeTextId(const std::string& code);
// A failure below the service: 264, 116, " [", the request error's text (401: 314), "]!".
std::string LoginTransportErrorText(int32_t code);
// The caption of the log-in's boxes: 264 followed by 119.
std::string LoginBoxCaption();

} // namespace app
