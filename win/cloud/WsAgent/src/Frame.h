// The call frame every transaction export runs: the code page and CharSet of the call, a fresh
// SOAP context with its time-outs, the request record, the POST with one HTTP Digest retry, the
// copy of the answer into the caller's outputs, and the clean-up. An export is a Shape: the
// kinds of its own arguments (positions 11 onwards), read over the one argument list it got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "soapH.h"

namespace vq::wsagent {

// One argument of an export, as received.
struct Arg {
    const void* pointer = nullptr;
    int32_t number = 0;

    Arg(std::nullptr_t) {}
    Arg(int32_t n) : number(n) {}
    template <class T> Arg(T* p) : pointer(p) {}

    const char* text() const { return static_cast<const char*>(pointer); }
    template <class T> T* out() const { return static_cast<T*>(const_cast<void*>(pointer)); }
};

enum class SlotKind : uint8_t {
    Text,       // a request element; NULL is sent empty
    Oem,        // OEMID; NULL or empty is sent as "0"
    AuthCode,   // EquipAuthenticationCode, sent as the MD5 hex of the argument
    TextOut,    // buffer, size: a WSResponse text
    ErrorInfo,  // ErrorInfoBlock*
    Bulletin,   // BulletinBlock*
    SipServer,  // SipServerBlock*: UserConfigInfo's server number `index`
    StunServer, // StunServerBlock*: likewise
    Account,    // AccountBlock*: UserConfigInfo Account and Password
    Devices,    // record array, capacity, int32_t* count: UserDeviceList
    Device,     // one record: the answer's DeviceInfo
    Transport,  // int32_t*: Transport as a number
};

enum class RecordKind : uint8_t { Full, Compact }; // DeviceInfoRecord or CompactDeviceInfoRecord

struct Slot {
    SlotKind kind;
    char* ns1__WSRequest::*request = nullptr;
    char* ns1__WSResponse::*response = nullptr;
    uint8_t index = 0;
    RecordKind record = RecordKind::Full;

    constexpr size_t width() const { return kind == SlotKind::TextOut ? 2 : kind == SlotKind::Devices ? 3 : 1; }
};

inline constexpr size_t kLeadingArgs = 10;
inline constexpr size_t kTrailingArgs = 4;

struct Shape {
    const char* name;
    bool sendsSessionId; // position 5 is the SessionID element (left out when NULL)
    bool sendsUserName;  // position 3 is also the UserName element
    std::span<const Slot> slots;

    constexpr size_t arity() const {
        size_t n = kLeadingArgs + kTrailingArgs;
        for (const Slot& s : slots)
            n += s.width();
        return n;
    }
};

// Instead of a socket, a call may exchange with memory: every request is appended to `sent`, and
// each connection the call opens reads the next of `answers` (nothing once they run out).
struct MemoryWire {
    std::vector<std::string_view> answers;
    std::string sent;
    size_t connections = 0;
    size_t readPos = 0;
};

// The shapes of the fifteen transaction exports.
std::span<const Shape> allShapes();

int32_t runTransaction(const Shape& shape, std::span<const Arg> args, MemoryWire* wire = nullptr);

} // namespace vq::wsagent
