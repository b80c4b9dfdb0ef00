// The copy rules from an answer into the caller's buffers: texts converted to the call's code page
// and cut to the room there is, integers read as decimals, devices taken while they are usable.
#pragma once

#include <cstdint>

#include "Frame.h"
#include "WsAgent/WsAgent.h"

namespace vq::wsagent {

// A decimal as atoi reads one (white space, sign, digits; anything else 0), clamped to 32 bits.
int32_t decimalValue(const char* text);

class AnswerCopy {
public:
    explicit AnswerCopy(uint32_t codePage) : codePage_(codePage) {}

    // Only when dst is not NULL, size > 0 and the element was present: at most size - 1 bytes.
    void text(char* dst, int32_t size, const char* utf8) const;
    void errorInfo(ErrorInfoBlock* dst, const ns1__ErrorInfo* src) const;
    void bulletin(BulletinBlock* dst, const ns1__Bulletin* src) const;
    void sipServer(SipServerBlock* dst, const ns1__SipServer* src) const;
    void stunServer(StunServerBlock* dst, const ns1__StunServer* src) const;
    void account(AccountBlock* dst, const ns1__UserConfigInfo* src) const;
    // Items in order until the first unusable one (missing, or without EquipNo, Account or Online),
    // the end of the list or a full array. *count: the records copied, or without an array the
    // number of items listed.
    void devices(void* records, int32_t capacity, int32_t* count, RecordKind kind, const UserDeviceList* list) const;
    // Left cleared when the element is missing or unusable.
    void device(void* record, RecordKind kind, const ns1__DeviceInfo* src) const;
    static void transport(int32_t* dst, const char* text);

private:
    template <size_t N> void slot(char (&dst)[N], const char* utf8) const { text(dst, N, utf8); }
    template <class Record, class Item> void fill(Record& dst, const Item& src) const;
    uint32_t codePage_;
};

} // namespace vq::wsagent
