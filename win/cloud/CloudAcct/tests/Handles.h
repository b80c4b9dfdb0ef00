// What the CloudAcct tests share: a handle that goes with its scope, exports as values, the item
// tables of the twelve operations written out once, and a scope in which WsAgent's calls or the
// device-list allocator are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CloudAcct/CloudAcct.h"
#include "DeviceList.h"
#include "WsAgentCalls.h"
#include "testsupport/Wait.h"

namespace cloudacct::test {

class Handle {
public:
    Handle() = default;
    explicit Handle(RemoteServiceHandle h) : h_(h) {}
    Handle(int32_t operation, const char* endpoint = nullptr, int32_t timeoutMs = 30000)
        : h_(RemoteServiceInit(timeoutMs, operation, nullptr, nullptr, endpoint, nullptr)) {}
    ~Handle() {
        if (h_) RemoteServiceUninit(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }

    RemoteServiceHandle get() const { return h_; }
    operator RemoteServiceHandle() const { return h_; }
    RemoteServiceHandle release() {
        RemoteServiceHandle h = h_;
        h_ = nullptr;
        return h;
    }

private:
    RemoteServiceHandle h_ = nullptr;
};

// One export: its result, the code it left and the text.
struct Exported {
    int32_t result;
    int32_t code;
    std::string text;
};

inline Exported exportItem(RemoteServiceHandle h, int32_t id, int32_t size = 4200) {
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1), 'x');
    const int32_t result = RemoteServiceExport(h, id, buffer.data(), size);
    return {result, RemoteServiceQueryErrorCode(h), std::string(buffer.data(), strnlen(buffer.data(), buffer.size()))};
}

// The text of an export that must succeed.
inline std::string text(RemoteServiceHandle h, int32_t id) {
    Exported e = exportItem(h, id);
    EXPECT_EQ(e.result, 0) << std::hex << "item 0x" << id << " code " << std::dec << e.code;
    return e.text;
}

// The code an export ends with (0 on success).
inline int32_t exportCode(RemoteServiceHandle h, int32_t id) {
    Exported e = exportItem(h, id);
    return e.result == 0 ? 0 : e.code;
}

inline int32_t addCode(RemoteServiceHandle h, int32_t id, const char* value) {
    return RemoteServiceAdd(h, id, value, 1) == 0 ? 0 : RemoteServiceQueryErrorCode(h);
}

inline int32_t executeCode(RemoteServiceHandle h) {
    return RemoteServiceExecute(h) == 0 ? 0 : RemoteServiceQueryErrorCode(h);
}

constexpr int32_t item(int32_t operation, uint32_t field) {
    return REMOTE_SERVICE_ITEM(operation, field);
}

// WsAgent's calls and the device-list allocator as the test sets them, for the scope's length.
class Seams {
public:
    Seams() : calls_(wsAgentCalls()), allocator_(deviceAllocator()) {}
    ~Seams() {
        wsAgentCalls() = calls_;
        deviceAllocator() = allocator_;
    }
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;
    WsAgentCalls& calls() { return wsAgentCalls(); }

private:
    WsAgentCalls calls_;
    DeviceAllocator allocator_;
};

// Polls a condition another thread makes true; false after ten seconds.
template <class F> bool eventually(F condition) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::seconds(10), std::chrono::milliseconds(0),
                               condition);
}

// ---- The item tables of the twelve operations, written out from the service's description ----

enum class Kind { Request, AnyCodePage, Result };

struct ItemSpec {
    uint32_t field;
    Kind kind;
    std::string element; // the request element a request item is sent as (empty when not an element)
};

struct OperationSpec {
    int32_t operation;
    const char* transactionName;
    const char* path;
    std::vector<ItemSpec> items; // fields 1 to 4 are everyone's and not repeated here
    std::vector<uint32_t> required;
    uint32_t confirms[2];     // field 1 must equal field 2 (0: none)
    uint32_t deviceListBase;  // 0: none
    uint32_t addedDeviceBase; // 0: none
    uint32_t oemIdField;
};

// "r9:UserName" a request item sent as that element, "a18:Name" one that takes the local code
// page, "o16" a result item; fields in decimal, or hex with 0x.
inline std::vector<ItemSpec> parseItems(const std::string& text) {
    std::vector<ItemSpec> items;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        const Kind kind = token[0] == 'r' ? Kind::Request : token[0] == 'a' ? Kind::AnyCodePage : Kind::Result;
        size_t used = 0;
        const uint32_t field = static_cast<uint32_t>(std::stoul(token.substr(1), &used, 0));
        items.push_back({field, kind, 1 + used < token.size() ? token.substr(2 + used) : ""});
    }
    return items;
}

inline const std::vector<OperationSpec>& operationSpecs() {
    static const std::vector<OperationSpec> specs = [] {
        const char* account = "/ipcam/soapservice";
        const char* other = "/ipcam/ssservice";
        std::vector<OperationSpec> v;
        auto add = [&](int32_t op, const char* name, const char* path, const char* items,
                       std::vector<uint32_t> required, uint32_t confirm1, uint32_t confirm2, uint32_t list,
                       uint32_t added, uint32_t oemId) {
            v.push_back({op, name, path, parseItems(items), required, {confirm1, confirm2}, list, added, oemId});
        };
        add(1, "UserRegistration", account,
            "r9:UserName r10:Password r11:ConfirmPassword r12:EMailBox r13:OEMID o16 o17 a18:Name a19:DevAttr",
            {3, 4, 9, 10, 11}, 10, 11, 0, 0, 13);
        add(2, "UserLogin", account,
            "r9:OEMID a0xF00001:FilterType a0xF00002:FilterContent o11 o13 o14 o15 o16 o17 o18 o19 o20 o29 o30 o35 "
            "o36 o37 o38",
            {3, 4}, 0, 0, 0x27, 0, 9);
        add(3, "UserLogout", other, "r5:SessionID r9:OEMID o12 o13", {5}, 0, 0, 0, 0, 9);
        add(4, "QueryUserDeviceList", other,
            "r5:SessionID r9:OEMID a0xF00001:FilterType a0xF00002:FilterContent o12 o13 o14 o15", {5}, 0, 0, 0x10, 0,
            9);
        add(5, "AddDevice", other, "r5:SessionID r9:EquipNo r10:EquipAuthenticationCode r11:OEMID o14 o15", {5, 9, 10},
            0, 0, 0, 0x10, 11);
        add(6, "RemoveDevice", other, "r5:SessionID r9:EquipNo r10:EquipAuthenticationCode r11:OEMID o14 o15", {5, 9},
            0, 0, 0, 0, 11);
        add(7, "UserInfoModification", other,
            "r5:SessionID r9:OEMID r10:OldPassword r11:NewPassword r12:ConfirmNewPassword r13:EMailBox o16 o17",
            {5, 10, 11, 12}, 11, 12, 0, 0, 9);
        add(8, "UserPasswordClaim", other, "r9:OEMID o12 o13", {3}, 0, 0, 0, 0, 9);
        add(9, "UserLoginReset", other,
            "r9:EquipNo r10:EquipAuthenticationCode r11:OEMID r12:NewPassword r13:ConfirmNewPassword r14:EMailBox o17 "
            "o18 o19",
            {9, 10, 12, 13}, 12, 13, 0, 0, 11);
        add(10, "QueryDeviceInfo", other,
            "r5:SessionID r9:OEMID r14:EquipNo o12 o13 o15 o16 o17 o18 o19 o20 o21 o22 o23 o24 o25 o26 o27 o28",
            {5, 14}, 0, 0, 0, 0, 9);
        add(11, "ConfigureDeviceInfo", other, "r5:SessionID r9:OEMID r14:EquipNo a15:Name a26:DevAttr o12 o13", {5, 14},
            0, 0, 0, 0, 9);
        add(12, "CheckLatestVersion", other, "r9:OEMID r10:Name a11:Manufacturer r12:CurrentVersion o15 o16 o17", {12},
            0, 0, 0, 0, 9);
        return v;
    }();
    return specs;
}

inline const ItemSpec* findSpec(const OperationSpec& op, uint32_t field) {
    static const ItemSpec common[] = {
        {1, Kind::Request, ""}, {2, Kind::Request, ""}, {3, Kind::Request, ""}, {4, Kind::Request, ""}};
    if (field >= 1 && field <= 4) return &common[field - 1];
    for (const ItemSpec& s : op.items)
        if (s.field == field) return &s;
    return nullptr;
}

// A field of the operation's device list or answered device record.
inline bool isDeviceField(const OperationSpec& op, uint32_t field) {
    if (op.deviceListBase && field >= op.deviceListBase && !findSpec(op, field)) return true;
    return op.addedDeviceBase && field >= op.addedDeviceBase && field < op.addedDeviceBase + 32;
}

} // namespace cloudacct::test
